/*
 * Loads pages for web views: the fetch blocks a global queue, its outcome is packed into a
 * response, and the completion runs on the main queue. All callers share one loader, which adds no
 * state of its own, so loads may overlap.
 */
#include "app/Utility/UI/VmpWebPageLoader.h"

#include "app/Utility/VmpHttpRequestPerformer.h"
#include "platform/Dispatch.h"
#include "platform/ui/HttpImageFetcher.h"

namespace pui = platform::ui;

namespace {

class WebPageLoader : public pui::WebLoader {
public:
  void load(const pui::URLRequest& request, Completion done) override {
    // Copies the URL and takes over the completion, because the block runs after load() has
    // returned.
    platform::dispatch::global_queue()->async([url = request.url, done = std::move(done)] {
      pui::HttpImageFetcher::Options options;
      options.max_bytes = 4u << 20;
      options.user_agent = "velmorin-web/1";
      options.connect_to = VmpHttpRequestPerformer::connectTo();
      std::string error;
      auto body = pui::HttpImageFetcher::fetch(url, options, error);
      pui::WebResponse response;
      response.url = url;
      // Only success or failure is known here, so the status is 200 or 0.
      response.status = body ? 200 : 0;
      if (body)
        response.body = std::move(*body);
      else
        response.error = error.empty() ? std::string("load failed") : error;
      platform::dispatch::main_queue()->async([done, response] { done(response); });
    });
  }
};

} // namespace

std::shared_ptr<pui::WebLoader> VmpWebPageLoader() {
  static const auto s_loader = std::make_shared<WebPageLoader>();
  return s_loader;
}
