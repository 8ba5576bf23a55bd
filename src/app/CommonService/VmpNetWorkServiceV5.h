#pragma once
// The default service of the web API: reads the reply envelope (descrambling
// a scrambled payload), makes the entity of the request's class from the
// payload, caches it when the cache rules asked for it, and delivers.
//   - a failed or cancelled run: delivered unchanged;
//   - not JSON, not an object, or a payload that is not an object: state 1,
//     error domain "parse data failed", code 0;
//   - "retcode" other than the text "200": state 1 with retcode and retmsg;
//   - success: state 0, returnObj the entity (nil without an entity class),
//     originData the payload without "retcode" and "retmsg".
// Registered as "VmpNetWorkServiceV5".

#include "app/CommonService/VMNetWorkServiceBase.h"

class VmpNetWorkServiceV5 : public VMNetWorkServiceBase {
public:
  static constexpr const char* kClassName = "VmpNetWorkServiceV5";
  static void registerClass();

  void NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) override;
  // The descrambled payload, or nullopt (see VmpReplyEnvelope::decryptData).
  static std::optional<pf::Value> decryptData(const pf::Value& data);
};
