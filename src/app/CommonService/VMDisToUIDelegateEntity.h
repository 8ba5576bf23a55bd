#pragma once
// What a caller's completion block receives for a web-API request: the
// request key, where the answer came from, the outcome, the entity and
// payload on success, the caller's own token and the error of a failure.

#include "app/Utility/VMEntityBase.h"

#include <cstdint>
#include <optional>
#include <string>

class VMDisToUIDelegateEntity {
public:
  uint64_t dataType = 0;         // the request key
  int32_t requestSourceType = 0; // 3 network delivery, 1 cached one
  int32_t returnType = 0;        // 0 success, 1 failure, 2 cancelled
  int32_t dataSourceType = 0;    // on success 2 network, 1 cache; 0 otherwise
  bool isFinished = false;       // for the caller's own bookkeeping
  VMEntityRef returnObj;         // the entity on success
  std::optional<pf::Dictionary> originData; // payload without "retcode" and "retmsg", on success
  pf::Value assistantObj;        // the caller's "assistantObj", unchanged
  std::string requestUrl;        // full URL for a network delivery, base URL for a cached one
  int64_t errorCode = 0;         // "retcode" as an integer (0 when the reply had none)
  std::optional<std::string> returnErrorStr; // "retmsg"

  // "%ld, %d, %d, %d, %@, %@": key, source, return type, data source, error text, token.
  std::string description() const;
};
