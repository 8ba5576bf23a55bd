// vmpapi: sends one web-API request by its request key and prints what the
// caller's completion receives, with the entity, as JSON.
//
//   vmpapi [--settings FILE] [--home DIR] [--review] [--post name=value]...
//          [--absolute URL] [--timeout SECONDS] KEY [name=value ...]
//
// Exit status: 0 success, 1 the request failed or was cancelled, 2 bad
// arguments or a key the table does not hold, 3 no answer in time.

#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/CommonService/VmpWebApiRoad.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VmpWebApiPort.h"
#include "foundation/VmSettings.h"
#include "platform/AppHome.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace {

void usage() {
  std::cerr << "usage: vmpapi [--settings FILE] [--home DIR] [--review] [--post name=value]... [--absolute URL]\n"
               "              [--timeout SECONDS] KEY [name=value ...]\n";
}

// Splits at the first '=', so "a=b=c" gives name "a" with value "b=c", and "a=" gives an empty
// value. Text without '=' or with nothing before it is refused. A repeated name keeps the last
// value.
bool addPair(pf::Dictionary& into, const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  into[text.substr(0, eq)] = text.substr(eq + 1);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  pf::Dictionary query;
  pf::Dictionary post;
  pf::Dictionary other;
  std::optional<uint64_t> key;
  double timeout = 20;
  bool review = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances the loop's own index, so the argument it returns is not parsed again as an option.
    // At the end of the line it gives nullopt and leaves the index alone.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--settings") {
      auto path = value();
      if (!path || !VM::settings_load_file(*path)) {
        std::cerr << "vmpapi: cannot read settings\n";
        return 2;
      }
    } else if (arg == "--home") {
      auto dir = value();
      if (!dir) return usage(), 2;
      pf::AppHome::set_root(*dir);
    } else if (arg == "--review") {
      review = true;
    } else if (arg == "--post") {
      auto pair = value();
      if (!pair || !addPair(post, *pair)) return usage(), 2;
    } else if (arg == "--absolute") {
      auto url = value();
      if (!url) return usage(), 2;
      other["absoluteUrl"] = *url;
    } else if (arg == "--timeout") {
      auto seconds = value();
      if (!seconds) return usage(), 2;
      timeout = std::atof(seconds->c_str());
      // Kept twice: the number bounds the wait below, the text travels with the request. Without
      // the option only the local default of 20 applies.
      other["timeout"] = *seconds;
    } else if (!key) {
      char* end = nullptr;
      const unsigned long long k = std::strtoull(arg.c_str(), &end, 10);
      // The first bare argument must be the key, wholly decimal: "12x" stops at 'x' and is
      // refused, and so is a name=value pair placed before the key.
      if (arg.empty() || *end != '\0') return usage(), 2;
      key = k;
    } else if (!addPair(query, arg)) {
      return usage(), 2;
    }
  }
  if (!key) return usage(), 2;
  // Looked up before anything is sent, so an unknown key exits with 2 and not with 1, the status
  // of a failed request.
  if (!VmpNetworkRequestMap::sharedInstance()->getRequestBody(*key)) {
    std::cerr << "vmpapi: request key " << *key << " is not in the table\n";
    return 2;
  }

  VmpWebApiRoad::install();
  VmpWebApiPort::setIsAppAudit(review);

  // Guards last and done, which the completion writes and the wait below reads.
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<VMDisToUIDelegateEntity> last;
  bool done = false;
  VmpNetworkInterface::sharedInstance()->asynRequestData(
      *key, query, post.empty() ? std::nullopt : std::optional<pf::Dictionary>(post), other,
      [&](const VMDisToUIDelegateEntity& result) {
        std::lock_guard lock(mutex);
        // Each delivery replaces the one before, so the newest is printed.
        last = result;
        // A cached answer may be followed by the network's: wait for a network delivery.
        if (result.requestSourceType == 3) done = true;
        cv.notify_all();
      });
  {
    std::unique_lock lock(mutex);
    // Five seconds beyond the request's own timeout, so the request can report its failure first:
    // 20 gives a limit of 25000 ms.
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>((timeout + 5) * 1000));
    // The predicate covers a completion that ran before the wait began, as well as spurious
    // wake-ups.
    if (!cv.wait_for(lock, limit, [&] { return done; })) {
      std::cerr << "vmpapi: no answer\n";
      return 3;
    }
  }
  // Not empty here: done is set only after last has been assigned.
  const VMDisToUIDelegateEntity& r = *last;
  pf::Dictionary out{{"key", static_cast<int64_t>(r.dataType)},
                     {"returnType", r.returnType},
                     {"dataSourceType", r.dataSourceType},
                     {"errorCode", r.errorCode},
                     {"requestUrl", r.requestUrl}};
  // Optional parts are left out of the JSON when absent, not written as null.
  if (r.returnErrorStr) out["retmsg"] = *r.returnErrorStr;
  if (r.returnObj) {
    out["entityClass"] = r.returnObj->class_name();
    out["entity"] = r.returnObj->toValue();
  }
  if (r.originData) out["data"] = *r.originData;
  const auto text = SafeParser::stringWithJSONObject(out);
  std::cout << text.value_or("{}") << std::endl;
  return r.returnType == 0 ? 0 : 1;
}
