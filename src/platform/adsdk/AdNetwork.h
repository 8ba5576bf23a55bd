#pragma once
// What the stand-in ad SDKs share: the server they ask (the outside ad
// networks' servers; vmtestbed's ad server answers for them under /sdk/) and
// the transport that fetches an address's bytes (the application installs
// its HTTP fetcher; tests install fakes). Without a server or transport
// every load fails with kNoServer. Answers are read on the main thread.
//
// Server paths: GET <server>/sdk/interstitial/<placement>?app=<key> answers
// {"image": URL, "landing": URL}; GET <server>/sdk/native/<space> answers
// {"ads": [{"content": TEXT, "interaction": {...}}]}; reports are GETs of
// <server>/sdk/report/<kind>/<id>.

#include "platform/ui/ImageDownloader.h"
#include "platform/ui/WebLoader.h"
#include "platform/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::adsdk {

constexpr int kNoServer = 1;   // not configured
constexpr int kNetwork = 2;    // the server could not be reached
constexpr int kNoFill = 3;     // an answer without an ad

class AdNetwork {
public:
  using Fetcher = ui::ImageDownloader::Fetcher;
  static void configure(std::string server, Fetcher fetcher);
  static void reset();
  static bool configured();

  // GETs `path` (with its query) and calls `done` on the main queue with the
  // parsed JSON object, or nullopt and an error code.
  static void getJson(const std::string& path,
                      std::function<void(std::optional<foundation::Dictionary>, int error)> done);
  // Fire-and-forget GET of a report path.
  static void report(const std::string& path);
  // Loads the SDKs' own pages (a landing page) through the transport;
  // answers on the main queue.
  static std::shared_ptr<ui::WebLoader> pageLoader();
  // `text` with every byte outside [A-Za-z0-9-_.~] percent-encoded.
  static std::string escape(const std::string& text);
};

} // namespace platform::adsdk
