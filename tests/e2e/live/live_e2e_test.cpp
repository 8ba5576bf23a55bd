// The live road through real processes: vmtestbed's live origin publishes one
// channel in real time (2 s segments, a window of 6 that deletes what leaves
// it), vmkerneld runs as a child process, and a live task added with
// `vmkctl add-live` must find the origin through the live locator, follow its
// playlist, fetch the segments, store them as chunks and serve the local
// playlist and the chunks on its web server, all by itself. Every wait polls
// the real processes with a generous deadline; the few time bounds asserted
// are the ones a viewer sees (the stream goes on within 10 s of a fault).

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/support/VmLivePlaylist.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "tests/e2e/E2eReads.h"
#include "tests/e2e/tasks/TaskKernel.h"

namespace live_e2e_test {

namespace fs = std::filesystem;
using Poco::JSON::Array;
using Poco::JSON::Object;
using vm_e2e::parse_object;
using vm_e2e::read_file;
using vmtask_e2e::TaskKernel;
using Clock = std::chrono::steady_clock;

const std::string kHash = "1a7e0c4a5e00000000000000000000000000c0de";
constexpr auto kStartDeadline = std::chrono::seconds(90);
// What a viewer tolerates after a vanished segment or a stalled origin.
constexpr auto kResumeBound = std::chrono::seconds(10);
// How long a live media server whose link ended with an error status waits
// among the candidates before it is connected again.
constexpr auto kLiveServerRetryWait = std::chrono::seconds(30);

using VM::listed_chunks;

class LiveE2E : public ::testing::Test {
protected:
  void SetUp() override {
    VM::VmTestbedOptions options;
    options.config_json = "{\"live_origin\": {\"hash\": \"" + kHash + "\", \"segment_seconds\": 2, \"window\": 6" +
                          origin_options() + "}}";
    m_testbed = std::make_unique<VM::VmTestbed>(options);
    fs::create_directories(home());
    fs::create_directories(save_dir());
  }
  void TearDown() override {
    if (m_kernel) {
      EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    }
  }

  // More keys of the origin's configuration (", \"key\": value").
  virtual std::string origin_options() const { return {}; }

  fs::path home() const { return m_dir.path() / "home"; }
  fs::path save_dir() const { return m_dir.path() / "save"; }

  // A kernel in `kernel_home` (a folder of its own for each kernel a test
  // starts; home() when none) with the channel's live task.
  void start_live_task(const fs::path& kernel_home = {}) {
    if (!kernel_home.empty()) fs::create_directories(kernel_home);
    m_kernel = std::make_unique<TaskKernel>(kernel_home.empty() ? home() : kernel_home,
                                            m_testbed->settings_path());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
    Object::Ptr reply = vmkctl({"add-live", "vmp://" + kHash + "|vt=2|mn=news", save_dir().string() + "/"});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->getObject("m_add_task_resp")->getValue<int>("err_code"), 0);
  }

  // Waits until the local playlist names a chunk; on failure the kernel's
  // and the media server's view go into the message.
  void expect_playlist() {
    ASSERT_TRUE(wait_for([this] { return !listed_chunks(local_playlist()).empty(); }, kStartDeadline))
        << m_kernel->output() << "\nmedia server log:\n"
        << m_testbed->read_received("media").substr(0, 4000) << "\ntask: " << task_info_text();
  }
  std::string task_info_text() {
    const VM::CommandResult r = VM::run_command(
        {vmtask_e2e::kVmkctl, "--json", "--port", std::to_string(m_kernel->ui_port()), "query-info", kHash});
    return r.out;
  }

  Object::Ptr vmkctl(std::vector<std::string> args) {
    args.insert(args.begin(), {vmtask_e2e::kVmkctl, "--json", "--port", std::to_string(m_kernel->ui_port())});
    const VM::CommandResult r = VM::run_command(args);
    return r.exit_code == 0 ? parse_object(r.out) : nullptr;
  }

  // The live task's error code in the task information (-1 when the kernel
  // does not list the task).
  int task_error() {
    Object::Ptr reply = vmkctl({"query-info", kHash});
    Array::Ptr records = reply && reply->has("records") ? reply->getArray("records") : nullptr;
    return records && records->size() == 1 ? records->getObject(0)->getValue<int>("errorCode") : -1;
  }
  // How the media server writes the channel's playlist ("service", "plain",
  // "fmp4").
  void set_playlist_form(const std::string& form) {
    ASSERT_EQ(
        m_testbed->control("POST", "/control/live_playlist", "{\"form\": \"" + form + "\"}").status,
        200);
  }

  // The task is still listed by the kernel.
  bool task_alive() {
    Object::Ptr reply = vmkctl({"query-info", kHash});
    return reply && reply->has("records") && reply->getArray("records")->size() == 1;
  }

  std::string web(const std::string& path, int seconds = 25) {
    const std::string url = "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + path;
    return VM::run_command({"curl", "-s", "-f", "-m", std::to_string(seconds), url}).out;
  }
  std::string local_playlist() { return web("/livestream/" + kHash + ".m3u8"); }
  std::string local_chunk(uint32_t seq, int seconds = 10) {
    return web("/live/" + kHash + "?seq=" + std::to_string(seq), seconds);
  }

  Object::Ptr origin(const std::string& method, const std::string& path, const std::string& body = "{}") {
    const std::string url = "http://127.0.0.1:" + std::to_string(m_testbed->port("live_origin")) + path;
    std::vector<std::string> args = {"curl", "-s", "-m", "10", "-X", method, url};
    if (method == "POST") args.insert(args.end(), {"-H", "Content-Type: application/json", "-d", body});
    return parse_object(VM::run_command(args).out);
  }
  // The origin's record of segment `seq` (null when it has none).
  Object::Ptr origin_segment(uint32_t seq) {
    Object::Ptr state = origin("GET", "/state");
    if (!state) return nullptr;
    Array::Ptr segments = state->getArray("segments");
    for (size_t i = 0; i < segments->size(); ++i) {
      Object::Ptr s = segments->getObject(static_cast<unsigned>(i));
      if (s->getValue<uint32_t>("seq") == seq) return s;
    }
    return nullptr;
  }
  uint32_t origin_last() {
    Object::Ptr state = origin("GET", "/state");
    return state && !state->isNull("last") ? state->getValue<uint32_t>("last") : 0;
  }
  std::string origin_bytes(uint32_t seq) {
    Object::Ptr s = origin_segment(seq);
    return s ? read_file(s->getValue<std::string>("source")) : std::string();
  }
  // The kernel serves `count` chunks from `first` on, each exactly the
  // origin's segment (waiting up to a minute a chunk).
  void expect_chunks_equal_origin(uint32_t first, uint32_t count) {
    for (uint32_t seq = first; seq < first + count; ++seq) {
      std::string served;
      std::string expected;
      ASSERT_TRUE(wait_for(
          [&] {
            served = local_chunk(seq);
            expected = origin_bytes(seq);
            return !served.empty() && served.size() == expected.size();
          },
          std::chrono::seconds(60)))
          << "chunk " << seq << ": " << served.size() << " bytes served, origin " << expected.size();
      EXPECT_TRUE(served == expected) << "chunk " << seq << " differs from the origin's segment";
    }
  }

  // A player of the local playlist: it reads the playlist, then each chunk
  // it names after the last one played, in order and whole, as a player
  // does; every chunk is compared with the origin's segment.
  struct Player {
    std::vector<uint32_t> played;  // in the order played
    std::vector<uint32_t> missed;  // listed, but not served in time
    std::vector<uint32_t> wrong;   // served with other bytes than the origin's
    uint32_t last = 0;
    std::string text() const {
      std::string out = "played:";
      for (uint32_t seq : played) out += " " + std::to_string(seq);
      out += "; missed:";
      for (uint32_t seq : missed) out += " " + std::to_string(seq);
      out += "; wrong:";
      for (uint32_t seq : wrong) out += " " + std::to_string(seq);
      return out + "\n";
    }
  };
  // Plays until `done` holds (checked after each chunk) or the deadline.
  void play(Player& player, const std::function<bool()>& done, std::chrono::steady_clock::duration deadline) {
    const auto give_up = Clock::now() + deadline;
    while (Clock::now() < give_up) {
      for (uint32_t seq : listed_chunks(local_playlist())) {
        if (seq <= player.last) continue;
        player.last = seq;
        const std::string bytes = local_chunk(seq, 15);
        if (bytes.empty()) {
          player.missed.push_back(seq);
          continue;
        }
        player.played.push_back(seq);
        if (bytes != origin_bytes(seq)) player.wrong.push_back(seq);
        if (done()) return;
      }
    }
  }

  bool wait_for(const std::function<bool()>& done, std::chrono::steady_clock::duration deadline) {
    return VM::poll_process(done, deadline);
  }

  // Polls the chunks after `after` until one of them is served whole and
  // byte-equal to the origin's segment; its number, or 0 at the deadline.
  uint32_t first_served_after(uint32_t after, std::chrono::steady_clock::duration deadline) {
    uint32_t served = 0;
    wait_for(
        [&] {
          const uint32_t last = origin_last();
          for (uint32_t seq = after + 1; seq <= last; ++seq) {
            const std::string bytes = local_chunk(seq, 2);
            if (!bytes.empty() && bytes == origin_bytes(seq)) {
              served = seq;
              return true;
            }
          }
          return false;
        },
        deadline);
    return served;
  }

  VM::VmTempDir m_dir{"vmlive."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
  std::unique_ptr<TaskKernel> m_kernel;
};

TEST_F(LiveE2E, TheLocalPlaylistPlaysForTwentySecondsWithAdvancingTimestamps) {
  start_live_task();
  ASSERT_NO_FATAL_FAILURE(expect_playlist());
  EXPECT_NE(m_testbed->read_received("media").find("/query/v1/mp4/"), std::string::npos) << "the locator was asked";

  // The local playlist's segment URLs carry no file extension, so the HLS
  // demuxer is told not to insist on one (the movie player does the same).
  const std::string url = "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + "/livestream/" + kHash + ".m3u8";
  const VM::CommandResult probe = VM::run_command(
      {"timeout", "120", "ffprobe", "-v", "error", "-extension_picky", "0", "-rw_timeout", "30000000",
       "-read_intervals", "%+20", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0",
       url});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  std::vector<double> times;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
  ASSERT_GT(times.size(), 100u) << "frames read: " << times.size();
  EXPECT_GE(times.back() - times.front(), 15.0) << "the stream's time advanced by " << times.back() - times.front();
  EXPECT_TRUE(task_alive());
}

TEST_F(LiveE2E, ServedChunksAreByteEqualToTheOriginsSegments) {
  start_live_task();
  ASSERT_NO_FATAL_FAILURE(expect_playlist());
  const std::vector<uint32_t> listed = listed_chunks(local_playlist());
  ASSERT_FALSE(listed.empty());
  // The listed chunk and the two after it: the chunk index follows the
  // channel, and each chunk's bytes are exactly the origin's segment.
  ASSERT_NO_FATAL_FAILURE(expect_chunks_equal_origin(listed.front(), 3));
  const std::string head = web("/live/" + kHash + "?seq=" + std::to_string(listed.front()));
  EXPECT_EQ(head.compare(0, 1, "\x47"), 0) << "a chunk is MPEG-TS (sync byte 0x47)";
}

TEST_F(LiveE2E, AVanishedSegmentDoesNotEndTheStream) {
  start_live_task();
  ASSERT_NO_FATAL_FAILURE(expect_playlist());
  ASSERT_NE(first_served_after(origin_last() - 1, std::chrono::seconds(60)), 0u) << "the stream runs";

  // The next segment is listed by the origin but never readable (404).
  ASSERT_TRUE(origin("POST", "/vanish", "{\"count\": 1}"));
  uint32_t vanished = 0;
  ASSERT_TRUE(wait_for(
      [&] {
        Object::Ptr state = origin("GET", "/state");
        Array::Ptr segments = state ? state->getArray("segments") : nullptr;
        for (size_t i = 0; segments && i < segments->size(); ++i) {
          Object::Ptr s = segments->getObject(static_cast<unsigned>(i));
          if (s->getValue<bool>("vanished")) vanished = s->getValue<uint32_t>("seq");
        }
        return vanished != 0;
      },
      std::chrono::seconds(30)));
  // The segment after it is published 2 s later. The 404 ends the kernel's
  // link to the media server (error 30), which its pool connects again after
  // the live media server's retry wait; the kernel then serves a later chunk
  // within the bound of that wait.
  ASSERT_TRUE(wait_for([&] { return origin_last() > vanished; }, std::chrono::seconds(30)));
  const uint32_t resumed =
      first_served_after(vanished, std::chrono::seconds(2) + kLiveServerRetryWait + kResumeBound);
  EXPECT_NE(resumed, 0u) << "no chunk after the vanished one " << vanished << " was served in time\n"
                         << m_kernel->output();
  EXPECT_TRUE(task_alive());
  EXPECT_NE(m_testbed->read_received("media").find("ch_"), std::string::npos);
}

TEST_F(LiveE2E, AFiveSecondOriginStallDoesNotEndTheStream) {
  start_live_task();
  ASSERT_NO_FATAL_FAILURE(expect_playlist());
  ASSERT_NE(first_served_after(origin_last() - 1, std::chrono::seconds(60)), 0u) << "the stream runs";

  // For 5 s the origin publishes nothing and its server holds every answer.
  const uint32_t before = origin_last();
  m_testbed->set_fault({"/livestream/", VM::FaultKind::kDelay, 5000, "media_server"});
  ASSERT_TRUE(origin("POST", "/stall", "{\"seconds\": 5}"));
  ASSERT_TRUE(wait_for([&] { return origin_last() > before; }, std::chrono::seconds(30)));
  m_testbed->clear_faults();
  // A segment that left the origin's window while its answer was held
  // answers 404, which ends the kernel's link to the media server (error
  // 30); the pool connects it again after the live retry wait.
  const uint32_t resumed = first_served_after(before, kLiveServerRetryWait + kResumeBound);
  EXPECT_NE(resumed, 0u) << "no chunk after the stall was served within the bound\n" << m_kernel->output();
  EXPECT_TRUE(task_alive());
  EXPECT_FALSE(listed_chunks(local_playlist()).empty());
}

// The origin's numbers jump by 100 while a player plays the channel (the
// segments listed before the jump stay listed): the kernel fetches every
// segment the origin listed at one of its playlist reads, before the jump and
// after it, and the player goes on across the jump without a hole. The player
// reads the local playlist and then each chunk it names, in order, as a
// player does; a reader asking for the newest chunk instead moves the task's
// read position there, and the kernel rightly stops fetching what lies
// behind it. A segment that left the origin's list between two reads was
// never seen by the kernel, so it is not expected.
TEST_F(LiveE2E, AJumpInTheOriginsNumbersKeepsEveryListedSegment) {
  start_live_task();
  Player player;
  play(player, [&] { return player.played.size() >= 3; }, kStartDeadline);
  ASSERT_GE(player.played.size(), 3u) << player.text() << m_kernel->output() << "\ntask: " << task_info_text();
  const uint32_t before = origin_last();
  ASSERT_TRUE(origin("POST", "/jump", "{\"count\": 100}"));
  // Two chunks past the jump, within what a viewer tolerates after the
  // first of them is published.
  play(player, [&] { return player.played.back() > before + 101; }, std::chrono::seconds(30) + kResumeBound);

  Object::Ptr state = origin("GET", "/state");
  ASSERT_TRUE(state);
  Array::Ptr segments = state->getArray("segments");
  const size_t window = 6;
  // The jump: the first record whose number is more than one above the one
  // before it.
  size_t jump = 0;
  for (size_t i = 1; i < segments->size() && jump == 0; ++i)
    if (segments->getObject(static_cast<unsigned>(i))->getValue<uint32_t>("seq") >
        segments->getObject(static_cast<unsigned>(i - 1))->getValue<uint32_t>("seq") + 1)
      jump = i;
  ASSERT_NE(jump, 0u) << "the origin never jumped";
  const uint32_t first_after = segments->getObject(static_cast<unsigned>(jump))->getValue<uint32_t>("seq");
  const uint32_t last_before = segments->getObject(static_cast<unsigned>(jump - 1))->getValue<uint32_t>("seq");
  EXPECT_TRUE(player.wrong.empty()) << "chunks that differ from the origin's segments\n" << player.text();
  // A chunk listed before the first one played can be gone from the origin
  // by the time the kernel asks for it: its 404 ends the link to the media
  // server, which the pool connects again after the live retry wait. Once
  // the channel plays, nothing listed is missed, across the jump too.
  std::vector<uint32_t> missed_while_playing;
  for (const uint32_t seq : player.missed)
    if (!player.played.empty() && seq > player.played.front()) missed_while_playing.push_back(seq);
  EXPECT_TRUE(missed_while_playing.empty()) << "chunks the local playlist listed and the kernel did not serve\n"
                                            << player.text();
  EXPECT_TRUE(std::count(player.played.begin(), player.played.end(), last_before) == 1 &&
              std::count(player.played.begin(), player.played.end(), first_after) == 1)
      << "the player did not play " << last_before << " and " << first_after << " across the jump\n"
      << player.text() << m_kernel->output();

  // The kernel's playlist reads (media server times in ms), and what the
  // origin listed at each: a segment is listed from its publication until
  // the one `window` records later is published.
  const std::string media = m_testbed->read_received("media");
  std::vector<double> reads;
  {
    std::istringstream lines(media);
    for (std::string line; std::getline(lines, line);)
      if (line.find("GET /livestream/" + kHash + ".m3u8") != std::string::npos)
        reads.push_back(std::atof(line.substr(0, line.find('\t')).c_str()) / 1000.0);
  }
  int checked = 0;
  for (size_t i = 0; i < segments->size(); ++i) {
    Object::Ptr s = segments->getObject(static_cast<unsigned>(i));
    const uint32_t seq = s->getValue<uint32_t>("seq");
    if (seq < player.played.front() || seq > first_after) continue;
    const double from = s->getValue<double>("published");
    const double until = i + window < segments->size()
                             ? segments->getObject(static_cast<unsigned>(i + window))->getValue<double>("published")
                             : 1e18;
    if (std::none_of(reads.begin(), reads.end(), [&](double t) { return t >= from && t < until; })) continue;
    EXPECT_NE(media.find("GET /livestream/" + kHash + "/" + s->getValue<std::string>("name")), std::string::npos)
        << "segment " << seq << " was listed at a read and never asked for (jump after " << last_before << ")\n"
        << player.text();
    ++checked;
  }
  EXPECT_GE(checked, 4);
  EXPECT_TRUE(task_alive());
}

// The video frames' presentation times (s) of the first `packets` video
// packets an HLS reader gets from `url`, in reading order.
std::vector<double> frame_times(const std::string& url, int packets) {
  const VM::CommandResult probe = VM::run_command(
      {"timeout", "150", "ffprobe", "-v", "error", "-extension_picky", "0", "-rw_timeout",
       "30000000", "-read_intervals", "%+#" + std::to_string(packets), "-select_streams", "v:0",
       "-show_entries", "packet=pts_time", "-of", "csv=p=0", url});
  std::vector<double> times;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
  return times;
}

// Frames missing from a reading: the frames that fit in the forward gaps
// of more than a second between consecutive times (a lost 2 s segment is
// one such gap of 50 frames at 25 per second). The times go back where the
// origin's cycle starts again or a reader replays a segment; a reader that
// sees the 33-bit clock go back may carry it on by a whole wrap (26.5 h):
// neither is a gap in the pictures.
int frames_missing(const std::vector<double>& times) {
  constexpr double kClockWrapSeconds = 8589934592.0 / 90000.0;
  int missing = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    const double gap = times[i] - times[i - 1];
    if (gap > 1.0 && gap < kClockWrapSeconds / 2) missing += static_cast<int>(gap * 25 + 0.5) - 1;
  }
  return missing;
}

// The origin's numbers jump by 100 while two readers of the channel read
// 1,000 frames each (40 s): one from the origin's playlist, one from the
// kernel's. The pictures run on across the jump, so neither may miss a
// frame: a segment the kernel loses at the jump is 50 frames short. Two
// jumps: the next segment's number alone (the segments listed before keep
// theirs), and the media sequence itself, every listed segment renumbered.
TEST_F(LiveE2E, AJumpInTheOriginsNumbersLosesNoFrameThroughTheKernel) {
  const std::string origin_url =
      "http://127.0.0.1:" + std::to_string(m_testbed->port("media_server")) + "/livestream/" +
      kHash + ".m3u8";
  int round = 0;
  for (const char* jump : {"{\"count\": 100}", "{\"count\": 100, \"renumber\": true}"}) {
    SCOPED_TRACE(jump);
    // Each jump is watched by a player that opens the channel on a kernel of
    // its own. The local playlist goes on from the last chunk it listed, so a
    // second reader of the same task would start where the first one stopped
    // seconds before; meanwhile the kernel, with six chunks ahead of the
    // reader, asks the media server for nothing more while the origin deletes
    // what leaves its window: frames lost to the pause between two readers,
    // not to the jump.
    if (m_kernel) EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    const uint32_t at_start = origin_last();
    start_live_task(m_dir.path() / ("jump" + std::to_string(round++)));
    ASSERT_NO_FATAL_FAILURE(expect_playlist());
    // The readers start once the kernel follows the channel: it has asked
    // for a segment published after it started, so it is done with the
    // older segments listed at its start. A reader that starts while the
    // kernel still works through those (most of them deleted before it asks
    // on a busy machine) is handed chunks the kernel reaches too late.
    ASSERT_TRUE(wait_for(
        [&] {
          const std::string media = m_testbed->read_received("media");
          const std::string asked = "GET /livestream/" + kHash + "/ch_";
          for (size_t at = media.find(asked); at != std::string::npos; at = media.find(asked, at + 1)) {
            const size_t end = media.find(".ts", at);
            const size_t seq = media.rfind('_', end);
            if (end != std::string::npos && seq != std::string::npos &&
                std::strtoul(media.c_str() + seq + 1, nullptr, 10) > at_start)
              return true;
          }
          return false;
        },
        kStartDeadline))
        << m_kernel->output();
    // ... and just after the kernel has read the origin's playlist again (it
    // does every 8 s), so that the player through the kernel starts at the
    // newest segment as the player of the origin does. Started from a list
    // up to 8 s old, it starts up to four segments behind; it cannot catch
    // up (its playlist names one new chunk a reload), and a player more than
    // six segments behind the origin's newest loses what the origin deletes
    // while the kernel, six chunks ahead of it, waits for it to read on.
    const auto playlist_reads = [&] {
      const std::string media = m_testbed->read_received("media");
      const std::string read = "GET /livestream/" + kHash + ".m3u8?";
      size_t count = 0;
      for (size_t at = media.find(read); at != std::string::npos; at = media.find(read, at + 1)) ++count;
      return count;
    };
    const size_t reads_before = playlist_reads();
    ASSERT_TRUE(wait_for([&] { return playlist_reads() > reads_before; }, std::chrono::seconds(30)))
        << m_kernel->output();
    const std::string kernel_url =
        "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + "/livestream/" + kHash + ".m3u8";
    auto through_kernel =
        std::async(std::launch::async, [&] { return frame_times(kernel_url, 1000); });
    auto from_origin =
        std::async(std::launch::async, [&] { return frame_times(origin_url, 1000); });
    // Both readers are well into the channel before the numbers jump.
    const uint32_t before = origin_last();
    ASSERT_TRUE(wait_for([&] { return origin_last() >= before + 5; }, std::chrono::seconds(30)));
    ASSERT_TRUE(origin("POST", "/jump", jump));
    const std::vector<double> kernel_times = through_kernel.get();
    const std::vector<double> origin_times = from_origin.get();
    std::printf(
        "%s: %zu frames read through the kernel, %d missing; %zu from the origin, %d missing\n",
        jump, kernel_times.size(), frames_missing(kernel_times), origin_times.size(),
        frames_missing(origin_times));
    ASSERT_EQ(origin_times.size(), 1000u);
    EXPECT_EQ(frames_missing(origin_times), 0);
    EXPECT_EQ(kernel_times.size(), 1000u);
    EXPECT_EQ(frames_missing(kernel_times), 0) << m_testbed->read_received("live_origin");
  }
  EXPECT_TRUE(task_alive());
}

// The live locator answers the channel's first three queries with 503 (the
// locator host busy as the viewer opens the channel): its query gives up
// after those three attempts, and the channel must still start once the
// locator answers again, not stay without a source for good.
TEST_F(LiveE2E, AChannelWhoseLocatorFailsAtFirstStartsOnceItAnswers) {
  VM::Fault busy{"/query/v1/mp4/", VM::FaultKind::kStatus, 503, "media_server"};
  busy.times = 3;
  m_testbed->set_fault(busy);
  start_live_task();
  ASSERT_NO_FATAL_FAILURE(expect_playlist());
  const std::string refused = m_testbed->read_received("faults");
  size_t queries = 0;
  for (size_t at = refused.find("/query/v1/mp4/"); at != std::string::npos;
       at = refused.find("/query/v1/mp4/", at + 1))
    ++queries;
  EXPECT_EQ(queries, 3u) << "the channel started without the locator's failures\n" << refused;
  EXPECT_TRUE(task_alive());
}

// A channel the kernel cannot serve (its playlist without the service's
// chunk tags, or of fragmented MP4 segments): the kernel asks for no segment
// of it, and the player's playlist request fails (404 after the local
// playlist's wait), on which the player ends the play with its load-failed
// notice. The task carries no error of its own for it.
TEST_F(LiveE2E, AChannelTheKernelCannotServeFailsThePlayersPlaylistRequest) {
  for (const char* form : {"plain", "fmp4"}) {
    SCOPED_TRACE(form);
    set_playlist_form(form);
    if (m_kernel) EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    start_live_task(m_dir.path() / form);
    ASSERT_TRUE(wait_for(
        [&] {
          return m_testbed->read_received("media").find("/livestream/" + kHash + ".m3u8") !=
                 std::string::npos;
        },
        kStartDeadline))
        << m_kernel->output();
    const std::string url =
        "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + "/livestream/" + kHash + ".m3u8";
    const VM::CommandResult asked =
        VM::run_command({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "40", url});
    EXPECT_EQ(asked.out, "404") << m_kernel->output();
    EXPECT_EQ(task_error(), 0) << task_info_text();
    EXPECT_EQ(m_testbed->read_received("media").find("/livestream/" + kHash + "/ch_"),
              std::string::npos)
        << "a segment of a refused channel was asked for";
  }
}

// The origin refuses the kernel at first (its playlist without the
// service's chunk tags) and then serves the channel as the service does:
// the channel plays once the readable playlist comes.
TEST_F(LiveE2E, AChannelRefusedThenServedAgainPlays) {
  set_playlist_form("plain");
  start_live_task();
  ASSERT_TRUE(wait_for(
      [&] {
        return m_testbed->read_received("media").find("/livestream/" + kHash + ".m3u8") !=
               std::string::npos;
      },
      kStartDeadline))
      << m_kernel->output();
  set_playlist_form("service");
  expect_playlist();
  EXPECT_EQ(task_error(), 0) << task_info_text() << "\n" << m_kernel->output();
  EXPECT_TRUE(task_alive());
}

// An origin that lists its segments as byte ranges of one growing file
// ("#EXT-X-BYTERANGE", as a single-file HLS muxer writes them) is refused as
// a channel of fragmented MP4 is: a chunk is a whole segment file, and a
// range served as one would be the wrong bytes. No part of the file is asked
// for, and the player's playlist request fails (404 after the local
// playlist's wait).
class LiveByteRangeE2E : public LiveE2E {
protected:
  std::string origin_options() const override { return ", \"byte_ranges\": true"; }
};

TEST_F(LiveByteRangeE2E, AByteRangeChannelIsRefused) {
  start_live_task();
  ASSERT_TRUE(wait_for(
      [&] {
        return m_testbed->read_received("media").find("/livestream/" + kHash + ".m3u8") != std::string::npos;
      },
      kStartDeadline))
      << m_kernel->output();
  const std::string url =
      "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + "/livestream/" + kHash + ".m3u8";
  const VM::CommandResult asked =
      VM::run_command({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "40", url});
  EXPECT_EQ(asked.out, "404") << m_kernel->output();
  EXPECT_EQ(task_error(), 0) << task_info_text();
  const std::string media = m_testbed->read_received("media");
  EXPECT_EQ(media.find("GET /livestream/" + kHash + "/index.ts"), std::string::npos) << media.substr(0, 2000);
}

} // namespace live_e2e_test
