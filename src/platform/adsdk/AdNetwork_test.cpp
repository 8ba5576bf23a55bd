#include "platform/adsdk/AdNetwork.h"

#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::adsdk::AdNetwork;
namespace pui = platform::ui;

// An ad server's answer is outside bytes: whatever it sends, the caller gets
// an object or an error code on the main queue, and the process goes on.
TEST(AdNetwork, EveryAnswerEndsInAnObjectOrAnErrorCode) {
  struct Case {
    const char* name;
    std::string body;
    bool object;
    int error;
  };
  const Case cases[] = {
      {"object", R"({"image":"http://m/a.jpg","landing":"http://l/a"})", true, 0},
      {"not JSON", "<html>502</html>", false, platform::adsdk::kNoFill},
      {"array", "[1,2]", false, platform::adsdk::kNoFill},
      {"nested past the reader's limit", std::string(5000, '[') + std::string(5000, ']'), false,
       platform::adsdk::kNoFill},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdNetwork::configure("http://sdk", [&](const std::string&, pui::ImageDownloader::FetchDone done) {
      done(c.body, "");
    });
    bool called = false;
    AdNetwork::getJson("/sdk/interstitial/p?app=k", [&](std::optional<platform::foundation::Dictionary> d, int e) {
      called = true;
      EXPECT_EQ(d.has_value(), c.object);
      EXPECT_EQ(e, c.error);
    });
    platform::runloop::RunLoop::main().run_until_idle();
    EXPECT_TRUE(called);
    AdNetwork::reset();
  }
}

} // namespace
