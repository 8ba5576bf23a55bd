// The full-screen player's side dialogs as a person uses them: a scripted
// session of velmorin against vmtestbed's demo catalogue plays the demo's
// long media (twelve episodes and two trailers, the last block of the home
// page), opens the episode list and taps a trailer, which
// plays that trailer (the player asks the web API for the trailer's play
// address); then opens the download dialog, chooses an episode (its item
// shows the chosen mark) and opens the clarity chooser on the clarity in
// use, picks the other clarity, and the chooser closes with the box showing
// it. The demo's ads are stopped: the ads have tests of their own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

Poco::JSON::Object::Ptr read_json(const fs::path& path) {
  std::ifstream in(path);
  return Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
}

// The full-screen panel hides itself 5 s after the last touch and a tap on
// the video shows or hides it: taps bring it shown, its 5 s ahead.
// The demo's long media: its home block's poster, at the page's foot.
const std::string kMedia = "灯塔十二夜";
const std::string kMediaId = "5001";

const std::string kShowPanel = "tap-until 512 300 backBtn 20\n";
// The small player's panel the same way: shown or hidden when the film
// starts (it hides 5 s after the play began, which on a loaded machine is
// before "播放中").
const std::string kShowSmallPanel = "tap-until 100 150 zoomInBtn 20\n";

TEST(PlayerDialogsE2E, ATrailerPlaysFromTheEpisodeListAndTheDownloadDialogChoosesAClarity) {
  ASSERT_TRUE(fs::exists(VM::kDemoDir / "stamp"))
      << "the demo catalogue is not built (target demo)";
  // Published: the full-screen panel offers its download button.
  VM::VmTestbedOptions options = VM::demo_testbed_options();
  options.review_mode = false;
  VM::VmTestbed testbed(options);
  ASSERT_TRUE(VM::stop_ad_deliveries(testbed));
  const auto list =
      read_json(VM::kDemoDir / "webapi/media/v5/media/episode" / ("id=" + kMediaId + ".json"));
  const auto prevues = list->getArray("prevues");
  const auto definitions = list->getArray("definition");
  ASSERT_TRUE(prevues && prevues->size() > 0) << "the long media has no trailer";
  ASSERT_TRUE(definitions && definitions->size() > 1) << "the long media has one clarity";
  ASSERT_EQ(list->getValue<std::string>("template"), "grid");
  const auto trailer = prevues->getObject(0);
  const std::string trailerId = trailer->getValue<std::string>("id");
  const std::string trailerNum = trailer->getValue<std::string>("num");
  const std::string other = definitions->getObject(0)->getValue<std::string>("name");

  const fs::path dir = VM::fresh_output_dir("player_dialogs", "session");
  const std::string script = "wait 热播推荐 60\n"
                             "scroll down\nscroll down\nscroll down\nscroll down\nscroll down\n"
                             "wait \"" +
                             kMedia +
                             "\" 20\n"
                             "tap 97 600\n"
                             "wait 播放中 120\n" +
                             kShowSmallPanel +
                             "tap zoomInBtn\n"
                             "wait backBtn 5\n" +
                             kShowPanel +
                             "tap videoListBtn\n"
                             "wait episodePanel 3\n"
                             "wait \"prevue:" +
                             trailerNum +
                             "\" 5\n"
                             "wait-still 5\n"
                             "png episodes.png\n"
                             "tap \"prevue:" +
                             trailerNum +
                             "\"\n"
                             "wait 即将播放 20\n"
                             "wait 播放中 60\n"
                             "png trailer.png\n" +
                             kShowPanel +
                             "tap downloadBtn\n"
                             "wait downloadPanel 3\n"
                             "wait dlEpisode:2 3\n"
                             "tap dlEpisode:2\n"
                             "wait 开始下载（1） 3\n"
                             "wait-still 5\n"
                             "png download_grid.png\n"
                             "tap dlBitrateBtn\n"
                             "wait dlClarityPanel 3\n"
                             "png clarity.png\n"
                             "tap \"dlClarity:" +
                             other +
                             "\"\n"
                             "wait-gone dlClarityPanel 3\n"
                             "expect \"" +
                             other +
                             "\"\n"
                             "png clarity_chosen.png\n"
                             "quit\n";
  const VM::ProcessRun run = VM::run_session(
      dir, testbed, script,
      VM::SessionOptions().with_args("--seen-guide --seen-player-guide").within(std::chrono::seconds(400)));
  ASSERT_EQ(run.status, 0) << run.output;
  // The trailer's play address was asked for: the tap played the trailer.
  const std::string api = testbed.read_received("webapi");
  bool asked = false;
  std::istringstream lines(api);
  for (std::string line; std::getline(lines, line);)
    asked = asked || (line.find("video/play") != std::string::npos &&
                      line.find(trailerId) != std::string::npos);
  EXPECT_TRUE(asked) << api.substr(0, 4000);
  for (const char* png :
       {"episodes.png", "trailer.png", "download_grid.png", "clarity.png", "clarity_chosen.png"})
    EXPECT_TRUE(fs::exists(dir / png)) << png;
}

} // namespace
