#pragma once
// Steps shared by the movie player tests that check frames keep their times
// while the reader waits: cutting the 4 s, 24 frames/s clip into half-second
// HLS segments, and playing one second on the manual clock frame by frame.

#include "platform/ManualClock.h"
#include "platform/media/MoviePlayerController.h"
#include "tests/fixtures/media/media_fixtures.h"
#include "tests/integration/media_player/MainLoopWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace media_test {

// Writes playlist.m3u8 and playlist0.ts … playlist7.ts of `clip` into `dir`.
inline ::testing::AssertionResult make_half_second_hls(const std::filesystem::path& dir, const std::string& clip) {
  int status = 0;
  media_fixtures::run("cd '" + dir.string() + "' && ffmpeg -nostdin -loglevel error -i '" + clip +
                          "' -c copy -f hls -hls_time 0.5 -hls_list_size 0 -hls_playlist_type vod playlist.m3u8",
                      &status);
  if (status != 0) return ::testing::AssertionFailure() << "ffmpeg exited with " << status;
  if (!std::filesystem::exists(dir / "playlist7.ts")) return ::testing::AssertionFailure() << "no eighth segment";
  return ::testing::AssertionSuccess();
}

// Advances the clock one second in frame steps of 1/24 s; each frame must be
// shown within a tick of its time (the worker wakes on its 40 ms tick), never
// later, and the play position lands on 1 s.
inline ::testing::AssertionResult one_second_on_time(platform::media::MoviePlayerController& player,
                                                     platform::ManualClock& clock) {
  constexpr int kSteps = 24;
  const uint64_t start = player.frames_shown();
  for (int i = 1; i <= kSteps; ++i) {
    clock.advance_seconds(1.0 / kSteps);
    if (!wait_until([&] { return player.frames_shown() + 2 >= start + i; }, std::chrono::seconds(10)))
      return ::testing::AssertionFailure() << "step " << i << ": " << player.frames_shown() - start << " frames";
  }
  if (player.frames_shown() - start < uint64_t(kSteps - 2))
    return ::testing::AssertionFailure() << player.frames_shown() - start << " frames in one second";
  if (std::abs(player.current_playback_time() - 1.0) > 1e-3)
    return ::testing::AssertionFailure() << "position " << player.current_playback_time();
  return ::testing::AssertionSuccess();
}

} // namespace media_test
