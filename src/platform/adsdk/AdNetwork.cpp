/*
 * Fetches ad server answers through an installed transport, converts their JSON to Values and
 * hands the results over on the main queue. Server and transport live in one mutex-guarded state
 * and are copied out for each request, so a configuration change affects only later requests. Page
 * loads use the same transport but take a complete address and ignore the server. Reports go
 * through the JSON path and only log the outcome.
 */
#include "platform/adsdk/AdNetwork.h"

#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <json/json.h>

#include <memory>
#include <mutex>

namespace platform::adsdk {

namespace {

struct State {
  std::mutex mutex;
  std::string server;                 // guarded by mutex
  AdNetwork::Fetcher fetcher;         // guarded by mutex
};

State& state() {
  // A function-local static is built on first use, so callers do not depend on the order in which
  // static objects are initialised.
  static State s;
  return s;
}

// Converts recursively; the depth is bounded by the nesting limit of the reader that produced the
// tree. JSON null becomes a nil Value.
foundation::Value fromJson(const Json::Value& v) {
  if (v.isObject()) {
    foundation::Dictionary d;
    for (const auto& name : v.getMemberNames()) d[name] = fromJson(v[name]);
    return foundation::Value(std::move(d));
  }
  if (v.isArray()) {
    foundation::Array a;
    for (const auto& item : v) a.push_back(fromJson(item));
    return foundation::Value(std::move(a));
  }
  if (v.isString()) return foundation::Value(v.asString());
  if (v.isBool()) return foundation::Value(v.asBool());
  // Must come before the isDouble() test, which JsonCpp also answers with true for integers. A
  // whole number written as 2.0 comes out as the integer 2.
  if (v.isIntegral()) return foundation::Value(static_cast<std::int64_t>(v.asInt64()));
  if (v.isDouble()) return foundation::Value(v.asDouble());
  return {};
}

} // namespace

void AdNetwork::configure(std::string server, Fetcher fetcher) {
  std::lock_guard lock(state().mutex);
  while (!server.empty() && server.back() == '/') server.pop_back();
  state().server = std::move(server);
  state().fetcher = std::move(fetcher);
}

void AdNetwork::reset() { configure({}, nullptr); }

bool AdNetwork::configured() {
  std::lock_guard lock(state().mutex);
  return !state().server.empty() && state().fetcher;
}

void AdNetwork::getJson(const std::string& path,
                        std::function<void(std::optional<foundation::Dictionary>, int error)> done) {
  std::string server;
  Fetcher fetcher;
  {
    // The lock covers only the copying. The transport is called without it, since one that called
    // configure() in turn would deadlock on this non-recursive mutex.
    std::lock_guard lock(state().mutex);
    server = state().server;
    fetcher = state().fetcher;
  }
  // Every outcome is queued, even a missing server, so the callback does not run inside getJson()
  // itself.
  auto deliver = [done](std::optional<foundation::Dictionary> answer, int error) {
    dispatch::main_queue()->async([done, answer = std::move(answer), error] { done(answer, error); });
  };
  if (server.empty() || !fetcher) {
    deliver(std::nullopt, kNoServer);
    return;
  }
  fetcher(server + path, [deliver](std::optional<std::string> bytes, std::string) {
    if (!bytes) {
      deliver(std::nullopt, kNetwork);
      return;
    }
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    bool parsed = false;
    try {
      // The reader throws, rather than failing, on input nested past its stack limit.
      parsed = reader->parse(bytes->data(), bytes->data() + bytes->size(), &root, &errors);
    } catch (const Json::Exception&) {
      parsed = false;
    }
    // Valid JSON that is not an object, such as [1,2], counts as no fill, just like text that does
    // not parse.
    if (!parsed || !root.isObject()) {
      deliver(std::nullopt, kNoFill);
      return;
    }
    const auto value = fromJson(root);
    // The dereference relies on the isObject() check above, which guarantees that the converted
    // value is a dictionary.
    deliver(*value.if_dictionary(), 0);
  });
}

void AdNetwork::report(const std::string& path) {
  // A report counts once its server has it, and the process may end right
  // after the tap that sent it: the diagnostics say which were answered.
  getJson(path, [path](std::optional<foundation::Dictionary>, int error) {
    // No fill means that bytes came back but were not a JSON object, which still proves that the
    // server answered.
    const bool answered = error == 0 || error == kNoFill;
    PlatformLog::diagnostic(
        std::string(answered ? "adsdk: report delivered " : "adsdk: report not delivered ") + path);
  });
}

namespace {

// Loads pages through whichever transport is installed at the time of each load. It keeps no state
// of its own, so one instance can serve all callers.
class PageLoader : public ui::WebLoader {
public:
  void load(const ui::URLRequest& request, Completion done) override {
    AdNetwork::Fetcher fetcher;
    {
      std::lock_guard lock(state().mutex);
      fetcher = state().fetcher;
    }
    auto deliver = [done = std::move(done)](ui::WebResponse response) {
      dispatch::main_queue()->async([done, response = std::move(response)] { done(response); });
    };
    ui::WebResponse failed;
    // Prepared up front because both failure paths use it; the success path takes only its
    // address.
    failed.url = request.url;
    failed.status = 0;
    if (!fetcher) {
      failed.error = "no transport";
      deliver(std::move(failed));
      return;
    }
    fetcher(request.url, [deliver, failed](std::optional<std::string> bytes, std::string error) mutable {
      if (!bytes) {
        failed.error = error.empty() ? std::string("load failed") : error;
        deliver(std::move(failed));
        return;
      }
      ui::WebResponse response;
      response.url = failed.url;
      response.body = std::move(*bytes);
      deliver(std::move(response));
    });
  }
};

} // namespace

std::shared_ptr<ui::WebLoader> AdNetwork::pageLoader() {
  static const auto s_loader = std::make_shared<PageLoader>();
  return s_loader;
}

std::string AdNetwork::escape(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 127 valid for isalnum() and makes the shift below an index
  // from 0 to 15. A space becomes %20, a slash %2F, and "é" in UTF-8 %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

} // namespace platform::adsdk
