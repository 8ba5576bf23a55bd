#pragma once
// The per-request transfer settings. A plain record: the caller fills it
// before starting the request; the transfer only reads it.
//
// Redirects are followed up to kDefaultMaxRedirects unless the caller sets
// another limit; a negative limit is taken as that cap too, so that a server
// answering a redirect loop ends the request (libcurl's code 47, "too many
// redirects") instead of holding it for ever. 20 is what browsers follow:
// the application's servers redirect once or twice, and a chain longer than
// a browser accepts is a loop or a broken server.

#include <cstdint>

struct VmpHttpRequestconfig {
  static constexpr int64_t kDefaultMaxRedirects = 20;

  bool isVerbose = false;             // libcurl writes its verbose trace
  bool alwaysRetryWhenFailed = false; // retry after any failed attempt, not only time-outs
  bool noBody = false;                // end the transfer once the final headers are complete
  bool useCookiePersistence = false;  // load and save cookies through the shared cookie file
  int32_t protocolVersion = 1;        // 0 HTTP/1.0, 1 HTTP/1.1, other: libcurl's choice
  int32_t priority = 1;               // 0 low, 1 normal, 2 high; others wait as 1
  int64_t timeout = -1;               // whole-transfer seconds on the platform clock; > 0 applies
  int64_t lowSpeedLimit = 0;          // bytes/s below which a transfer is too slow; 0 off
  int64_t lowSpeedTime = 1;           // seconds the speed may stay below lowSpeedLimit
  int64_t maxSendSpeed = -1;          // bytes/s upload cap; > 0 applies
  int64_t maxRecvSpeed = -1;          // bytes/s download cap; > 0 applies
  int64_t retryTimes = 0;             // extra attempts after the first; negative counts as 0
  int64_t resumeFrom = -1;            // body offset to resume from; >= 0 applies
  int64_t maxRedirects = kDefaultMaxRedirects; // redirects followed; 0 none, negative the default cap

  void reset() { *this = VmpHttpRequestconfig{}; }
  void disableRedirect() { maxRedirects = 0; }
  // The limit the transfer applies.
  int64_t effectiveMaxRedirects() const { return maxRedirects < 0 ? kDefaultMaxRedirects : maxRedirects; }
};
