#pragma once
// What the end-to-end tests read out of a scripted session's results: its
// pictures (how much changed between two, and which frame of a film a
// full-screen picture shows, matched against frames ffmpeg decodes from the
// film itself) and the rows of the application's database in its home.
// Library vm_app_session_checks (it links the platform's pictures and SQLite,
// which the rest of the testbed support does without).

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "testbed/support/VmAppSession.h"

namespace platform::ui {
class Image;
}

namespace VM {

// Pixels that differ between two pictures inside the box (x, y, w, h),
// counting every third pixel of every third row; -1 when one cannot be read.
int changed_pixels(const std::filesystem::path& a, const std::filesystem::path& b, int x, int y, int w, int h);

// Films are compared small and grey: kFrameWidth x kFrameHeight, one byte a
// pixel, one frame every kFrameStep seconds.
constexpr int kFrameWidth = 64, kFrameHeight = 36;
constexpr double kFrameStep = 0.5;
using Frame = std::vector<unsigned char>;

// The frames of a video file (through ffmpeg), one every `step` seconds (0:
// every frame the file has); empty when it cannot be decoded.
std::vector<Frame> decode_frames(const std::filesystem::path& video, double step = kFrameStep);

// The 16:9 picture fitted into a full-screen shot, shrunk like the frames.
Frame shrink_full_screen(const platform::ui::Image& shot);

// The mean difference of two frames in their middle band (where the demo's
// films draw their clock), 0..255.
double band_difference(const Frame& a, const Frame& b);

// The rows of `sql` in the application's database under `home` (the first
// *.db.sqlite found), read-only; empty when there is none.
std::vector<std::vector<std::string>> query_app_database(const std::filesystem::path& home, const std::string& sql);

// The same rows, each as one "a|b|c" line.
std::vector<std::string> query_app_database_lines(const std::filesystem::path& home, const std::string& sql);

// The application's database under `home` (the first *.db.sqlite found);
// empty when there is none yet.
std::filesystem::path app_database(const std::filesystem::path& home);

// Runs `sql` (rows a test seeds) on the application's database under `home`;
// the error, or empty when it went through.
std::string exec_app_database(const std::filesystem::path& home, const std::string& sql);

// A local time as the application's database writes it ("%Y-%m-%d %H:%M:%S").
std::string app_database_time(std::time_t t);

// Success when the session exited 0 and no step of its script failed; the
// failure names the first failed line and carries the session's output.
testing::AssertionResult session_ok(const ProcessRun& run);

} // namespace VM
