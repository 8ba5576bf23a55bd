#pragma once
// How the push services start their HTTP requests: by default on the shared
// performer with callbacks on the main queue; tests install a starter that
// keeps the request and answers it through the service's delegate calls.

#include "app/Utility/VmpHttpRequest.h"

#include <functional>
#include <memory>

using VmpPushRequestStarter = std::function<void(const std::shared_ptr<VmpHttpRequest>&)>;

inline void vmpStartPushRequest(const VmpPushRequestStarter& starter, const std::shared_ptr<VmpHttpRequest>& request) {
  if (starter) {
    starter(request);
  } else {
    request->startAsynchronous();
  }
}
