#pragma once
// Where the application context meets the web-API road: the request runner
// (the network interface sends a request by its request key and calls back
// with the outcome), the review-mode host switch, and the network monitor's
// status. The web-API road installs its implementations at start-up; until
// then requests are dropped (as for a key the table does not hold), the
// review flag is only remembered, and the status comes from the platform's
// reachability. Tests install fakes.
//
// The contract the runner keeps (that of the network interface):
//  - it returns at once; the completion runs later on a queue of its own,
//    never on the main queue, once (a network answer, a failure, a
//    cancellation, a fresh cached answer) or twice (a stale cached answer,
//    then the network's);
//  - VmpApiResult::returnObj is the JSON dictionary the key's entity is
//    loaded from: the envelope's payload for enveloped keys, the whole
//    answer for the bare keys 130 and 136 (after VMUpGradeNetWorkService /
//    VmpNetworkServiceAudit::NetworkReturn); nil on failure.
// Thread-safe.

#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct VmpApiRequest {
  std::uint64_t requestKey = 0;
  pf::Dictionary requestParaments;
  pf::Dictionary postParaments;
  pf::Dictionary otherParaments; // per-call overrides ("absoluteUrl", "timeout" ...)
  // The parameters are complete: the runner adds no common parameters (the
  // keys whose distribute class builds its own request, such as 130).
  bool ownParameters = false;
};

// What a caller's completion receives (the fields of the result entity).
struct VmpApiResult {
  std::uint64_t dataType = 0;  // the request key
  int requestSourceType = 3;   // 3 network, 1 cache
  int returnType = 1;          // 0 success, 1 failure, 2 cancelled
  int dataSourceType = 0;      // on success 2 network, 1 cache; 0 otherwise
  pf::Value returnObj;         // see above
  pf::Value originData;        // the payload without "retcode" and "retmsg"
  pf::Value assistantObj;
  std::string requestUrl;
  std::int64_t errorCode = 0;
  std::optional<std::string> returnErrorStr;
};

// What a bare-answer service class hands back after reading a reply.
struct VmpServiceReturn {
  int requestState = 0; // 0 done, 1 failed, 2 cancelled
  std::string requestDesc = "getInfoFromNet";
  pf::Value returnObj;           // the answer's dictionary, or nil
  std::string errorDomain;       // set when the service turns the run into a failure
  std::int64_t errorCode = 0;
};

class VmpWebApiPort {
public:
  using Completion = std::function<void(const VmpApiResult&)>;
  using Runner = std::function<void(VmpApiRequest, Completion)>;

  // An empty runner uninstalls.
  static void installRunner(Runner runner);
  static bool hasRunner();
  // Hands the request to the runner; without one the request is dropped and
  // `completion` never runs.
  static void asynRequestData(VmpApiRequest request, Completion completion);

  // The review-mode switch of the distribute layer: the flag is kept here
  // and handed to the installed listener.
  static void setIsAppAudit(bool audit);
  static bool isAppAudit();
  static void installAuditListener(std::function<void(bool)> listener);

  // Network status, 1 Wi-Fi, 2 cellular, 3 none: the installed source (the
  // network monitor), else the platform's reachability.
  static std::int64_t currentNetworkStatus();
  static void installNetworkStatusSource(std::function<std::int64_t()> source);
};
