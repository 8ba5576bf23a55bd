#include "platform/media/PlaybackTimeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::media {
namespace playback_timeline_test {

TimePoint at(double s) { return TimePoint{} + seconds(s); }

// One step of a script: at time `t`, do `op` (with `arg`), then expect the
// position and load state.
struct Step {
  double t;
  std::string op; // "open", "play", "pause", "seek", "buffered", "complete", "tick"
  double arg;
  double position;
  int load;
  bool ended = false;
};

void run_script(const std::string& name, double duration, const std::vector<Step>& steps) {
  PlaybackTimeline timeline;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const TimePoint now = at(s.t);
    if (s.op == "open") timeline.open(duration, s.arg, now);
    if (s.op == "play") timeline.play(now);
    if (s.op == "pause") timeline.pause(now);
    if (s.op == "seek") timeline.seek(s.arg, now);
    if (s.op == "buffered") timeline.on_buffered(s.arg);
    if (s.op == "complete") timeline.on_complete(s.arg);
    const bool ended = timeline.update(now);
    SCOPED_TRACE(name + " step " + std::to_string(i) + " (" + s.op + ")");
    EXPECT_NEAR(timeline.position(now), s.position, 1e-9);
    EXPECT_EQ(timeline.load_state(), s.load);
    EXPECT_EQ(ended, s.ended);
  }
}

constexpr int kNone = kLoadStateUnknown;
constexpr int kOnly = kLoadStatePlayable;
constexpr int kReady = kLoadStatePlayable | kLoadStatePlaythroughOK;
constexpr int kStall = kLoadStatePlayable | kLoadStateStalled;

TEST(PlaybackTimeline, ScriptsOfPrepareBufferPlayStallSeekAndEnd) {
  // Prepare, read ahead, play, run until the data runs out, resume, end.
  run_script("stall and resume", 10.0,
             {{0.0, "tick", 0, 0.0, kNone},
              {0.0, "open", 0, 0.0, kOnly},
              {0.0, "buffered", 1.0, 0.0, kOnly},
              {0.0, "buffered", 2.5, 0.0, kReady},
              {1.0, "play", 0, 0.0, kReady},
              {2.0, "tick", 0, 1.0, kReady},
              {4.0, "tick", 0, 2.5, kStall},    // caught up with the data at 2.5
              {5.0, "buffered", 4.0, 2.5, kStall}, // 1.5 s ahead is not enough
              {6.0, "buffered", 4.5, 2.5, kReady}, // 2 s ahead: runs again from 6.0
              {7.0, "tick", 0, 3.5, kReady},
              {7.0, "complete", 10.0, 3.5, kReady},
              {13.5, "tick", 0, 10.0, kReady, true},
              {20.0, "tick", 0, 10.0, kReady, true}});
  // Playing before the data is opened waits; time before open does not count.
  run_script("play before open", 10.0,
             {{0.0, "play", 0, 0.0, kNone},
              {5.0, "open", 0, 0.0, kStall},
              {5.0, "buffered", 3.0, 0.0, kReady},
              {6.0, "tick", 0, 1.0, kReady}});
  // Pause freezes the position; a seek forgets what was read and, while
  // playing, stalls until data at the new position arrives.
  run_script("pause and seek", 10.0,
             {{0.0, "open", 1.0, 1.0, kOnly},
              {0.0, "complete", 10.0, 1.0, kReady},
              {0.0, "play", 0, 1.0, kReady},
              {2.0, "pause", 0, 3.0, kReady},
              {9.0, "tick", 0, 3.0, kReady},
              {9.0, "seek", 7.0, 7.0, kOnly},
              {9.0, "buffered", 9.5, 7.0, kReady},
              {9.0, "play", 0, 7.0, kReady},
              {10.0, "seek", 2.0, 2.0, kStall},
              {10.0, "buffered", 3.0, 2.0, kStall},
              {11.0, "complete", 10.0, 2.0, kReady},
              {12.0, "tick", 0, 3.0, kReady},
              {12.0, "seek", 99.0, 10.0, kStall}});
}

TEST(PlaybackTimeline, ShortMediaEndsWithoutTwoSecondsAhead) {
  // Everything read counts as enough, however little remains.
  run_script("one second", 1.0,
             {{0.0, "open", 0, 0.0, kOnly},
              {0.0, "complete", 1.0, 0.0, kReady},
              {0.0, "play", 0, 0.0, kReady},
              {0.5, "tick", 0, 0.5, kReady},
              {1.0, "tick", 0, 1.0, kReady, true}});
  // Stalled at the end of what was read, then the data completes there:
  // the end comes at once, not at a later tick.
  run_script("complete while stalled at the end", 4.0,
             {{0.0, "open", 0, 0.0, kOnly},
              {0.0, "buffered", 4.0, 0.0, kReady},
              {0.0, "play", 0, 0.0, kReady},
              {10.0, "tick", 0, 4.0, kStall},
              {10.0, "complete", 4.0, 4.0, kReady, true}});
}

} // namespace playback_timeline_test
} // namespace platform::media
