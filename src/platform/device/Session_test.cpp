// Scripted sessions and screen input against a real window on the manual
// clock: every touch goes through the window's hit-testing and gesture path.
#include "platform/Application.h"
#include "platform/ManualClock.h"
#include "platform/PlatformLog.h"
#include "platform/RunLoop.h"
#include "platform/device/Screen.h"
#include "platform/device/ScreenInput.h"
#include "platform/device/ScriptRunner.h"
#include "platform/device/Touches.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::device {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// A shown full-screen window: a button "OK" (counting its actions) holding a
// label, a hidden label, a text field and, below, a scroll view 300 points
// high over 3000 points of content with a row label far down.
class Session : public ::testing::Test {
protected:
  void SetUp() override {
    runloop::RunLoop::main().bind_to_current_thread();
    runloop::RunLoop::main().run_until_idle();
    m_window->set_hidden(false);
    m_ok->add_action(ui::ControlEvent::kTouchUpInside, [this](ui::Control&) { ++m_taps; });
    auto caption = std::make_shared<ui::Label>(ui::Rect{5, 5, 50, 20}, "Confirm");
    caption->set_user_interaction_enabled(false);
    m_ok->add_subview(caption);
    m_window->add_subview(m_ok);
    auto hidden = std::make_shared<ui::Label>(ui::Rect{300, 20, 100, 20}, "Secret");
    hidden->set_hidden(true);
    m_window->add_subview(hidden);
    m_field->set_placeholder("Search");
    m_window->add_subview(m_field);
    m_scroll->set_content_size({1024, 3000});
    m_scroll->add_subview(std::make_shared<ui::Label>(ui::Rect{10, 1800, 200, 20}, "Row 100"));
    m_window->add_subview(m_scroll);
    m_dir = fs::temp_directory_path() / ("vm-session-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    if (auto f = ui::TextField::focused()) f->resign_first_responder();
    fs::remove_all(m_dir);
  }

  // Runs `script` to its end, advancing the clock 50 ms a pass for at most
  // `seconds`; returns the printed lines.
  std::vector<std::string> run(const std::string& script, double seconds = 30) {
    const ParsedScript parsed = parse_script(script);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    std::vector<std::string> lines;
    ScriptRunner::Options o;
    o.steps = parsed.steps;
    o.failure_dir = m_dir.string();
    o.print = [&](const std::string& l) { lines.push_back(l); };
    o.on_finish = [&](int status, bool quit) {
      m_status = status;
      m_quit = quit;
    };
    m_status = -1;
    auto runner = ScriptRunner::make(o);
    runner->start();
    for (double t = 0; t < seconds && !runner->finished(); t += 0.05) {
      runloop::RunLoop::main().run_until_idle();
      m_clock->advance_seconds(0.05);
    }
    runloop::RunLoop::main().run_until_idle();
    return lines;
  }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  ScopedClock m_scoped{m_clock};
  std::shared_ptr<ui::Window> m_window = ui::Window::make();
  std::shared_ptr<ui::Button> m_ok = std::make_shared<ui::Button>(ui::Rect{20, 20, 100, 40}, "OK");
  std::shared_ptr<ui::TextField> m_field =
      std::make_shared<ui::TextField>(ui::Rect{200, 20, 300, 30});
  std::shared_ptr<ui::ScrollView> m_scroll =
      std::make_shared<ui::ScrollView>(ui::Rect{0, 300, 1024, 300});
  fs::path m_dir;
  int m_taps = 0;
  int m_status = -1;
  bool m_quit = false;
};

TEST_F(Session, TapsFindViewsByTextOrNameAndReachTheButtonAction) {
  m_ok->set_identifier("okButton");
  const auto lines = run("tap OK\ntap Confirm\ntap okButton\ntap 30 30\ntap 600 250\nquit");
  EXPECT_EQ(m_taps, 4)
      << "the label inside the button passes its tap on; (600,250) is empty window";
  EXPECT_EQ(m_status, 0);
  EXPECT_TRUE(m_quit);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(lines[0],
              StartsWith("script: line 1 tap \"OK\": ok (0.00 s) at 70.00,40.00 on Button"));
  EXPECT_THAT(lines[4], StartsWith("script: line 5 tap 600 250: ok"));
  EXPECT_EQ(lines[5], "script: line 6 quit: ok (0.00 s)");
}

TEST_F(Session, HiddenClippedAndOffScreenViewsAreNotOnScreen) {
  EXPECT_EQ(Screen::find("Secret"), nullptr);
  EXPECT_EQ(Screen::find("Row 100"), nullptr) << "scrolled out of its clipping scroll view";
  m_scroll->set_clips_to_bounds(true);
  EXPECT_EQ(Screen::find("Row 100"), nullptr);
  EXPECT_EQ(Screen::find("Row"), nullptr) << "partial text";
  EXPECT_EQ(Screen::find("Conf")->class_name(), "Label") << "partial text of a visible label";
  const auto lines = run("expect-not Secret\nexpect OK\nexpect-not OK");
  EXPECT_EQ(m_status, 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[2], HasSubstr("FAILED after 0.00 s: \"OK\" is on screen (Button)"));
}

TEST_F(Session, ScrollAndSwipeDragTheScrollViewThroughTheTouchPath) {
  m_scroll->set_clips_to_bounds(true);
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  int pans = 0;
  pan->add_action([&](ui::GestureRecognizer&) { ++pans; });
  m_ok->add_gesture_recognizer(pan);

  run("swipe 500 550 500 350\nquit");
  EXPECT_NEAR(m_scroll->content_offset().y, 200, 10.5)
      << "the content follows the finger (less the slop)";
  EXPECT_EQ(pans, 0);
  run("scroll down\nscroll down\nscroll down\nscroll down\nquit");
  EXPECT_GT(m_scroll->content_offset().y, 1600)
      << "each scroll moves the content by half a screen, less the slop";
  const auto lines = run("wait \"Row 100\" 1\nquit");
  EXPECT_EQ(m_status, 0) << lines[0];

  run("swipe 60 40 160 40\nquit");
  EXPECT_GE(pans, 2) << "a swipe starting on the button pans its recogniser";
  EXPECT_EQ(m_taps, 0) << "the pan took the touch from the button";
}

TEST_F(Session, WaitPollsTheRunLoopAndAFailureSavesPictureAndDump) {
  auto later =
      runloop::Timer::scheduled_seconds(1.5, runloop::Repeat::kOnce, [this](runloop::Timer&) {
        m_window->add_subview(std::make_shared<ui::Label>(ui::Rect{600, 100, 100, 20}, "Later"));
      });
  const auto lines = run("wait Later 3\nsleep 0.5\nwait Never 1\nquit");
  EXPECT_EQ(m_status, 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0],
              testing::MatchesRegex("script: line 1 wait \"Later\" 3: ok \\(1\\.[56]0 s\\)"));
  EXPECT_EQ(lines[1], "script: line 2 sleep 0.5: ok (0.50 s)");
  const std::string png = (m_dir / "velmorin-failure-line3.png").string();
  const std::string txt = (m_dir / "velmorin-failure-line3.txt").string();
  EXPECT_EQ(
      lines[2],
      "script: line 3 wait \"Never\" 1: FAILED after 1.00 s: \"Never\" is not on screen; saved " +
          png + " and " + txt);
  const auto picture = ui::Image::load(png);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 1024);
  std::ifstream dump(txt);
  const std::string tree((std::istreambuf_iterator<char>(dump)), {});
  EXPECT_THAT(tree, HasSubstr("Label frame=(600,100,100x20) \"Later\""));
}

// A line the application logs on its clock (from another thread, as queues
// do) ends the step; lines from before the session do not count, and each
// wait-log reads on after the line the one before matched. The log still
// reaches the sink installed before the session, and gets it back.
TEST_F(Session, WaitLogEndsOnALoggedLineAndKeepsTheSinkBefore) {
  std::vector<std::string> seen;
  std::mutex seen_mutex;
  ScopedLogSink sink([&](std::string_view line) {
    std::lock_guard lock(seen_mutex);
    seen.emplace_back(line);
  });
  PlatformLog::write("icon ad: answer dropped (old)");
  auto later = runloop::Timer::scheduled_seconds(1.5, runloop::Repeat::kOnce, [](runloop::Timer&) {
    std::thread([] { PlatformLog::write("icon ad: answer dropped"); }).join();
  });
  auto lines = run("wait-log \"answer dropped\" 3\nwait-log \"answer dropped\" 1\nquit");
  EXPECT_EQ(m_status, 1);
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_THAT(lines[0], testing::MatchesRegex(
                            "script: line 1 wait-log \"answer dropped\" 3: ok \\(1\\.[56]0 s\\)"));
  EXPECT_THAT(lines[1],
              HasSubstr("FAILED after 1.00 s: no line with \"answer dropped\" was logged"));
  PlatformLog::write("after the session");
  std::lock_guard lock(seen_mutex);
  EXPECT_THAT(seen, testing::Contains("icon ad: answer dropped"));
  EXPECT_EQ(seen.back(), "after the session");
}

// Two pictures fetched by a fetcher that answers on the run loop's clock:
// the step ends when the last one has arrived, and fails while one hangs.
TEST_F(Session, WaitPicturesEndsWhenNoFetchIsUnderWay) {
  auto& downloader = ui::ImageDownloader::shared();
  downloader.reset();
  ui::Image red(4, 4);
  const std::string png = red.png_data();
  std::vector<std::shared_ptr<runloop::Timer>> answers;
  downloader.setFetcher([&](const std::string& url, ui::ImageDownloader::FetchDone done) {
    if (url == "http://pic/hangs") return;
    const double after = url == "http://pic/slow" ? 2.0 : 0.5;
    answers.push_back(runloop::Timer::scheduled_seconds(
        after, runloop::Repeat::kOnce, [png, done](runloop::Timer&) { done(png, ""); }));
  });
  struct Viewer : ui::ImageDownloadObserver {
    void imageDownloaderDidLoad(const std::string&,
                                const std::shared_ptr<const ui::Image>&) override {}
    void imageDownloaderDidFail(const std::string&, const std::string&) override {}
  };
  auto viewer = std::make_shared<Viewer>();
  downloader.imageForURL("http://pic/quick", viewer);
  downloader.imageForURL("http://pic/slow", viewer);
  auto lines = run("wait-pictures 5\nquit");
  EXPECT_EQ(m_status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0],
              testing::MatchesRegex("script: line 1 wait-pictures 5: ok \\(2\\.[01]0 s\\)"));
  EXPECT_NE(downloader.cachedImage("http://pic/slow"), nullptr);

  downloader.imageForURL("http://pic/hangs", viewer);
  lines = run("wait-pictures 1\nquit");
  EXPECT_EQ(m_status, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(
      lines[0],
      StartsWith("script: line 1 wait-pictures 1: FAILED after 1.00 s: 1 pictures are still "
                 "loading"));
  downloader.reset();
}

// A picture that moves: a view repainted 2 s into the step passes the step
// then; one that stands still fails it at its limit, as does one that never
// appears.
TEST_F(Session, WaitChangedWaitsUntilTheViewIsDrawnDifferently) {
  auto clock = std::make_shared<ui::View>(ui::Rect{600, 100, 80, 60});
  clock->set_identifier("clockFace");
  clock->set_background_color(ui::Color::black());
  m_window->add_subview(clock);
  auto tick =
      runloop::Timer::scheduled_seconds(2.0, runloop::Repeat::kOnce, [clock](runloop::Timer&) {
        clock->set_background_color(ui::Color::white(0.5));
      });
  auto lines = run("wait-changed clockFace 5\nquit");
  EXPECT_EQ(m_status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], testing::MatchesRegex(
                            "script: line 1 wait-changed \"clockFace\" 5: ok \\(2\\.[01]0 s\\)"));

  // Something else on the screen changing is not the view changing.
  auto other =
      runloop::Timer::scheduled_seconds(0.5, runloop::Repeat::kOnce, [this](runloop::Timer&) {
        m_ok->set_background_color(ui::Color::black());
      });
  lines = run("wait-changed clockFace 1\nquit");
  EXPECT_EQ(m_status, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("FAILED after 1.00 s: \"clockFace\" did not change"));

  lines = run("wait-changed nowhere 1\nquit");
  EXPECT_EQ(m_status, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("FAILED after 1.00 s: \"nowhere\" is not on screen"));
}

// A player's controls as the application has them: a tap on the video is
// taken as a single tap 0.3 s later (a second within that is a double tap)
// and shows the panel when hidden, hides it when shown, in a 0.2 s fade;
// shown, the panel hides itself 5 s later. tap-until ends with the panel
// shown and its 5 s ahead whichever way it stood, never in a double tap,
// and does not take a panel fading out for a shown one.
TEST_F(Session, TapUntilEndsWithAToggledControlFreshlyShown) {
  auto video = std::make_shared<ui::View>(ui::Rect{600, 100, 400, 150});
  auto panel = std::make_shared<ui::View>(ui::Rect{600, 100, 400, 40});
  auto zoom = std::make_shared<ui::Button>(ui::Rect{0, 0, 60, 40}, "Zoom");
  zoom->set_identifier("zoomBtn");
  panel->add_subview(zoom);
  m_window->add_subview(video);
  m_window->add_subview(panel);
  int singles = 0, doubles = 0;
  bool shown = false;
  std::shared_ptr<runloop::Timer> pending, hide;
  std::function<void(bool)> show = [&](bool on) {
    shown = on;
    ui::Animator::animate(0.2, [&panel, on] { panel->set_alpha(on ? 1 : 0); });
    if (hide) hide->invalidate();
    hide.reset();
    if (on)
      hide = runloop::Timer::scheduled_seconds(5, runloop::Repeat::kOnce,
                                               [&](runloop::Timer&) { show(false); });
  };
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  tap->add_action([&](ui::GestureRecognizer& g) {
    if (g.state() != ui::GestureState::kEnded) return;
    if (pending && pending->is_valid()) {
      pending->invalidate();
      pending.reset();
      ++doubles;
      return;
    }
    pending = runloop::Timer::scheduled_seconds(0.3, runloop::Repeat::kOnce, [&](runloop::Timer&) {
      pending.reset();
      ++singles;
      show(!shown);
    });
  });
  video->add_gesture_recognizer(tap);
  show(true);
  m_clock->advance_seconds(3);
  runloop::RunLoop::main().run_until_idle();

  // Shown with 2 s to go: hidden, then shown again.
  auto lines = run("tap-until 800 220 zoomBtn 5\nquit");
  EXPECT_EQ(m_status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("ok"));
  EXPECT_THAT(lines[0], HasSubstr("after 2 taps"));
  EXPECT_EQ(singles, 2);
  EXPECT_TRUE(shown);
  m_clock->advance_seconds(4.4);
  runloop::RunLoop::main().run_until_idle();
  EXPECT_TRUE(shown) << "the panel had its 5 s ahead when the step ended";
  EXPECT_NE(Screen::find("zoomBtn"), nullptr);

  // Hidden: one tap.
  m_clock->advance_seconds(1);
  runloop::RunLoop::main().run_until_idle();
  ASSERT_FALSE(shown);
  lines = run("tap-until 800 220 zoomBtn 5\nquit");
  EXPECT_EQ(m_status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("after 1 tap"));
  EXPECT_EQ(singles, 3);

  // A text the taps never show: the step fails at its limit.
  lines = run("tap-until 800 220 nowhere 2\nquit");
  EXPECT_EQ(m_status, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("FAILED after"));
  EXPECT_THAT(lines[0], HasSubstr("\"nowhere\" is not on screen after"));
  EXPECT_EQ(doubles, 0) << "each tap was taken alone";

  if (pending) pending->invalidate();
  if (hide) hide->invalidate();
  video->remove_from_superview();
  panel->remove_from_superview();
}

TEST_F(Session, TypingReachesTheFocusedFieldOnly) {
  auto lines = run("type lost");
  EXPECT_EQ(m_status, 1);
  EXPECT_THAT(lines[0], HasSubstr("FAILED after 0.00 s: no text field is focused (tap one first)"));
  std::vector<std::string> edits;
  m_field->add_action(ui::ControlEvent::kEditingChanged,
                      [&](ui::Control&) { edits.push_back(m_field->text()); });
  EXPECT_TRUE(fs::exists(m_dir / "velmorin-failure-line1.png"))
      << "any failed step leaves the moment behind";
  lines = run("tap Search\ntype 你好\ntype \" world\"\nexpect 你好 world\nquit");
  EXPECT_EQ(m_status, 0) << lines.back();
  EXPECT_EQ(m_field->text(), "你好 world");
  // A key (character) at a time, as a keyboard types.
  EXPECT_EQ(edits, (std::vector<std::string>{"你", "你好", "你好 ", "你好 w", "你好 wo", "你好 wor",
                                             "你好 worl", "你好 world"}));

  // The screen's keys: the same field, by the same touch path.
  m_field->set_text("");
  m_field->resign_first_responder();
  const ParsedInput input =
      parse_input("down 300 35\nup 300 35\ntext 中\ntext b\nkey Backspace\ntext c\nkey Enter\n");
  ASSERT_TRUE(input.error.empty()) << input.error;
  int returns = 0;
  m_field->on_return = [&](ui::TextField&) { ++returns; };
  for (const auto& ev : input.events)
    apply(ev);
  EXPECT_EQ(m_field->text(), "中c") << "backspace removes one whole character";
  EXPECT_EQ(returns, 1);
}

TEST_F(Session, ScreenInputMovesFingersAndWheels) {
  m_scroll->set_clips_to_bounds(true);
  for (const auto& ev :
       parse_input("down 500 550\nmove 500 500\nmove 500 400\nup 500 400\n").events)
    apply(ev);
  EXPECT_NEAR(m_scroll->content_offset().y, 150, 10.5);
  for (const auto& ev : parse_input("wheel 500 450 -1000\n").events)
    apply(ev);
  EXPECT_EQ(m_scroll->content_offset().y, 0) << "a wheel stops at the top edge";
  for (const auto& ev : parse_input("wheel 500 450 120\nwheel 500 450 5000\n").events)
    apply(ev);
  EXPECT_EQ(m_scroll->content_offset().y, 2700) << "and at the bottom edge";
  for (const auto& ev : parse_input("down 30 30\nup 30 30\n").events)
    apply(ev);
  EXPECT_EQ(m_taps, 1);
}

// A browser's touches come as numbered fingers: two at once reach the
// window as one sequence (a pinch opens), each lifted on its own; a second
// finger joins the first one's window even where another window lies.
TEST_F(Session, ScreenInputFingersTouchTogether) {
  auto pad = std::make_shared<ui::View>(ui::Rect{300, 200, 400, 300});
  auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
  std::vector<double> scales;
  pinch->add_action([&](ui::GestureRecognizer&) { scales.push_back(pinch->scale()); });
  pad->add_gesture_recognizer(pinch);
  m_window->add_subview(pad);
  for (const auto& ev :
       parse_input("down 450 350 1\ndown 550 350 2\nmove 400 350 1\nmove 600 350 2\n"
                   "move 350 350 1\nmove 650 350 2\nup 350 350 1\n")
           .events)
    apply(ev);
  ASSERT_FALSE(scales.empty()) << "the two fingers made no pinch";
  EXPECT_NEAR(scales.back(), 3.0, 0.01);
  EXPECT_TRUE(Touches::shared().is_down()) << "finger 2 is still on the screen";
  for (const auto& ev : parse_input("up 650 350 2\ndown 30 30 3\nup 30 30 3\n").events)
    apply(ev);
  EXPECT_FALSE(Touches::shared().is_down());
  EXPECT_EQ(m_taps, 1) << "a finger alone taps as the mouse does";
  // Cancelled: nothing of the cut-off touch takes effect.
  for (const auto& ev : parse_input("down 30 30 4\ncancel\nup 30 30 4\n").events)
    apply(ev);
  EXPECT_EQ(m_taps, 1);
  EXPECT_FALSE(Touches::shared().is_down());
}

TEST_F(Session, AWheelStepIsAShortDragAsTheDeviceOnlyKnowsFingers) {
  // Screens act on a drag's start and end (an open panel closes, the end
  // of a list is shown); a wheel must give them both, within the edges.
  struct Drags : ui::ScrollViewDelegate {
    std::vector<std::string> seen;
    void scroll_view_will_begin_dragging(ui::ScrollView& s) override {
      seen.push_back("begin " + std::to_string(int(s.content_offset().y)));
    }
    void scroll_view_did_end_dragging(ui::ScrollView& s, bool decelerate) override {
      seen.push_back("end " + std::to_string(int(s.content_offset().y)) +
                     (decelerate ? " moving" : ""));
    }
  };
  auto drags = std::make_shared<Drags>();
  m_scroll->set_delegate(drags);
  for (const auto& ev :
       parse_input("wheel 500 450 120\nwheel 500 450 -500\nwheel 500 450 -10\n").events)
    apply(ev);
  EXPECT_THAT(drags->seen, ElementsAre("begin 0", "end 120", "begin 120", "end 0"))
      << "no pull past the top";
  EXPECT_FALSE(m_scroll->dragging());

  // At the end, turned further: a pull past the end that is let go and
  // settles back, as a finger flicking there.
  drags->seen.clear();
  for (const auto& ev : parse_input("wheel 500 450 5000\nwheel 500 450 500\n").events)
    apply(ev);
  EXPECT_THAT(drags->seen, ElementsAre("begin 0", "end 2700", "begin 2700", "end 2760 moving"));
  EXPECT_EQ(m_scroll->content_offset().y, 2700);
  m_scroll->set_bounces(false);
  drags->seen.clear();
  for (const auto& ev : parse_input("wheel 500 450 500\n").events)
    apply(ev);
  EXPECT_TRUE(drags->seen.empty()) << "a view that does not bounce is not pulled";
}

TEST_F(Session, AnAlertLevelWindowIsDrawnAndTouchedAboveTheApplication) {
  auto alert = ui::Window::make(ui::Rect{0, 0, 200, 100}); // covers the "OK" button
  alert->set_window_level(ui::Window::kLevelAlert);
  alert->set_background_color(ui::Color::red());
  int alert_taps = 0;
  auto dismiss = std::make_shared<ui::Button>(ui::Rect{10, 10, 180, 80}, "Dismiss");
  dismiss->add_action(ui::ControlEvent::kTouchUpInside, [&](ui::Control&) { ++alert_taps; });
  alert->add_subview(dismiss);
  alert->set_hidden(false);

  EXPECT_EQ(Screen::find("OK"), nullptr) << "covered by the alert";
  const auto lines = run("tap Dismiss\ntap 50 50\nexpect-not OK\nquit");
  EXPECT_EQ(m_status, 0) << lines.back();
  EXPECT_EQ(alert_taps, 2);
  EXPECT_EQ(m_taps, 0) << "the application's window under the alert gets nothing";
  const ui::Image screen = Screen::render();
  EXPECT_EQ(screen.pixel(5, 5), (ui::Rgba8{255, 0, 0, 255})) << "the alert is drawn on top";

  alert->set_hidden(true);
  run("tap OK\nquit");
  EXPECT_EQ(m_taps, 1);
}

TEST_F(Session, TheStatusBarTakesTapsOnTheTopStripAndIsNeitherDrawnNorDumped) {
  auto top = std::make_shared<ui::Button>(ui::Rect{600, 0, 100, 30}, "Top");
  int top_taps = 0;
  top->add_action(ui::ControlEvent::kTouchUpInside, [&](ui::Control&) { ++top_taps; });
  m_window->add_subview(top);
  std::vector<std::string> touches;
  ui::StatusBar::install([&](std::size_t n, double level, const ui::Rect& frame) {
    touches.push_back(std::to_string(n) + " " + std::to_string(int(level)) + " " +
                      std::to_string(int(frame.size.width)) + "x" +
                      std::to_string(int(frame.size.height)));
  });
  const auto lines = run("tap 650 10\ntap 650 25\nquit");
  EXPECT_EQ(m_status, 0) << lines.back();
  EXPECT_EQ(touches, std::vector<std::string>{"1 1000 1024x20"});
  EXPECT_EQ(top_taps, 1) << "below the bar the application's window is touched";
  EXPECT_EQ(Screen::dump().find("statusBar"), std::string::npos);
  EXPECT_EQ(Screen::render().pixel(650, 5), (ui::Rgba8{255, 255, 255, 255}));
  ui::StatusBar::window()->set_hidden(true);
}

// Records what the application's delegate is told and in which state.
class RecordingDelegate : public foundation::ApplicationDelegate {
public:
  void did_receive_remote_notification(const foundation::Dictionary& payload) override {
    seen.push_back(payload);
    states.push_back(foundation::Application::shared().state());
  }
  void did_become_active() override { ++activations; }
  std::vector<foundation::Dictionary> seen;
  std::vector<foundation::ApplicationState> states;
  int activations = 0;
};

TEST_F(Session, OpenDeliversATappedNotificationWhileNotActive) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto& app = foundation::Application::shared();
  app.set_delegate(delegate);
  ASSERT_EQ(app.state(), foundation::ApplicationState::kActive);
  run("open push:4711\nopen push:m-9\nopen live:12/新闻\nquit");
  app.set_delegate(std::weak_ptr<foundation::ApplicationDelegate>());
  EXPECT_EQ(m_status, 0);
  ASSERT_EQ(delegate->seen.size(), 3u);
  const auto& push = delegate->seen[0];
  EXPECT_EQ(push.at("customdata").if_dictionary()->at("msgID").to_int(), 4711)
      << "digits travel as a number";
  EXPECT_EQ(delegate->seen[1].at("customdata").if_dictionary()->at("msgID").to_string(), "m-9");
  EXPECT_EQ(delegate->seen[2].at("liveID").to_string(), "12");
  EXPECT_EQ(delegate->seen[2].at("liveName").to_string(), "新闻");
  EXPECT_TRUE(delegate->seen[2].count("LivePush"));
  for (auto state : delegate->states)
    EXPECT_NE(state, foundation::ApplicationState::kActive);
  EXPECT_EQ(delegate->activations, 3) << "the application comes to the front after each";
  EXPECT_EQ(app.state(), foundation::ApplicationState::kActive);
}

TEST(ScreenInput, ReadsEventsAndRefusesABodyWithABadLine) {
  using K = InputEvent::Kind;
  const ParsedInput ok = parse_input(
      "down 1 2\r\nmove 3.5 -4\nup 5 6\nwheel 7 8 -120\ntext a b \nkey Enter\nkey Backspace");
  ASSERT_TRUE(ok.error.empty()) << ok.error;
  ASSERT_EQ(ok.events.size(), 7u);
  EXPECT_EQ(ok.events[1], (InputEvent{K::kMove, {3.5, -4}, 0, {}}));
  EXPECT_EQ(ok.events[3], (InputEvent{K::kWheel, {7, 8}, -120, {}}));
  EXPECT_EQ(ok.events[4], (InputEvent{K::kText, {}, 0, "a b "}));
  EXPECT_EQ(ok.events[6].kind, K::kBackspace);
  // A turn holds for the lines after it.
  const ParsedInput turned = parse_input("down 1 2\nturn 3\nup 1 2\nturn 0\nup 3 4\n");
  ASSERT_EQ(turned.events.size(), 3u) << turned.error;
  EXPECT_EQ(turned.events[0].turn, 0);
  EXPECT_EQ(turned.events[1].turn, 3);
  EXPECT_EQ(turned.events[2].turn, 0);
  // Fingers by number (the mouse is finger 0); a cancel ends them all.
  const ParsedInput fingers = parse_input("down 1 2 3\nmove 1 2\nup 1 2 9\ncancel\n");
  ASSERT_EQ(fingers.events.size(), 4u) << fingers.error;
  EXPECT_EQ(fingers.events[0].finger, 3);
  EXPECT_EQ(fingers.events[1].finger, 0);
  EXPECT_EQ(fingers.events[2].finger, 9);
  EXPECT_EQ(fingers.events[3].kind, K::kCancel);
  const char* bad[][2] = {
      {"down 1", "line 1: cannot read \"down 1\""},
      {"up 1 2\nmove x 2", "line 2: cannot read \"move x 2\""},
      {"wheel 1 2", "line 1: cannot read \"wheel 1 2\""},
      {"down 1e9 2", "line 1: cannot read \"down 1e9 2\""},
      {"text", "line 1: cannot read \"text\""},
      {"key Escape", "line 1: cannot read \"key Escape\""},
      {"tap 1 2", "line 1: cannot read \"tap 1 2\""},
      {"turn 4\ndown 1 2", "line 1: cannot read \"turn 4\""},
      {"down 1 2 10", "line 1: cannot read \"down 1 2 10\""},
      {"up 1 2 -1", "line 1: cannot read \"up 1 2 -1\""},
      {"move 1 2 3 4", "line 1: cannot read \"move 1 2 3 4\""},
      {"cancel 1", "line 1: cannot read \"cancel 1\""},
  };
  for (const auto& [body, error] : bad) {
    const ParsedInput p = parse_input(body);
    EXPECT_EQ(p.error, error) << body;
    EXPECT_TRUE(p.events.empty()) << body;
  }
}

// The picture of a 1024x768 screen shown turned back: each corner a person
// clicks is the screen's corner that is shown there.
TEST(ScreenInput, PointsOnATurnedPictureGoBackToTheScreenPointShownThere) {
  const ui::Size screen{1024, 768};
  struct Case {
    int turns;
    ui::Point shown;
    ui::Point on_screen;
  };
  const Case cases[] = {
      // Upright: as shown.
      {0, {0, 0}, {0, 0}},
      {0, {1024, 768}, {1024, 768}},
      // Content turned clockwise, shown 768 wide and 1024 high with the
      // screen's right edge at the top.
      {1, {0, 0}, {1024, 0}},
      {1, {768, 0}, {1024, 768}},
      {1, {0, 1024}, {0, 0}},
      {1, {768, 1024}, {0, 768}},
      {1, {100, 10}, {1014, 100}},
      // Upside down.
      {2, {0, 0}, {1024, 768}},
      {2, {1024, 0}, {0, 768}},
      {2, {0, 768}, {1024, 0}},
      {2, {1024, 768}, {0, 0}},
      // Turned anticlockwise: the left edge at the top.
      {3, {0, 0}, {0, 768}},
      {3, {768, 0}, {0, 0}},
      {3, {0, 1024}, {1024, 768}},
      {3, {768, 1024}, {1024, 0}},
      {3, {100, 10}, {10, 668}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unturn(c.shown, screen, c.turns), c.on_screen)
        << "turn " << c.turns << " at " << ui::to_string(c.shown);
}

// The screen is turned as the topmost view filling it is: a laid-out
// portrait screen turned a quarter reads 1, an upright page over it 0.
TEST_F(Session, TheScreenIsTurnedAsTheTopmostViewFillingIt) {
  EXPECT_EQ(Screen::quarter_turns(), 0);
  const ui::Size s = Screen::size();
  auto page = std::make_shared<ui::View>(ui::Rect{0, 0, s.height, s.width});
  page->set_center({s.width / 2, s.height / 2});
  m_window->add_subview(page);
  EXPECT_EQ(Screen::quarter_turns(), 0) << "a portrait view that does not fill the screen";
  const std::pair<double, int> turns[] = {
      // Upside down, a portrait view fills it no longer; at an eighth it is
      // turned by no quarter.
      {M_PI / 2, 1},
      {-M_PI / 2, 3},
      {M_PI, 0},
      {M_PI / 4, 0}};
  for (const auto& [radians, expected] : turns) {
    page->set_transform(ui::AffineTransform::rotation(radians));
    EXPECT_EQ(Screen::quarter_turns(), expected) << radians;
  }
  page->set_transform(ui::AffineTransform::rotation(M_PI / 2));
  auto small = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
  m_window->add_subview(small);
  EXPECT_EQ(Screen::quarter_turns(), 1) << "a small view on top does not turn it back";
  auto upright = std::make_shared<ui::View>(ui::Rect{0, 0, s.width, s.height});
  m_window->add_subview(upright);
  EXPECT_EQ(Screen::quarter_turns(), 0);
  upright->set_hidden(true);
  EXPECT_EQ(Screen::quarter_turns(), 1);
}

} // namespace
} // namespace platform::device
