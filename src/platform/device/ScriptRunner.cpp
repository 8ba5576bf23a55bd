/*
 * Runs a parsed script inside the application, one step at a time on the main run loop. start
 * queues run_step for the next pass; run_step notes the time and calls the step's function from
 * StepActions, which ends in step_done at once or from a later timer or callback. step_done prints
 * the outcome, then moves the index and queues the next step, or finishes the session. The steps
 * that take time share m_timer, so it has to be empty again before a step ends. From the first
 * start until finish, the log sink is replaced by one that keeps lines for wait-log.
 */
#include "platform/device/ScriptRunner.h"

#include "platform/Application.h"
#include "platform/AtomicFile.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"
#include "platform/Reachability.h"
#include "platform/RemoteControl.h"
#include "platform/RunLoop.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/device/Screen.h"
#include "platform/device/Touches.h"
#include "platform/device/VolumeIndicator.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/MainScreen.h"
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace platform::device {

namespace pf = platform::foundation;

namespace {

double seconds_since(TimePoint start) {
  return std::chrono::duration<double>(Clock::current()->now() - start).count();
}

std::string two_places(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The view a tap landed on, as the screen dump names it: its class and, when
// it has one, its identifier (a plain View is otherwise nameless).
std::string hit_name(const ui::View& view) {
  return view.identifier().empty() ? view.class_name()
                                   : view.class_name() + " #" + view.identifier();
}

bool write_text(const std::string& path, const std::string& text, std::string* error) {
  return foundation::AtomicFile::write(path, text, error);
}

// Searches depth first, a view before its subviews. A hidden view ends the search of its whole
// branch, so an animation inside it does not hold up wait-still or tap-until.
std::shared_ptr<ui::View> animating_in(const std::shared_ptr<ui::View>& view) {
  if (!view || view->hidden()) return nullptr;
  if (view->is_animating()) return view;
  for (const auto& sub : view->subviews())
    if (auto found = animating_in(sub)) return found;
  return nullptr;
}

// A view of a visible window whose animation still runs, or none.
std::shared_ptr<ui::View> animating_view() {
  for (const auto& window : Screen::visible_windows())
    if (auto found = animating_in(window)) return found;
  return nullptr;
}

} // namespace

std::shared_ptr<ScriptRunner> ScriptRunner::make(Options options) {
  if (!options.print) {
    options.print = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }
  // Queued work and timers reach the runner through weak_from_this, which works just for an object
  // owned by a shared_ptr.
  return std::shared_ptr<ScriptRunner>(new ScriptRunner(std::move(options)));
}

// The log lines that wait-log searches, numbered from 0 in order of arrival. lines[0] has the
// number `dropped`, so a line keeps its number when the front is thrown away: with 3 dropped and 5
// held, the numbers run from 3 to 7.
struct ScriptRunner::LogLines {
  mutable std::mutex mutex;
  std::deque<std::string> lines; // guarded by mutex
  size_t dropped = 0;            // lines gone from the front; guarded by mutex
  size_t cursor = 0;             // the number of the first line wait-log reads; main thread

  // Finds TEXT in a line from the cursor on and moves the cursor past it.
  bool take(const std::string& text) {
    std::lock_guard lock(mutex);
    // Dropped lines cannot be searched, so a cursor that fell behind starts at the oldest line
    // held: with 3 dropped, a cursor of 1 begins at 3. Without a match the cursor stays, and the
    // next call searches the same lines again along with newer ones.
    for (size_t n = std::max(cursor, dropped); n < dropped + lines.size(); ++n) {
      if (lines[n - dropped].find(text) == std::string::npos) continue;
      // A match at number 5 leaves the cursor at 6, so the same line cannot satisfy two wait-log
      // steps.
      cursor = n + 1;
      return true;
    }
    return false;
  }
};

ScriptRunner::~ScriptRunner() { unwatch_log(); }

void ScriptRunner::watch_log() {
  // start comes by here for each step; setting up again would lose the lines kept so far and the
  // sink that has to be put back.
  if (m_watching_log) return;
  m_watching_log = true;
  m_log = std::make_shared<LogLines>();
  // The sink before ours, taken out first so that the tee can hold it (a
  // line written in between goes to the standard error).
  m_previous_sink = PlatformLog::set_sink({});
  PlatformLog::set_sink([log = m_log, previous = m_previous_sink](std::string_view line) {
    {
      std::lock_guard lock(log->mutex);
      if (log->lines.size() >= kMaxLogLines) {
        log->lines.pop_front();
        ++log->dropped;
      }
      log->lines.emplace_back(line);
    }
    if (previous)
      previous(line);
    else
      std::fprintf(stderr, "[platform] %.*s\n", static_cast<int>(line.size()), line.data());
  });
}

void ScriptRunner::unwatch_log() {
  if (!m_watching_log) return;
  m_watching_log = false;
  PlatformLog::set_sink(std::move(m_previous_sink));
}

// Called from outside to begin and by step_done to go on. Running the step on the next pass rather
// than here keeps the stack flat over a long script and lets the application act on the step
// before.
void ScriptRunner::start() {
  VolumeIndicator::shared(); // a volume change during the script is seen
  watch_log();
  std::weak_ptr<ScriptRunner> weak = weak_from_this();
  runloop::RunLoop::main().perform_next_pass([weak] {
    if (auto self = weak.lock()) self->run_step();
  });
}

void ScriptRunner::say(const std::string& line) { m_options.print(line); }

// Ends the session once; later calls fall out at the flag. Status 0 means passed and 1 failed;
// `quit` is false when the steps simply ran out. The sink is put back before on_finish, so what
// the callback logs goes there.
void ScriptRunner::finish(int status, bool quit) {
  if (m_finished) return;
  m_finished = true;
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
  unwatch_log();
  if (m_options.on_finish) m_options.on_finish(status, quit);
}

// Prints the result of the current step and decides what follows. It may be called within the
// step's own function or much later; either way the caller has to be through with the step, since
// m_index moves on here.
void ScriptRunner::step_done(bool ok, const std::string& detail) {
  if (m_finished) return;
  const Step& step = m_options.steps[m_index];
  const double took = seconds_since(m_step_start);
  std::string line = "script: line " + std::to_string(step.line) + " " + describe(step) + ": ";
  if (ok) {
    line += "ok (" + two_places(took) + " s)";
    if (!detail.empty()) line += " " + detail;
    say(line);
    if (step.kind == StepKind::kQuit) {
      finish(0, true);
      return;
    }
    ++m_index;
    start();
    return;
  }
  line += "FAILED after " + two_places(took) + " s: " + detail;
  // What was on screen explains most failures; a failed picture or dump
  // step would only fail again.
  if (step.kind != StepKind::kPng && step.kind != StepKind::kDump)
    line += "; " + save_failure(step);
  say(line);
  finish(1, true);
}

// Saves the picture and the view tree under one base name that holds the script line. A failure to
// save is returned as text for the printed line and does not change the result; the tree is not
// tried when the picture fails.
std::string ScriptRunner::save_failure(const Step& step) {
  namespace fs = std::filesystem;
  const fs::path dir =
      m_options.failure_dir.empty() ? fs::path(".") : fs::path(m_options.failure_dir);
  const std::string base = "velmorin-failure-line" + std::to_string(step.line);
  const std::string png = (dir / (base + ".png")).string();
  const std::string txt = (dir / (base + ".txt")).string();
  std::string error;
  if (!Screen::render().save_png(png, &error)) return "cannot save " + png + ": " + error;
  if (!write_text(txt, Screen::dump(), &error)) return "cannot save " + txt + ": " + error;
  return "saved " + png + " and " + txt;
}

void ScriptRunner::poll_wait(const Step& step) {
  const std::string text = step.text;
  poll_until(
      step, [text] { return Screen::find(text) != nullptr; },
      [text] { return "\"" + text + "\" is not on screen"; });
}

// Ends the step when `met` holds or the limit has passed. The condition is tried at once, so a
// wait for something already there takes no timer. `met` can run again after it has returned true,
// because the timer calls back into this function to end the step; a condition with state has to
// allow for that, as wait_log does.
void ScriptRunner::poll_until(const Step& step, std::function<bool()> met,
                              std::function<std::string()> why_not) {
  if (met()) {
    step_done(true);
    return;
  }
  if (seconds_since(m_step_start) >= step.seconds) {
    step_done(false, why_not());
    return;
  }
  // A timer left behind by an earlier step would stop the polling here, which is why the timer
  // callbacks in this class clear m_timer before they lead to step_done.
  if (m_timer) return; // already polling
  std::weak_ptr<ScriptRunner> weak = weak_from_this();
  m_timer = runloop::Timer::scheduled_seconds(
      kPollSeconds, runloop::Repeat::kRepeating, [weak, step, met, why_not](runloop::Timer&) {
        auto self = weak.lock();
        if (!self || self->m_finished) return;
        if (met() || seconds_since(self->m_step_start) >= step.seconds) {
          self->m_timer->invalidate();
          self->m_timer.reset();
        }
        // An empty m_timer means that the condition held or time ran out; poll_until looks again
        // and reports. Should the condition no longer hold while time remains, it arms a new
        // timer.
        if (!self->m_timer) self->poll_until(step, met, why_not);
      });
}

// Taps, then leaves it to look_after_tap to judge the screen; the two take turns until the text is
// there or time is up. `taps` counts the taps made so far and travels in the captures.
void ScriptRunner::tap_until(const Step& step, int taps) {
  if (m_finished) return;
  if (!Touches::shared().tap(step.from)) {
    step_done(false, "no window there");
    return;
  }
  ++taps;
  // A one-shot timer from after the tap falls due after every timer the tap
  // started, and timers run in the order they fall due: however late the
  // loop runs, a tap the application holds for its double-tap window has
  // been delivered when this one runs. (A repeating poll armed before the
  // tap could run first, late, and judge the screen the tap is about to
  // change.)
  std::weak_ptr<ScriptRunner> weak = weak_from_this();
  m_timer = runloop::Timer::scheduled_seconds(kTapSettleSeconds, runloop::Repeat::kOnce,
                                              [weak, step, taps](runloop::Timer&) {
                                                auto self = weak.lock();
                                                if (!self || self->m_finished) return;
                                                self->m_timer.reset();
                                                self->look_after_tap(step, taps);
                                              });
}

void ScriptRunner::look_after_tap(const Step& step, int taps) {
  if (m_finished) return;
  // What the tap started (a fade in or out) ends first: a view fading out
  // is still found, one fading in not yet.
  const auto moving = animating_view();
  // Being late does not beat success: with a limit of 10 s, a still screen that shows the text at
  // 10.2 s passes.
  const bool late = seconds_since(m_step_start) >= step.seconds;
  if (!moving && Screen::find(step.text)) {
    step_done(true, "after " + std::to_string(taps) + (taps == 1 ? " tap" : " taps"));
    return;
  }
  if (late) {
    step_done(false, "\"" + step.text + "\" is not on screen after " + std::to_string(taps) +
                         (taps == 1 ? " tap" : " taps") +
                         (moving ? " (" + moving->class_name() + " is still animating)" : ""));
    return;
  }
  // Nothing moves and the text is missing, so another tap is due. While something moves no tap is
  // made, as it would land in the middle of the change.
  if (!moving) {
    tap_until(step, taps);
    return;
  }
  std::weak_ptr<ScriptRunner> weak = weak_from_this();
  m_timer = runloop::Timer::scheduled_seconds(kPollSeconds, runloop::Repeat::kOnce,
                                              [weak, step, taps](runloop::Timer&) {
                                                auto self = weak.lock();
                                                if (!self || self->m_finished) return;
                                                self->m_timer.reset();
                                                self->look_after_tap(step, taps);
                                              });
}

void ScriptRunner::open_url(const std::string& url, std::function<void()> done) {
  // As a tapped notification reaches the application: it arrives while the
  // application is not active, which then comes to the front.
  if (url.rfind("velmorin:", 0) == 0) {
    // A link of the application's own scheme, as another application opens it.
    const bool handled = pf::Application::shared().handle_incoming_url(url);
    dispatch::main_queue()->async([done = std::move(done)] { done(); });
    // An unhandled link does not fail the step. `done` is still waiting on the queue, so this line
    // comes out ahead of the step's result.
    if (!handled) say("script: nothing handles " + url);
    return;
  }
  pf::Dictionary payload;
  if (url.rfind("push:", 0) == 0) {
    const std::string id = url.substr(5);
    // Fewer than 18 digits fit a 64-bit integer, so stoll cannot overflow; other ids go as
    // strings. push:42 gives the number 42, push:a42 a string. An empty id would count as digits
    // and make stoll throw, but valid_url refuses it in the script.
    const bool digits = id.find_first_not_of("0123456789") == std::string::npos && id.size() < 18;
    payload["aps"] = pf::Dictionary{};
    payload["customdata"] =
        pf::Dictionary{{"msgID", digits ? pf::Value(std::stoll(id)) : pf::Value(id)}};
  } else {
    const std::string rest = url.substr(5);
    // Splits at the first slash: live:77/Evening/2 gives the id 77 and the name Evening/2. Without
    // a slash the whole rest is the id and the name is empty.
    const size_t slash = rest.find('/');
    payload["LivePush"] = pf::Value(1);
    payload["liveID"] = pf::Value(rest.substr(0, slash));
    payload["liveName"] =
        pf::Value(slash == std::string::npos ? std::string() : rest.substr(slash + 1));
  }
  auto& app = pf::Application::shared();
  const bool was_active = app.state() == pf::ApplicationState::kActive;
  if (was_active) app.enter_background();
  app.receive_remote_notification(std::move(payload)); // delivered on the main queue
  // Queued behind the notification, so the application gets it in the background and comes forward
  // afterwards.
  dispatch::main_queue()->async([was_active, done = std::move(done)] {
    if (was_active) pf::Application::shared().enter_foreground();
    done();
  });
}

// One function per kind of step: each starts its step, which ends (now or
// on a later pass) with step_done.
struct StepActions {
  using Action = void (*)(ScriptRunner&, const Step&);

  // run_step looks kinds up with at(), which throws for a kind without an entry, so a new StepKind
  // has to be added here.
  static const std::map<StepKind, Action>& table() {
    static const std::map<StepKind, Action> actions = {
        {StepKind::kWait, &wait},
        {StepKind::kWaitGone, &wait_gone},
        {StepKind::kWaitLog, &wait_log},
        {StepKind::kWaitChanged, &wait_changed},
        {StepKind::kWaitPictures, &wait_pictures},
        {StepKind::kWaitStill, &wait_still},
        {StepKind::kExpect, &expect},
        {StepKind::kAudioMark, &audio_mark},
        {StepKind::kExpectAudio, &expect_audio},
        {StepKind::kExpectLevel, &expect_level},
        {StepKind::kExpectNot, &expect_not},
        {StepKind::kTapText, &tap_text},
        {StepKind::kTapUntil, &tap_until},
        {StepKind::kTapPoint, &tap_point},
        {StepKind::kSwipe, &swipe},
        {StepKind::kScroll, &scroll},
        {StepKind::kType, &type},
        {StepKind::kReturn, &press_return},
        {StepKind::kRemote, &remote},
        {StepKind::kNetwork, &network},
        {StepKind::kCamera, &camera},
        {StepKind::kBack, &back},
        {StepKind::kOpen, &open},
        {StepKind::kPng, &png},
        {StepKind::kDump, &dump},
        {StepKind::kSleep, &sleep},
        {StepKind::kBackground, &background},
        {StepKind::kForeground, &foreground},
        {StepKind::kQuit, &quit},
    };
    return actions;
  }

  // Ends the step as passed, if the runner is still there.
  static std::function<void()> step_ok(ScriptRunner& runner) {
    return [weak = runner.weak_from_this()] {
      if (auto self = weak.lock()) self->step_done(true);
    };
  }

  static void wait(ScriptRunner& runner, const Step& step) { runner.poll_wait(step); }

  static void wait_gone(ScriptRunner& runner, const Step& step) {
    // Passes at once when the text was not there to begin with.
    runner.poll_until(
        step, [text = step.text] { return !Screen::find(text); },
        [text = step.text] { return "\"" + text + "\" is still on screen"; });
  }

  static void wait_log(ScriptRunner& runner, const Step& step) {
    // Lines logged before this step count too, if they came after the last match: the cursor, not
    // the start of the step, marks where the search begins.
    runner.poll_until(
        step,
        // Asked more than once a poll: the line taken stays found.
        [log = runner.m_log, text = step.text, found = std::make_shared<bool>(false)] {
          // take moves the cursor past the line it finds, so a second call would miss it. The flag
          // is shared because poll_until copies the condition, and the copies have to agree.
          if (!*found) *found = log && log->take(text);
          return *found;
        },
        [text = step.text] { return "no line with \"" + text + "\" was logged"; });
  }

  static void wait_changed(ScriptRunner& runner, const Step& step) {
    // The first picture of the view seen is the one a change is measured
    // against; the view may still be coming when the step begins.
    auto first = std::make_shared<std::optional<ui::Image>>();
    // Both lambdas hold `first`: the condition fills it, and the message tells from it whether the
    // view was seen at all. As the first look at the view just stores a picture, the step needs at
    // least two looks to pass.
    runner.poll_until(
        step,
        [text = step.text, first] {
          auto view = Screen::find(text);
          if (!view) return false;
          const ui::Rect r = Screen::visible_rect(*view);
          if (r.size.width <= 0 || r.size.height <= 0) return false;
          // Cut out of the rendered screen at the view's present place, so something drawn over
          // the view counts as a change as well.
          ui::Image now = Screen::render().cropped(r);
          if (!*first) {
            *first = std::move(now);
            return false;
          }
          return now != **first;
        },
        [text = step.text, first] {
          return "\"" + text + "\" " + (*first ? "did not change" : "is not on screen");
        });
  }

  static void wait_pictures(ScriptRunner& runner, const Step& step) {
    runner.poll_until(
        step, [] { return ui::ImageDownloader::shared().loadingCount() == 0; },
        [] {
          return std::to_string(ui::ImageDownloader::shared().loadingCount()) +
                 " pictures are still loading";
        });
  }

  static void wait_still(ScriptRunner& runner, const Step& step) {
    runner.poll_until(
        step, [] { return !animating_view(); },
        [] {
          const auto view = animating_view();
          return (view ? view->class_name() : std::string("a view")) + " is still animating";
        });
  }

  static void expect(ScriptRunner& runner, const Step& step) {
    if (Screen::find(step.text))
      runner.step_done(true);
    else
      runner.step_done(false, "\"" + step.text + "\" is not on screen");
  }

  static void audio_mark(ScriptRunner& runner, const Step&) {
    media::AudioOutput::shared().take_meter();
    runner.step_done(true);
  }

  static void expect_audio(ScriptRunner& runner, const Step& step) {
    // This also restarts the meter, so a second expect-audio right after the first judges just the
    // samples since.
    const media::AudioOutput::Meter m = media::AudioOutput::shared().take_meter();
    char figures[128];
    std::snprintf(figures, sizeof figures, "%llu samples, peak %.5f, rms %.5f, volume %.3f",
                  static_cast<unsigned long long>(m.samples), double(m.peak), m.rms(),
                  double(media::AudioOutput::shared().volume()));
    PlatformLog::write(std::string("script: sound output: ") + figures);
    // Having no samples fails both sound and silence, since silence here means a stream that runs
    // unheard. Between the two thresholds both fail as well: a peak of 0.005 is below 0.01 but not
    // below 0.0001.
    if (step.text == "none")
      // Nothing playing: no samples at all (a muted stream still sends them).
      m.samples == 0 ? runner.step_done(true)
                     : runner.step_done(false, std::string("samples reached the sound output (") +
                                                   figures + ")");
    else if (m.samples == 0)
      runner.step_done(false, "no samples reached the sound output");
    else if (step.text == "sound" && m.peak < 0.01f)
      runner.step_done(false, std::string("the sound output was not audible (") + figures + ")");
    else if (step.text == "silence" && m.peak >= 0.0001f)
      runner.step_done(false, std::string("the sound output was not silent (") + figures + ")");
    else
      runner.step_done(true);
  }

  static void expect_level(ScriptRunner& runner, const Step& step) {
    const bool volume = step.text.rfind("volume", 0) == 0;
    const bool above = step.text.find("above") != std::string::npos;
    const double level =
        volume ? media::AudioOutput::shared().volume() : ui::MainScreen::main().brightness();
    // Strict both ways: a level equal to the number fails above and below alike.
    if (above ? level > step.seconds : level < step.seconds)
      runner.step_done(true);
    else
      runner.step_done(false, step.text + " " + std::to_string(step.seconds) +
                                  " does not hold: it is " + std::to_string(level));
  }

  static void expect_not(ScriptRunner& runner, const Step& step) {
    if (auto v = Screen::find(step.text))
      runner.step_done(false, "\"" + step.text + "\" is on screen (" + v->class_name() + ")");
    else
      runner.step_done(true);
  }

  static void tap_text(ScriptRunner& runner, const Step& step) {
    auto view = Screen::find(step.text);
    if (!view) {
      runner.step_done(false, "\"" + step.text + "\" is not on screen");
      return;
    }
    const ui::Rect r = Screen::visible_rect(*view);
    // The middle of the part that can be seen, so a view half scrolled away can still be hit. A
    // visible part at 20,100 of 80 by 40 is tapped at 60,120.
    const ui::Point p{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    auto hit = Touches::shared().tap(p);
    // The step passes whatever the tap lands on; the printed name shows when that was another
    // view.
    runner.step_done(true, "at " + two_places(p.x) + "," + two_places(p.y) +
                               (hit ? " on " + hit_name(*hit) : ""));
  }

  static void tap_until(ScriptRunner& runner, const Step& step) {
    // Always a tap first, even with TEXT on screen: a control shown for a
    // while may hide itself any moment; hidden and shown again, or shown,
    // it has its whole time ahead.
    runner.tap_until(step, 0);
  }

  static void tap_point(ScriptRunner& runner, const Step& step) {
    auto hit = Touches::shared().tap(step.from);
    if (!hit)
      runner.step_done(false, "no window there");
    else
      runner.step_done(true, "on " + hit_name(*hit));
  }

  static void swipe(ScriptRunner& runner, const Step& step) {
    if (!Screen::window_at(step.from)) {
      runner.step_done(false, "no window there");
      return;
    }
    Touches::shared().swipe(step.from, step.to, ScriptRunner::kSwipeSeconds, step_ok(runner));
  }

  static void scroll(ScriptRunner& runner, const Step& step) {
    ui::Point from, to;
    scroll_path(step.direction == ScrollDirection::kDown, &from, &to);
    Touches::shared().swipe(from, to, ScriptRunner::kSwipeSeconds * 2, step_ok(runner));
  }

  static void type(ScriptRunner& runner, const Step& step) {
    // Taken once, before the loop: the whole text goes into this field even if focus moves while
    // typing.
    auto field = ui::TextField::focused();
    if (!field) {
      runner.step_done(false, "no text field is focused (tap one first)");
      return;
    }
    // A key at a time, as a keyboard types: each character is one edit.
    for (size_t i = 0; i < step.text.size();) {
      size_t n = 1;
      // In UTF-8, bytes of the form 10xxxxxx continue a character, so they are gathered with the
      // byte before them: é is two bytes and goes in as one edit, 首 is three. Split up, they would
      // not be valid text.
      while (i + n < step.text.size() &&
             (static_cast<unsigned char>(step.text[i + n]) & 0xC0) == 0x80)
        ++n;
      field->insert_text(step.text.substr(i, n));
      i += n;
    }
    runner.step_done(true);
  }

  static void press_return(ScriptRunner& runner, const Step&) {
    auto field = ui::TextField::focused();
    if (!field) {
      runner.step_done(false, "no text field is focused (tap one first)");
      return;
    }
    field->press_return();
    runner.step_done(true);
  }

  static void remote(ScriptRunner& runner, const Step& step) {
    platform::RemoteControlEvent event{};
    // parse_remote accepted this word with the same parser, so the result is not checked a second
    // time.
    platform::RemoteControl::parse(step.text, event);
    if (!platform::RemoteControl::shared().send(event)) {
      runner.step_done(false, "no screen receives remote-control events");
      return;
    }
    runner.step_done(true);
  }

  static void network(ScriptRunner& runner, const Step& step) {
    using platform::foundation::ConnectionKind;
    // An empty value stands for the machine's own network; machine is the one word the parser lets
    // through that ends up there.
    const std::optional<ConnectionKind> kind =
        step.text == "wifi"       ? std::optional(ConnectionKind::kWifi)
        : step.text == "wired"    ? std::optional(ConnectionKind::kWired)
        : step.text == "cellular" ? std::optional(ConnectionKind::kCellular)
        : step.text == "none"     ? std::optional(ConnectionKind::kNone)
                                  : std::nullopt;
    platform::foundation::Reachability::shared().set_forced_kind(kind);
    runner.step_done(true);
  }

  static void camera(ScriptRunner& runner, const Step& step) {
    auto& camera = platform::camera::CaptureDevice::default_video_device();
    if (step.text == "none") {
      camera.show_nothing();
    } else if (!camera.show_picture(step.text)) {
      runner.step_done(false,
                       "the camera cannot show \"" + step.text + "\" (not a PNG or JPEG file)");
      return;
    }
    runner.step_done(true);
  }

  static void back(ScriptRunner& runner, const Step&) {
    auto button = Screen::find_back();
    if (!button) {
      runner.step_done(false, "no back button on screen");
      return;
    }
    const ui::Rect r = Screen::visible_rect(*button);
    Touches::shared().tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
    runner.step_done(true);
  }

  static void open(ScriptRunner& runner, const Step& step) {
    runner.open_url(step.text, step_ok(runner));
  }

  static void png(ScriptRunner& runner, const Step& step) {
    std::string error;
    if (Screen::render().save_png(step.text, &error))
      runner.step_done(true);
    else
      runner.step_done(false, "cannot write " + step.text + ": " + error);
  }

  static void dump(ScriptRunner& runner, const Step& step) {
    const std::string tree = Screen::dump();
    std::string error;
    if (step.text.empty()) {
      runner.say("--- screen ---\n" + tree + "--- end ---");
      runner.step_done(true);
    } else if (write_text(step.text, tree, &error)) {
      runner.step_done(true);
    } else {
      runner.step_done(false, "cannot write " + step.text + ": " + error);
    }
  }

  static void sleep(ScriptRunner& runner, const Step& step) {
    // Kept in m_timer so that finish can cancel it. It is cleared before step_done, or the next
    // waiting step would take itself for already polling.
    runner.m_timer = runloop::Timer::scheduled_seconds(
        step.seconds, runloop::Repeat::kOnce, [weak = runner.weak_from_this()](runloop::Timer&) {
          if (auto self = weak.lock()) {
            self->m_timer.reset();
            self->step_done(true);
          }
        });
  }

  static void background(ScriptRunner& runner, const Step&) {
    pf::Application::shared().enter_background();
    runner.step_done(true);
  }

  static void foreground(ScriptRunner& runner, const Step&) {
    pf::Application::shared().enter_foreground();
    runner.step_done(true);
  }

  static void quit(ScriptRunner& runner, const Step&) { runner.step_done(true); }
};

void ScriptRunner::run_step() {
  if (m_finished) return;
  if (m_index >= m_options.steps.size()) {
    say("script: done");
    finish(0, false);
    return;
  }
  const Step& step = m_options.steps[m_index];
  m_step_start = Clock::current()->now();
  // The function may call step_done before it returns, which moves m_index on, so nothing here
  // uses `step` after the call.
  StepActions::table().at(step.kind)(*this, step);
}

} // namespace platform::device
