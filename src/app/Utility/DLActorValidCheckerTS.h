#pragma once
// Checker of HLS segments: the URL must end with ".ts" and the answer's
// "Content-Type" must be exactly "video/MP2T".

#include "app/Utility/DLActorValidChecker.h"

class DLActorValidCheckerTS : public DLActorValidChecker {
public:
  bool checkHeaderValid(VmpHttpRequest& request, const VmpHttpResponse::Headers& responseHeaders) override;
  bool checkFinishValid(VmpHttpRequest& request) override;
};
