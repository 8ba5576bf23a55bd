// Kernels watching one live channel feed each other. vmtestbed's live origin
// publishes the channel in real time; one kernel watches it first, then two
// more join. The trackers name the kernels to each other; each kernel's
// player stand-in (this test) reads the newest chunks from its web server.
// The joiners must get part of their chunks over their peer links (their
// own per-peer counters say how much each link brought), and every chunk
// they serve is byte-equal to the origin's segment.
//
// Waits poll the processes with a deadline and assume no speed. The link's
// pacing settings are lifted as in the other kernel-to-kernel tests, so a
// chunk moves between kernels in a fraction of its play time.

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/support/VmKernelSwarm.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTestbed.h"
#include "tests/e2e/E2eReads.h"

namespace live_peers_e2e_test {

using namespace std::chrono_literals;
using Poco::JSON::Array;
using Poco::JSON::Object;
using VM::VmKernelSwarm;
using vm_e2e::parse_object;
using vm_e2e::read_file;

const std::string kHash = "1a7e0c4a5e00000000000000000000000000fee2";

const std::vector<std::string> kFastLink = {
    "udpt_upload_floor=50000000",  "udpt_connection_start_rate=50000000", "udpt_announce_per_tick=16",
    "udpt_receive_buffers=16",     "peer_serves_per_step=16",            "peer_udpt_request_window=16",
    "peer_requests_per_step=16",   "task_dispatch_start_delay=0"};

class LivePeersE2E : public ::testing::Test {
protected:
  // Kernels on one host with no NAT between them; the peer trackers hear
  // them at once and time a silent one out quickly.
  static VM::VmTestbedOptions options() {
    VM::VmTestbedOptions o;
    o.config_json = R"({"live_origin": {"hash": ")" + kHash +
                    R"(", "segment_seconds": 2, "window": 6}, "nat_detector": {"mode": "open"},
                        "login_server": {"extra": 7}, "peer_tracker": {"timeout": 3, "interval": 1}})";
    return o;
  }

  size_t start_watcher() {
    const size_t k = m_swarm.add_kernel(kFastLink);
    int code = -1;
    m_swarm.vmkctl(k, {"set-globe", "1", "0"}, &code); // the application's "no upload cap"
    EXPECT_EQ(code, 0);
    Object::Ptr reply =
        m_swarm.vmkctl(k, {"add-live", "vmp://" + kHash + "|vt=2|mn=news", m_swarm.save_dir(k).string() + "/"});
    EXPECT_TRUE(reply && reply->getObject("m_add_task_resp")->getValue<int>("err_code") == 0);
    m_served.resize(m_swarm.size());
    return k;
  }

  // The origin's published segments now: seq -> source file.
  std::map<uint32_t, std::string> origin_segments() {
    const std::string url = "http://127.0.0.1:" + std::to_string(m_testbed.port("live_origin")) + "/state";
    Object::Ptr state = parse_object(VM::run_command({"curl", "-s", "-m", "5", url}).out);
    std::map<uint32_t, std::string> out;
    Array::Ptr segments = state ? state->getArray("segments") : nullptr;
    for (size_t i = 0; segments && i < segments->size(); ++i) {
      Object::Ptr s = segments->getObject(static_cast<unsigned>(i));
      if (!s->getValue<bool>("vanished")) out[s->getValue<uint32_t>("seq")] = s->getValue<std::string>("source");
    }
    return out;
  }

  // One round of every kernel's player: the three newest segments that the
  // kernel has not served yet are asked for; what comes whole is kept.
  void play_round() {
    const std::map<uint32_t, std::string> segments = origin_segments();
    for (size_t k = 0; k < m_swarm.size(); ++k) {
      int asked = 0;
      for (auto it = segments.rbegin(); it != segments.rend() && asked < 3; ++it, ++asked) {
        if (m_served[k].count(it->first) != 0) continue;
        const std::string url = "http://127.0.0.1:" + std::to_string(m_swarm.kernel(k).web_port()) + "/live/" +
                                kHash + "?seq=" + std::to_string(it->first);
        const std::string body = VM::run_command({"curl", "-s", "-f", "-m", "2", url}).out;
        const std::string expected = read_file(it->second);
        if (!body.empty() && body.size() == expected.size()) m_served[k][it->first] = body == expected;
      }
    }
  }

  // KiB that kernel k received over its links to other kernels (the media
  // server's row left out), from the kernel's per-peer counters.
  uint64_t kib_from_peers(size_t k) {
    Object::Ptr reply = m_swarm.vmkctl(k, {"query-peers", kHash});
    Array::Ptr rows = reply && reply->has("records") ? reply->getArray("records") : nullptr;
    uint64_t total = 0;
    for (size_t i = 0; rows && i < rows->size(); ++i) {
      Object::Ptr row = rows->getObject(static_cast<unsigned>(i));
      if (row->getValue<int>("port") != m_testbed.media_server_port())
        total += row->getValue<uint64_t>("downloadedBytes");
    }
    return total;
  }

  std::string diagnosis() {
    std::string out = "tracker.log:\n" + m_testbed.read_received("tracker").substr(0, 3000);
    for (size_t k = 0; k < m_swarm.size(); ++k) {
      out += "\nkernel " + std::to_string(k) + ": " + std::to_string(m_served[k].size()) + " chunks served, " +
             std::to_string(kib_from_peers(k)) + " KiB from peers; peers: ";
      Object::Ptr reply = m_swarm.vmkctl(k, {"query-peers", kHash});
      if (reply && reply->has("records")) {
        std::ostringstream rows;
        reply->getArray("records")->stringify(rows);
        out += rows.str();
      }
    }
    return out;
  }

  VM::VmTestbed m_testbed{options()};
  VmKernelSwarm m_swarm{m_testbed};
  std::vector<std::map<uint32_t, bool>> m_served; // per kernel: seq -> equal to the origin's bytes
};

TEST_F(LivePeersE2E, TwoKernelsJoiningAWatcherGetPartOfTheirChunksFromPeers) {
  const size_t first = start_watcher();
  ASSERT_TRUE(VmKernelSwarm::wait_until(
      [&] {
        play_round();
        return !m_served[first].empty();
      },
      90s))
      << "the first kernel serves no chunk\n"
      << m_swarm.kernel(first).output();

  const size_t second = start_watcher();
  const size_t third = start_watcher();
  const bool fed = VmKernelSwarm::wait_until(
      [&] {
        play_round();
        return kib_from_peers(second) > 0 && kib_from_peers(third) > 0 && m_served[second].size() >= 3 &&
               m_served[third].size() >= 3;
      },
      90s);
  EXPECT_TRUE(fed) << diagnosis();
  for (size_t k : {first, second, third}) {
    for (const auto& [seq, equal] : m_served[k])
      EXPECT_TRUE(equal) << "kernel " << k << " chunk " << seq << " differs from the origin's segment";
  }
}

} // namespace live_peers_e2e_test
