#pragma once
// The two service classes of the ad requests, whose answers are bare JSON
// without the web API's envelope (no return code, never descrambled):
//  - "VMNetworkServiceAdvt" (configuration file, e-commerce ad API): the body
//    must be a JSON object, loaded into the request's entity class;
//  - "VMNetworkServiceAdvtDeliver" (delivery keys): a list of placements or
//    one placement object, wrapped as {"list": [...]} and loaded into a
//    VmpAdPlacementList of the placement code the caller gave as
//    "assistantObj".
// A body that is not JSON (or, for the first, not an object) fails the run
// with the error domain kParseErrorDomain. Made per request; NetworkReturn
// runs on the web API's parse queue.

#include "app/CommonService/VMNetWorkServiceBase.h"

#include <cstdint>

class VMNetworkServiceAdvt : public VMNetWorkServiceBase {
public:
  static constexpr const char* kParseErrorDomain = "parse dataa failed";
  // Registers both service classes by name; idempotent.
  static void registerClasses();

  void NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) override;
};

class VMNetworkServiceAdvtDeliver : public VMNetWorkServiceBase {
public:
  void NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) override;

  // The filled entity of `cls` for a delivery answer, or nullptr (no class).
  static VMEntityRef createEntityByRequestEntity(const pf::Value& dict, const VMEntityClass* cls, std::int64_t apType);
};
