// Ads inside the player, as a person meets them: an episode of the demo
// catalogue opens with a pre-roll ad (its video's frames on screen, the
// countdown over it, its details button opening the ad's page inside the
// player and closing back to it), then the film; a delivery slower than
// 3 s lets the film start without an ad; pausing shows the pause ad at its
// fitted size, and a tap on it opens its page inside the player. Every
// view and click report lands in the ad server stand-in's log.
//
// The test's pre-roll ad is the demo's ad video with a short "time": the
// ad lasts as long as its answer says (at most the video's length), so the
// session stays short.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "platform/ui/Image.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kDemo = VM::kDemoDir;
constexpr int kAdSeconds = 6;

using VM::ProcessRun;

// The smallest mean difference between the full-screen picture's middle
// band and any of the frames.
double distance_to(const fs::path& png, const std::vector<VM::Frame>& frames) {
  const auto shot = platform::ui::Image::load(png.string());
  if (!shot) return std::numeric_limits<double>::max();
  const auto small = VM::shrink_full_screen(*shot);
  double best = std::numeric_limits<double>::max();
  for (const auto& f : frames)
    best = std::min(best, VM::band_difference(small, f));
  return best;
}

// Every frame of every film (each clarity) of media `mid`'s first episode, as
// its media server serves them.
std::vector<VM::Frame> first_episode_frames(const std::string& mid) {
  const auto read = [](const fs::path& path) {
    std::ifstream in(path);
    return Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
  };
  const auto episodes = read(kDemo / "webapi/media/v5/media/episode" / ("id=" + mid + ".json"));
  const std::string first =
      episodes->getArray("episodes")->getObject(0)->getValue<std::string>("id");
  const auto films = read(kDemo / "catalogue.json")->getArray("films");
  std::vector<VM::Frame> frames;
  for (unsigned i = 0; i < films->size(); ++i) {
    const auto film = films->getObject(i);
    if (film->getValue<std::string>("id") != first) continue;
    auto decoded = VM::decode_frames(kDemo / "media/play" / film->getValue<std::string>("hash") /
                                     film->getValue<std::string>("file"),
                                     0);
    frames.insert(frames.end(), decoded.begin(), decoded.end());
  }
  return frames;
}

// Whether the picture `png` shows the ad and not the film (`ad`), or the film
// and not the ad: it is nearer to the one's frames than to the other's (every
// frame of each, so the picture's running clock finds its own). Both videos
// draw that clock in the middle band over backgrounds of near shades: with a
// frame every half second the clock's digits put 9-10 into every distance,
// and a fixed margin over the ad's frames alone failed on a busy machine (the
// film 13.7 from them, the ad 9.7).
::testing::AssertionResult shows(const fs::path& png, bool ad,
                                 const std::vector<VM::Frame>& adFrames,
                                 const std::vector<VM::Frame>& filmFrames) {
  const double toAd = distance_to(png, adFrames), toFilm = distance_to(png, filmFrames);
  if (ad ? toAd < toFilm : toFilm < toAd) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << png.filename() << " is " << toAd << " from the ad's frames and " << toFilm
         << " from the film's, so it does not show the " << (ad ? "ad" : "film");
}

class AdsPlayerE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDemo / "stamp"))
        << "the demo catalogue is not built (target demo) in " << kDemo;
    m_testbed = std::make_unique<VM::VmTestbed>(VM::demo_testbed_options());
    const auto tile = VM::first_media_tile();
    ASSERT_TRUE(tile) << "no media tile on the demo's home page";
    m_block = tile->block;
    m_tile = tile->name;
    m_mid = tile->id;
  }

  // The answer of placement `ap` (JSON text) through the ad server's switch.
  void set_answer(int ap, const std::string& json) {
    Poco::Net::HTTPClientSession session("127.0.0.1",
                                         static_cast<Poco::UInt16>(m_testbed->port("adserver")));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST,
                                   "/__vmtestbed/deliver/" + std::to_string(ap),
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentLength(static_cast<std::streamsize>(json.size()));
    session.sendRequest(request) << json;
    Poco::Net::HTTPResponse response;
    session.receiveResponse(response);
    ASSERT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK) << json;
  }

  std::string host(const char* service) const {
    return "127.0.0.1:" + std::to_string(m_testbed->port(service));
  }

  // One ad of a player placement with its monitors (reports to the ad server).
  std::string ad(int ap, const std::string& material, const std::string& extra) const {
    const std::string report =
        "http://" + host("adserver") + "/report/e2e" + std::to_string(ap) + "/";
    return "{\"ap\":\"" + std::to_string(ap) +
           "\",\"ad_list\":[{\"ad_type\":\"velmorin\",\"material\":\"http://" + host("webapi") +
           "/demo/ads/" + material + "\",\"open_type\":\"inner_web\",\"link\":\"http://" +
           host("webapi") + "/demo/pages/winter.html\"," + extra +
           ",\"monitor\":{\"view\":[{\"point\":0,\"provider\":\"velmorin\",\"url\":\"" + report +
           "view0\"},{\"point\":2,\"provider\":\"velmorin\",\"url\":\"" + report +
           "view2\"},{\"point\":-1,\"provider\":\"velmorin\",\"url\":\"" + report +
           "viewend\"}],\"click\":[{\"provider\":\"velmorin\",\"url\":\"" + report +
           "click\"}]}}]}";
  }

  // `onLine`: each line of the session's output as it comes.
  ProcessRun session(const std::string& script, VM::LineHandler onLine = {}) {
    return VM::run_session(m_dir, *m_testbed, script,
                           VM::SessionOptions()
                               .with_args("--seen-guide --seen-player-guide")
                               .with_diagnostics()
                               .each_line(std::move(onLine)));
  }

  // The ad has ended: the film plays, without the countdown; its picture.
  // The ad's end report leaves as the film starts: the session quits once
  // its server answered (`end_report`, a part of its address), else a report
  // still on its way is lost with the process.
  static std::string thenTheFilm(const std::string& png, const std::string& end_report) {
    return "wait 播放中 120\nexpect-not adCountDown\nsleep 1\npng " + png + "\n"
           "wait-log \"" + end_report + "\" 30\nquit\n";
  }

  // The home page, then the tile's page: the play starts small.
  std::string open_tile() const { return "wait \"" + m_block + "\" 60\ntap \"" + m_tile + "\"\n"; }

  bool logged(const std::string& what,
              std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return !m_testbed->wait_received("adserver", what, 1, timeout).empty();
  }

  fs::path shot(const std::string& name) const { return m_dir / name; }

  std::unique_ptr<VM::VmTestbed> m_testbed;
  // The sessions' pictures: test-output/ads_player/<test>/.
  const fs::path m_dir = VM::fresh_output_dir(
      "ads_player", ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string m_block, m_tile, m_mid;
};

// The pre-roll plays first in full screen, with its countdown; its details
// button opens the ad's page inside the player and the page closes back to
// the ad; then the film plays. Views and the click reach the report sink.
TEST_F(AdsPlayerE2E, PrerollPlaysBeforeTheFilm) {
  set_answer(5, "[" +
                    ad(5, "preroll.mp4",
                       "\"time\":" + std::to_string(kAdSeconds) + ",\"click_text\":\"了解详情\"") +
                    "]");
  const std::string script = open_tile() +
                             "wait adCountDown 60\n"
                             "expect 了解详情\n"
                             "tap zoomInBtn\n"
                             "sleep 1\n"
                             "png ad.png\n"
                             "dump ad.txt\n"
                             "wait adDetailBtn 5\n"
                             "tap adDetailBtn\n"
                             "wait 冬日片单 10\n"
                             "png adpage.png\n"
                             "tap innerWebCloseBtn\n"
                             "wait-gone innerWebCloseBtn 5\n"
                             "expect adCountDown\n" +
                             thenTheFilm("film.png", "/report/e2e5/viewend");
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;

  // The ad's frames, not the film's: the picture is nearer to the ad video.
  const auto adFrames = VM::decode_frames(kDemo / "files/ads/preroll.mp4", 0);
  const auto filmFrames = first_episode_frames(m_mid);
  ASSERT_FALSE(adFrames.empty());
  ASSERT_FALSE(filmFrames.empty());
  EXPECT_LT(distance_to(shot("ad.png"), adFrames), 12.0);
  EXPECT_TRUE(shows(shot("ad.png"), true, adFrames, filmFrames));
  EXPECT_TRUE(shows(shot("film.png"), false, adFrames, filmFrames));
  // The countdown shows the seconds left of the ad.
  const std::string tree = VM::read_text(shot("ad.txt"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(tree, m, std::regex("#adCountDown [^\\n]*\"(\\d+)\""))) << tree;
  EXPECT_GE(std::stoi(m[1]), 1);
  EXPECT_LE(std::stoi(m[1]), kAdSeconds);

  EXPECT_TRUE(logged("GET /deliver/5"));
  EXPECT_TRUE(logged("/report/e2e5/view0"));
  EXPECT_TRUE(logged("/report/e2e5/view2")) << "the second-2 monitor of a 6-second ad";
  EXPECT_TRUE(logged("/report/e2e5/click"));
  EXPECT_TRUE(logged("/report/e2e5/viewend"));
}

// The pre-roll's sound button mutes the ad where a person hears it: the
// samples that reach the sound output while the ad plays are nil after the
// tap and audible again after the second one (the ad video carries a tone).
// The volume the mute took comes back when the ads give way to the film.
TEST_F(AdsPlayerE2E, PrerollMuteSilencesTheAdAtTheSoundOutput) {
  set_answer(5, "[" + ad(5, "preroll.mp4", "\"time\":12,\"click_text\":\"了解详情\"") + "]");
  const std::string script = open_tile() + "wait adCountDown 60\n"
                                           "sleep 2\n"
                                           "expect-audio sound\n"
                                           "wait adSoundBtn 5\n"
                                           "tap adSoundBtn\n"
                                           "wait adNoSoundBtn 3\n"
                                           "audio-mark\n"
                                           "sleep 2\n"
                                           "expect-audio silence\n"
                                           "expect-level volume below 0.0001\n"
                                           "png muted.png\n"
                                           "wait adNoSoundBtn 5\n"
                                           "tap adNoSoundBtn\n"
                                           "wait adSoundBtn 3\n"
                                           "audio-mark\n"
                                           "sleep 2\n"
                                           "expect-audio sound\n"
                                           "wait adSoundBtn 5\n"
                                           "tap adSoundBtn\n"
                                           "wait-log \"pre-roll: over\" 60\n"
                                           "expect-level volume above 0.4\n"
                                           "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  // What the sound output received, as the session logged it.
  std::smatch m;
  std::string rest = r.output;
  std::vector<double> peaks;
  const std::regex line("sound output: (\\d+) samples, peak ([0-9.]+)");
  while (std::regex_search(rest, m, line)) {
    EXPECT_GT(std::stoull(m[1]), 10000u) << "two seconds of the ad's samples";
    peaks.push_back(std::stod(m[2]));
    rest = m.suffix();
  }
  ASSERT_EQ(peaks.size(), 3u) << r.output;
  EXPECT_GT(peaks[0], 0.01);
  EXPECT_EQ(peaks[1], 0.0);
  EXPECT_GT(peaks[2], 0.01);
}

// A native pre-roll of the ad network: the answer names the network's
// application key and placement, its SDK loads the ad and the player shows
// its picture for the entry's time with the countdown. A tap on the details
// button opens the network's landing page; closing it resumes the ad, then
// the film plays. The showing and the click reach the entry's monitors and
// the network.
TEST_F(AdsPlayerE2E, NetworkNativePrerollThroughItsSdk) {
  const std::string report = "http://" + host("adserver") + "/report/e2enativepre/";
  set_answer(
      5, "[{\"ap\":\"5\",\"ad_list\":[{\"ad_type\":\"tencent\",\"open_type\":\"other\",\"time\":4,"
         "\"publisher_id_thirdpart\":\"app-e2e\",\"ad_id_thirdpart\":\"preroll-native-e2e\","
         "\"material\":\"http://" +
             host("webapi") +
             "/demo/ads/pause.jpg\","
             "\"link\":\"http://" +
             host("webapi") +
             "/demo/pages/winter.html\","
             "\"monitor\":{\"view\":[{\"point\":0,\"provider\":\"general\",\"url\":\"" +
             report + "view0\"},{\"point\":-1,\"provider\":\"general\",\"url\":\"" + report +
             "viewend\"}],"
             "\"click\":[{\"provider\":\"general\",\"url\":\"" +
             report + "click\"}]}}]}]");
  const std::string script = open_tile() + "wait adCountDown 60\n"
                                           "tap adDetailBtn\n"
                                           "wait 冬日片单 10\n"
                                           "png native_preroll_page.png\n"
                                           "tap nativeAdPageClose\n"
                                           "wait-gone nativeAdPage 5\n"
                                           "wait 播放中 120\n"
                                           "expect-not adCountDown\n"
                                           // The end report goes out as the film starts: sent
                                           // before the session quits.
                                           "wait-log /report/e2enativepre/viewend 30\n"
                                           "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output << m_testbed->read_received("adserver");
  EXPECT_TRUE(logged("GET /sdk/nativead/preroll-native-e2e?app=app-e2e"));
  EXPECT_TRUE(logged("/sdk/report/nativeshow/preroll-native-e2e"));
  EXPECT_TRUE(logged("/report/e2enativepre/view0"));
  EXPECT_TRUE(logged("/sdk/report/nativeclick/preroll-native-e2e"));
  EXPECT_TRUE(logged("/report/e2enativepre/click"));
  EXPECT_TRUE(logged("/report/e2enativepre/viewend"));
}

// The demo catalogue's own pre-roll (before the first film of a run): a
// 10 s ad video. Its countdown starts at the ad's seconds and goes down
// while the ad's frames play; then the film follows. The ad's monitors at
// seconds 0 and 5 and at its end (at 10 s) report to the ad server.
TEST_F(AdsPlayerE2E, DemoTenSecondPrerollCountsDownThenTheFilm) {
  const std::string script = open_tile() +
                             "wait adCountDown 60\n"
                             "dump countdown_start.txt\n"
                             "tap zoomInBtn\n"
                             "wait-still 5\n"
                             "wait-changed adCountDown 10\n"
                             "wait-changed adCountDown 10\n"
                             "png ad15.png\n"
                             "dump countdown_later.txt\n"
                             // The ad's end is logged before its end report
                             // leaves ("pre-roll: over" may come after the
                             // report's answer), and the film follows it in
                             // the same pass.
                             "wait-log \"pre-roll: ad 0 ended\" 60\n" +
                             thenTheFilm("film15.png", "/report/preroll/view-1");
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto seconds = [&](const char* file) {
    const std::string tree = VM::read_text(shot(file));
    std::smatch m;
    return std::regex_search(tree, m, std::regex("#adCountDown [^\\n]*\"(\\d+)\""))
               ? std::stoi(m[1])
               : -1;
  };
  const int start = seconds("countdown_start.txt");
  const int later = seconds("countdown_later.txt");
  EXPECT_GE(start, 8) << "the countdown starts at the ad's 10 seconds";
  EXPECT_LE(start, 10);
  EXPECT_GE(later, 1);
  EXPECT_LT(later, start) << "the countdown goes down";
  const auto adFrames = VM::decode_frames(kDemo / "files/ads/preroll.mp4", 0);
  const auto filmFrames = first_episode_frames(m_mid);
  ASSERT_FALSE(adFrames.empty());
  ASSERT_FALSE(filmFrames.empty());
  EXPECT_LT(distance_to(shot("ad15.png"), adFrames), 12.0);
  EXPECT_TRUE(shows(shot("ad15.png"), true, adFrames, filmFrames));
  EXPECT_TRUE(shows(shot("film15.png"), false, adFrames, filmFrames));
  for (const char* report : {"/report/preroll/view0?ap=5", "/report/preroll/view5?ap=5",
                             "/report/preroll/view-1?ap=5&t=10"}) {
    EXPECT_TRUE(logged(report)) << report << "\n" << m_testbed->read_received("adserver");
  }
  EXPECT_EQ(m_testbed->read_received("adserver").find("/report/preroll/click"), std::string::npos);
}

// Without --diagnostics the application writes no line of its own: a play
// of a film with its pre-roll (the delivery, the ad, its reports, the film,
// the history, leaving the page) leaves the output to the session's steps.
TEST_F(AdsPlayerE2E, APlayWithItsPrerollWritesNoLogLineWithoutTheSwitch) {
  set_answer(5, "[" + ad(5, "preroll.mp4", "\"time\":" + std::to_string(kAdSeconds)) + "]");
  const std::string script = open_tile() + "wait adCountDown 60\n"
                                           "wait 播放中 120\n"
                                           "wait-changed playerMovie 10\n"
                                           "back\n"
                                           "wait-gone playerMovie 10\n"
                                           "quit\n";
  const ProcessRun r = VM::run_session(
      m_dir, *m_testbed, script,
      VM::SessionOptions().named("quiet").with_args("--seen-guide --seen-player-guide"));
  ASSERT_EQ(r.status, 0) << r.output;
  // The ad's reports were answered while the session ran.
  EXPECT_TRUE(logged("/report/e2e5/view0"));
  std::vector<std::string> written;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[platform]", 0) == 0) written.push_back(line);
  EXPECT_EQ(written.size(), 0u) << r.output;
}

// The ad server holds its answer until the player has given up on it: the
// film starts without an ad once the 3.0 s the player gives the delivery
// have passed, and the answer let go then starts none.
TEST_F(AdsPlayerE2E, SlowDeliveryLetsTheFilmStart) {
  set_answer(5, "[" + ad(5, "preroll.mp4", "\"time\":" + std::to_string(kAdSeconds)) + "]");
  VM::Fault fault;
  fault.service = "adserver";
  fault.prefix = "/deliver/5";
  fault.kind = VM::FaultKind::kHold;
  m_testbed->set_fault(fault);
  const std::string script = open_tile() + "wait-log \"pre-roll: deliver asked\" 60\n"
                                           "wait-log \"pre-roll: deliver answered|ads=0\" 10\n"
                                           "wait 播放中 120\n"
                                           "expect-not adCountDown\n"
                                           "sleep 3\n"
                                           "expect-not adCountDown\n"
                                           "quit\n";
  // The answer is let go once the player has given up on it.
  const auto release = [this] { m_testbed->release_held("adserver", "/deliver/5"); };
  const ProcessRun r = session(
      script,
      VM::on_steps(script, {{"wait-log \"pre-roll: deliver answered|ads=0\" 10", 1, release}}));
  ASSERT_EQ(r.status, 0) << r.output;
  // The player went on without an ad after its 3.0 s.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.output, m, std::regex(R"(deliver answered\|ads=0"? [0-9.]+: ok \(([0-9.]+) s\))")))
      << r.output;
  EXPECT_GE(std::stod(m[1]), 2.5) << r.output;
  EXPECT_FALSE(
      m_testbed->wait_received("faults", "/deliver/5", 1, std::chrono::seconds(60)).empty());
  EXPECT_EQ(m_testbed->read_received("adserver").find("/report/e2e5/"), std::string::npos);
}

// Once the film plays: to full screen, then a double tap on the middle
// pauses it.
const std::string kPauseInFullScreen = "wait 播放中 120\n"
                                       "tap-until 100 150 zoomInBtn 20\n"
                                       "tap zoomInBtn\n"
                                       // The player grows to full screen.
                                       "wait-still 5\n"
                                       "tap 512 384\ntap 512 384\n"
                                       "wait 已暂停 10\n";

// Pausing the film shows the pause ad at its fitted size; a tap opens its
// page inside the player, which closes back to the paused film.
TEST_F(AdsPlayerE2E, PauseAdAndItsPage) {
  set_answer(5, "[]");
  // The film may be whole on the device by the pause (the local placement).
  set_answer(7, "[" + ad(7, "pause.jpg", "\"time\":0") + "]");
  set_answer(8, "[" + ad(7, "pause.jpg", "\"time\":0") + "]");
  const std::string script = open_tile() + kPauseInFullScreen +
                             "wait pauseAdvtImage 10\n"
                             "wait-pictures\n"
                             "png pause.png\n"
                             "dump pause.txt\n"
                             "tap pauseAdvtBtn\n"
                             "wait 冬日片单 10\n"
                             "png pausepage.png\n"
                             "tap innerWebCloseBtn\n"
                             "wait-gone innerWebCloseBtn 5\n"
                             "expect 已暂停\n"
                             // The tap's report has left before the quit.
                             "wait-log /report/e2e7/click 30\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output << m_testbed->read_received("adserver");

  // The demo's 400 x 300 picture is within 440 x 320: shown as it is,
  // centred on the full screen 10 points below the middle.
  const std::string tree = VM::read_text(shot("pause.txt"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      tree, m, std::regex("#pauseAdvtImage frame=\\(([-\\d.]+),([-\\d.]+),([\\d.]+)x([\\d.]+)\\)")))
      << tree;
  EXPECT_DOUBLE_EQ(std::stod(m[1]), (1024 - 400) / 2.0);
  EXPECT_DOUBLE_EQ(std::stod(m[2]), (768 - 300) / 2.0 + 10);
  EXPECT_DOUBLE_EQ(std::stod(m[3]), 400);
  EXPECT_DOUBLE_EQ(std::stod(m[4]), 300);

  EXPECT_TRUE(logged("GET /deliver/7") || logged("GET /deliver/8"));
  EXPECT_TRUE(logged("/report/e2e7/view0"));
  EXPECT_TRUE(logged("/report/e2e7/click"));
  EXPECT_EQ(m_testbed->read_received("adserver").find("/report/e2e7/view2"), std::string::npos)
      << "a pause ad reports its showing only";
}

// While the pause ad shows, the tool bar's play button resumes the film and
// takes the ad away, in the small player and in full screen (a tap on the
// film first brings the bar back once it has hidden itself).
TEST_F(AdsPlayerE2E, PlayResumesWhileThePauseAdShows) {
  set_answer(5, "[]");
  set_answer(7, "[" + ad(7, "pause.jpg", "\"time\":0") + "]");
  set_answer(8, "[" + ad(7, "pause.jpg", "\"time\":0") + "]");
  const std::string script = open_tile() +
                             "wait 播放中 120\n"
                             "tap-until 100 150 smallPauseBtn 20\n"
                             "tap smallPauseBtn\n"
                             "wait pauseAdvtImage 10\n"
                             // The bar may have hidden itself while the ad
                             // came.
                             "tap-until 100 150 smallPlayBtn 20\n"
                             "tap smallPlayBtn\n"
                             "wait 播放中 10\n"
                             "expect-not pauseAdvtImage\n" +
                             kPauseInFullScreen +
                             "wait pauseAdvtImage 10\n"
                             "tap-until 100 150 playBtn 20\n"
                             "tap playBtn\n"
                             "wait 播放中 10\n"
                             "expect-not pauseAdvtImage\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output;
}

// A native pause ad of the ad network: the pause answer names the network's
// application key and placement, its SDK (answered by the ad server) loads
// the ad, and the player draws its picture at the pause ad's fitted size.
// The showing and a tap reach the answer's monitors and the network; the tap
// opens the network's landing page, which closes back to the paused film.
TEST_F(AdsPlayerE2E, NetworkNativePauseAdThroughItsSdk) {
  set_answer(5, "[]");
  const std::string report = "http://" + host("adserver") + "/report/e2enative/";
  const std::string native =
      "[{\"ap\":\"7\",\"ad_list\":[{\"ad_type\":\"tencent\",\"open_type\":\"other\","
      "\"publisher_id_thirdpart\":\"app-e2e\",\"ad_id_thirdpart\":\"pause-native-e2e\","
      "\"material\":\"http://" +
      host("webapi") +
      "/demo/ads/pause.jpg\","
      "\"link\":\"http://" +
      host("webapi") +
      "/demo/pages/winter.html\","
      "\"monitor\":{\"view\":[{\"point\":0,\"provider\":\"general\",\"url\":\"" +
      report +
      "view0\"}],"
      "\"click\":[{\"provider\":\"general\",\"url\":\"" +
      report + "click\"}]}}]}]";
  set_answer(7, native);
  set_answer(8, native);
  const std::string script = open_tile() + kPauseInFullScreen +
                             "wait pauseAdvtImage 10\n"
                             "wait-pictures\n"
                             "png native_pause.png\n"
                             "dump native_pause.txt\n"
                             "tap pauseAdvtBtn\n"
                             "wait 冬日片单 10\n"
                             "expect-not pauseAdvtImage\n"
                             "png native_page.png\n"
                             "tap nativeAdPageClose\n"
                             "wait-gone nativeAdPage 5\n"
                             "expect 已暂停\n"
                             // The tap's report through the ad's own monitor has left before the quit.
                             "wait-log /report/e2enative/click 30\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output << m_testbed->read_received("adserver");

  const std::string tree = VM::read_text(shot("native_pause.txt"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      tree, m, std::regex("#pauseAdvtImage frame=\\(([-\\d.]+),([-\\d.]+),([\\d.]+)x([\\d.]+)\\)")))
      << tree;
  EXPECT_DOUBLE_EQ(std::stod(m[1]), (1024 - 400) / 2.0);
  EXPECT_DOUBLE_EQ(std::stod(m[2]), (768 - 300) / 2.0 + 10);
  EXPECT_TRUE(logged("GET /sdk/nativead/pause-native-e2e?app=app-e2e"));
  EXPECT_TRUE(logged("/sdk/report/nativeshow/pause-native-e2e"));
  EXPECT_TRUE(logged("/report/e2enative/view0"));
  EXPECT_TRUE(logged("/sdk/report/nativeclick/pause-native-e2e"));
  EXPECT_TRUE(logged("/report/e2enative/click"));
}

} // namespace

// A pause ad of the e-commerce partner: the pause answer names the partner's
// slot, and the partner's SDK (answered by the ad server) draws its ad in
// full screen, centred 10 points below the middle. Its showing and a tap are
// reported to the answer's monitors and to the partner.
TEST_F(AdsPlayerE2E, PartnerPauseAdThroughItsSdk) {
  set_answer(5, "[]");
  const std::string report = "http://" + host("adserver") + "/report/e2epartner/";
  const std::string partner =
      "[{\"ap\":\"7\",\"ad_list\":[{\"ad_type\":\"taobao\",\"ad_id_thirdpart\":\"pause-slot-e2e\","
      "\"monitor\":{\"view\":[{\"point\":0,\"provider\":\"general\",\"url\":\"" +
      report +
      "view0\"}],"
      "\"click\":[{\"provider\":\"general\",\"url\":\"" +
      report +
      "click\"}]},"
      "\"partner_ads\":[{\"id\":\"p\",\"img\":\"http://" +
      host("webapi") +
      "/demo/ads/pause.jpg\","
      "\"click_url\":\"http://" +
      host("webapi") + "/demo/pages/winter.html\",\"width\":400,\"height\":300}]}]}]";
  set_answer(7, partner);
  set_answer(8, partner);
  const std::string script = open_tile() + kPauseInFullScreen +
                             "wait partnerPauseAdPicture 10\n"
                             "wait-pictures\n"
                             "png partner_pause.png\n"
                             "dump partner_pause.txt\n"
                             "tap partnerPauseAdPicture\n"
                             "wait-gone partnerPauseAdPicture 5\n"
                             "expect 已暂停\n"
                             // The tap sends two click reports, the partner's
                             // and the answer's monitor, each logged with its
                             // path ("partner/click" in both) once answered,
                             // in either order: the session quits after both,
                             // else a report still on its way is lost.
                             "wait-log partner/click 30\n"
                             "wait-log partner/click 30\n"
                             "quit\n";
  const ProcessRun r = session(script);
  ASSERT_EQ(r.status, 0) << r.output << m_testbed->read_received("adserver");
  const std::string tree = VM::read_text(shot("partner_pause.txt"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      tree, m, std::regex("#partnerPauseAd frame=\\(([-\\d.]+),([-\\d.]+),([\\d.]+)x([\\d.]+)\\)")))
      << tree;
  EXPECT_DOUBLE_EQ(std::stod(m[1]), (1024 - 400) / 2.0);
  EXPECT_DOUBLE_EQ(std::stod(m[2]), (768 - 300) / 2.0 + 10);
  EXPECT_TRUE(logged("GET /sdk/partner/slot/pause-slot-e2e"));
  EXPECT_TRUE(logged("/sdk/report/partner/show/pause-slot-e2e"));
  EXPECT_TRUE(logged("/report/e2epartner/view0"));
  EXPECT_TRUE(logged("/sdk/report/partner/click/pause-slot-e2e"));
  EXPECT_TRUE(logged("/report/e2epartner/click"));
}
