#pragma once
// The state and result of one run of a web-API request (a network run or a
// cache read), filled by the network runner and the service layer and
// handed to the distribute layer through RequestDelegate::RequestFinish.
// A plain record: written by one stage at a time, then read.

#include "app/Utility/VMEntityBase.h"
#include "app/Utility/VmpHttpError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VMResponseEntity {
public:
  static constexpr const char* kFromNet = "getInfoFromNet";
  static constexpr const char* kFromLocal = "getInfoFromLocal";

  bool isFinished = false;
  std::string requestID;   // the network runner's run id (a UUID text)
  std::string requestUrl;  // full URL for a network run, the base URL for a cache read
  std::string absoluteUrl; // the full request URL
  int32_t requestState = 0; // 0 done, 1 failed, 2 cancelled
  std::string requestDesc;  // kFromNet or kFromLocal
  std::optional<VmpError> error;
  pf::Value assistantObj;
  VMEntityRef returnObj;
  int32_t requestSourceType = 0; // 3 network, 1 cache
  uint64_t requestType = 0;      // the request key
  std::optional<pf::Dictionary> originData; // payload without "retcode" and "retmsg"
  // The payload's "retcode" and "retmsg" as text (a number as its decimal text).
  std::optional<std::string> retcode;
  std::optional<std::string> retmsg;
};

// Receives each outcome of a request (the distribute objects).
class RequestDelegate {
public:
  virtual ~RequestDelegate() = default;
  virtual void RequestFinish(const std::shared_ptr<VMResponseEntity>& response) = 0;
};
