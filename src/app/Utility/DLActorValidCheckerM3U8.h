#pragma once
// Checker of HLS playlists: the URL must end with ".m3u8" and the answer's
// "Content-Type" must be exactly "application/vnd.apple.mpegurl".

#include "app/Utility/DLActorValidChecker.h"

class DLActorValidCheckerM3U8 : public DLActorValidChecker {
public:
  bool checkHeaderValid(VmpHttpRequest& request, const VmpHttpResponse::Headers& responseHeaders) override;
  bool checkFinishValid(VmpHttpRequest& request) override;
};
