#pragma once
// The error record of the HTTP client and its downloaders: a domain, a code
// and a readable reason. Callers compare the domain and code; the reason is
// for people (logs, reports) and may be empty for plain request errors.

#include <cstdint>
#include <string>

inline constexpr const char* kVmpHttpRequestErrorDomain = "com.velmorin.HttpRequestError";
inline constexpr const char* kVmpFileErrorDomain = "com.velmorin.FileError";

// The codes of kVmpHttpRequestErrorDomain.
enum class VmpHttpRequestErrorCode : int64_t {
  kConnectionFailure = 1, // the transfer failed while the network was reachable
  kTimedOut = 2,          // the transfer timed out
  kCancelled = 3,         // the request was cancelled
  kNetworkUnreachable = 4, // the transfer failed and the network is not reachable
  kBodyIncomplete = 5,    // the transfer ended without error but the body was not stored whole
};

struct VmpError {
  std::string domain;
  int64_t code = 0;
  std::string reason;

  bool is(VmpHttpRequestErrorCode c) const {
    return domain == kVmpHttpRequestErrorDomain && code == static_cast<int64_t>(c);
  }
};
