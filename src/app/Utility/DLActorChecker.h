#pragma once
// Decides whether a batch item's answer is acceptable: its response headers,
// a redirect, and the finished download. Called on the batch's queue with the
// item's request (status, bytes read, content length, URL and, for a file
// download, its destination path). Implementations keep no per-item state.

#include "app/Utility/VmpHttpRequest.h"

class DLActorChecker {
public:
  virtual ~DLActorChecker() = default;
  virtual bool checkHeaderValid(VmpHttpRequest& request, const VmpHttpResponse::Headers& responseHeaders) = 0;
  virtual bool checkRedirected(VmpHttpRequest& request) = 0;
  virtual bool checkFinishValid(VmpHttpRequest& request) = 0;
};
