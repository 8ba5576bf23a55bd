#pragma once
// Puts the web-API road in place at start-up: registers the entity, service
// and distribute classes, points the HTTP client's connect-to entries at the
// hosts of the setting "api_connect_to" (comma-separated
// "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries, added to those already
// in force), and plugs the road into the application context's seam
// (VmpWebApiPort): the request runner (the network interface), the review
// flag (the distribute data center) and the network status (the network
// monitor). Idempotent.
//
// Through the seam, VmpApiResult::returnObj is the payload dictionary of the
// answer (the whole answer for the bare keys 130 and 136); a cached answer,
// which keeps only the entity, gives the entity's dictionary keyed by JSON
// keys.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/Utility/VmpWebApiPort.h"

class VmpWebApiRoad {
public:
  // Registers classes and installs the seam; does not start the network
  // monitor nor load the cache rules.
  static void install();
  // install(), then the cache rules (VmpNetWorkServiceCache::loadCacheConfig)
  // and the network monitor's passes.
  static void start();
  // Installs the connect-to entries of "api_connect_to".
  static void applyConnectTo();
  // The seam's view of a result.
  static VmpApiResult toApiResult(const VMDisToUIDelegateEntity& result);
};
