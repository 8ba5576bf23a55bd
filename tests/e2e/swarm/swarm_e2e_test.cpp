// Kernels that find and feed each other. vmtestbed's trackers and peer
// trackers are the registries of who holds which film; the media servers do
// not have the films, so every byte a fresh kernel gets comes from another
// kernel, over reliable UDP (no kernel accepts incoming TCP peer links).
// Films are a few MB of pseudo-random bytes; every wait polls the processes
// with a deadline and assumes no speed. The transfer tests lift the link's
// pacing settings (kFastLink).

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/support/VmKernelSwarm.h"
#include "testbed/support/VmTestbed.h"

namespace {

using namespace std::chrono_literals;
using VM::SwarmFilm;
using VM::VmKernelSwarm;

constexpr auto kFetchDeadline = 120s;

// The kernel's defaults pace a reliable-UDP link far below what loopback
// carries (a new connection uploads 2500 B/s for its first 5 s, the total
// upload limit starts at 40000 B/s and grows 30 % per 5 s, one sub-piece is
// served and announced per step, the shared UDP port moves 55 datagrams per
// 20 ms reactor pass, a seed reads a piece from disk every 100 ms): the
// transfer tests lift them, as the peer-link benchmark does, so that a film
// moves in seconds.
const std::vector<std::string> kFastLink = {
    "udpt_upload_floor=50000000",  "udpt_connection_start_rate=50000000", "udpt_announce_per_tick=16",
    "udpt_receive_buffers=16",     "peer_serves_per_step=16",            "peer_udpt_request_window=16",
    "peer_requests_per_step=16",   "task_dispatch_start_delay=0",        "ondemand_far_ahead_rate=1000000000",
    "reactor_busy_pause_ms=1",     "udp_read_budget=1024",               "udp_write_budget=1024",
    "udpt_busy_pause_ms=2",        "file_thread_pause_ms=5",             "pool_inner_pause_ms=1",
    "pool_pause_ms=2"};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class SwarmE2E : public ::testing::Test {
protected:
  // Kernels on one host with no NAT between them: the detector answers the
  // address it sees. The login server gives a NAT value, so the peer
  // trackers hear the kernels at once (without one they wait 25 s), and
  // they time a silent login out after 3 s (heartbeats every second).
  static VM::VmTestbedOptions swarm_options() {
    VM::VmTestbedOptions options;
    options.config_json = R"({"nat_detector": {"mode": "open"}, "login_server": {"extra": 7},
                              "peer_tracker": {"timeout": 3, "interval": 1}})";
    return options;
  }
  VM::VmTestbed m_testbed{swarm_options()};
  VmKernelSwarm m_swarm{m_testbed};

  // The peer ids the trackers would answer for the film now.
  std::set<std::string> registered(const SwarmFilm& film) {
    const VM::ControlReply r = m_testbed.control("GET", "/control/swarm?hash=" + film.hash);
    std::set<std::string> ids;
    if (r.status != 200) return ids;
    Poco::JSON::Array::Ptr peers = Poco::JSON::Parser().parse(r.body).extract<Poco::JSON::Array::Ptr>();
    for (size_t i = 0; i < peers->size(); ++i) ids.insert(peers->getObject(static_cast<unsigned>(i))->getValue<std::string>("peer_id"));
    return ids;
  }

  std::string peer_id(size_t kernel) {
    Poco::JSON::Object::Ptr reply = m_swarm.vmkctl(kernel, {"get-peer-id"});
    if (!reply || !reply->has("m_get_peer_id_resp")) return {};
    return upper(reply->getObject("m_get_peer_id_resp")->getValue<std::string>("peer_id"));
  }

  // The kernel paces all its uploads with the global upload cap (31,744 B/s
  // at start); the tests lift it as the application's setting does, so a
  // seed serves three fetchers in seconds.
  void lift_upload_cap(size_t kernel) {
    int code = -1;
    m_swarm.vmkctl(kernel, {"set-globe", "1", "0"}, &code);
    ASSERT_EQ(code, 0);
  }

  std::string diagnosis() {
    std::string out = "tracker.log:\n" + m_testbed.read_received("tracker") +
                      "peer_tracker.log:\n" + m_testbed.read_received("peer_tracker");
    for (size_t i = 0; i < m_swarm.size(); ++i) out += "kernel " + std::to_string(i) + ":\n" + m_swarm.kernel(i).output();
    return out;
  }
};

// (a) One seed and three fresh kernels: each fresh kernel finds the others
// through the trackers and ends with the whole film, byte for byte.
TEST_F(SwarmE2E, ThreeFreshKernelsGetTheWholeFilmFromASeed) {
  const SwarmFilm film = m_swarm.make_film(512 * 1024 + 12345, 19);
  const size_t seed = m_swarm.add_kernel(kFastLink);
  ASSERT_TRUE(m_swarm.seed_film(seed, film)) << diagnosis();
  lift_upload_cap(seed);
  // A whole film is not announced; the seed's peer-tracker report puts it in
  // the answers.
  ASSERT_TRUE(VmKernelSwarm::wait_until(
      [&] { return registered(film).count(peer_id(seed)) == 1; }, 60s))
      << diagnosis();
  std::vector<size_t> fetchers;
  for (int i = 0; i < 3; ++i) fetchers.push_back(m_swarm.add_kernel(kFastLink));
  for (size_t k : fetchers) {
    lift_upload_cap(k);
    ASSERT_TRUE(m_swarm.add_film(k, film)) << diagnosis();
  }

  for (size_t k : fetchers) {
    EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return m_swarm.progress(k, film.hash) == 1000; }, kFetchDeadline))
        << "kernel " << k << " at " << m_swarm.progress(k, film.hash) << " per mille\n"
        << diagnosis();
  }
  for (size_t k : fetchers)
    EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return m_swarm.holds_film(k, film); }, 30s))
        << "kernel " << k << " holds other bytes than the film";
  // The trackers' registry knows all four for the film; the peer trackers
  // heard the kernels at their own port.
  EXPECT_EQ(registered(film).size(), 4u) << diagnosis();
  EXPECT_FALSE(m_testbed.wait_received("peer_tracker", "\tpeer_tracker\tudp\treport\t").empty());
  EXPECT_EQ(m_testbed.read_received("tracker").find("\tbad\t"), std::string::npos) << m_testbed.read_received("tracker");
}

// Eight fresh kernels started at once, one seed: every one ends with the
// whole film. Kernels on one host differ only by what the harness gives
// them; two that drew one peer id were taken by the seed for one peer, or
// for itself, and the later one never started.
TEST_F(SwarmE2E, EightFetchersStartedAtOnceAllFinishFromOneSeed) {
  const SwarmFilm film = m_swarm.make_film(1024 * 1024 + 4321, 37);
  const size_t seed = m_swarm.add_kernel(kFastLink);
  ASSERT_TRUE(m_swarm.seed_film(seed, film)) << diagnosis();
  lift_upload_cap(seed);
  ASSERT_TRUE(VmKernelSwarm::wait_until(
      [&] { return registered(film).count(peer_id(seed)) == 1; }, 60s))
      << diagnosis();
  std::vector<size_t> fetchers;
  for (int i = 0; i < 8; ++i) fetchers.push_back(m_swarm.add_kernel(kFastLink));
  std::set<std::string> ids{peer_id(seed)};
  for (size_t k : fetchers) ids.insert(peer_id(k));
  EXPECT_EQ(ids.size(), 9u) << "kernels share a peer id";
  for (size_t k : fetchers) lift_upload_cap(k);
  for (size_t k : fetchers) ASSERT_TRUE(m_swarm.add_film(k, film)) << diagnosis();
  for (size_t k : fetchers) {
    EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return m_swarm.progress(k, film.hash) == 1000; }, kFetchDeadline))
        << "kernel " << k << " at " << m_swarm.progress(k, film.hash) << " per mille\n"
        << diagnosis();
  }
  for (size_t k : fetchers)
    EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return m_swarm.holds_film(k, film); }, 30s))
        << "kernel " << k << " holds other bytes than the film";
}

// Two kernels, two films: once the first film is whole the fetcher's task
// for it opens no new link to the seed, so the second film's task gets the
// one reliable-UDP connection two kernels may share, and starts.
TEST_F(SwarmE2E, AFinishedFilmLeavesTheLinkToTheNextFilmBetweenTwoKernels) {
  const SwarmFilm first = m_swarm.make_film(512 * 1024 + 99, 41, "first.mp4");
  const SwarmFilm second = m_swarm.make_film(512 * 1024 + 77, 43, "second.mp4");
  const size_t seed = m_swarm.add_kernel(kFastLink);
  ASSERT_TRUE(m_swarm.seed_film(seed, first)) << diagnosis();
  ASSERT_TRUE(m_swarm.seed_film(seed, second)) << diagnosis();
  lift_upload_cap(seed);
  ASSERT_TRUE(VmKernelSwarm::wait_until(
      [&] {
        return registered(first).count(peer_id(seed)) == 1 && registered(second).count(peer_id(seed)) == 1;
      },
      60s))
      << diagnosis();
  const size_t fetcher = m_swarm.add_kernel(kFastLink);
  lift_upload_cap(fetcher);
  ASSERT_TRUE(m_swarm.add_film(fetcher, first)) << diagnosis();
  ASSERT_TRUE(
      VmKernelSwarm::wait_until([&] { return m_swarm.progress(fetcher, first.hash) == 1000; }, kFetchDeadline))
      << "the first film at " << m_swarm.progress(fetcher, first.hash) << " per mille\n"
      << diagnosis();
  ASSERT_TRUE(m_swarm.add_film(fetcher, second)) << diagnosis();
  EXPECT_TRUE(
      VmKernelSwarm::wait_until([&] { return m_swarm.progress(fetcher, second.hash) == 1000; }, kFetchDeadline))
      << "the second film at " << m_swarm.progress(fetcher, second.hash) << " per mille\n"
      << diagnosis();
  EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return m_swarm.holds_film(fetcher, second); }, 30s));
}

// (c) A kernel that stops leaves the trackers' answers: at once when it stops
// properly (its peer trackers hear a logout), within the login time-out when
// it vanishes.
TEST_F(SwarmE2E, AKernelThatStopsOrVanishesLeavesTheTrackersAnswers) {
  const SwarmFilm film = m_swarm.make_film(300 * 1024, 23);
  for (int i = 0; i < 3; ++i) {
    const size_t k = m_swarm.add_kernel();
    ASSERT_TRUE(m_swarm.add_film(k, film)) << diagnosis();
  }
  const std::string stopping = peer_id(1);
  const std::string vanishing = peer_id(2);
  ASSERT_EQ(stopping.size(), 40u);
  // Each is in the answers once it has announced and logged in (a login
  // waits for the kernel's NAT information).
  ASSERT_TRUE(VmKernelSwarm::wait_until(
      [&] {
        m_swarm.vmkctl(0, {"hello"});
        return registered(film).size() == 3 &&
               m_testbed.read_received("peer_tracker").find("\tlogin\tpeer=" + vanishing) != std::string::npos;
      },
      60s))
      << diagnosis();

  EXPECT_EQ(m_swarm.kernel(1).stop(), 0);
  // Its logout is on its way when the process has ended.
  EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return registered(film).count(stopping) == 0; }, 60s))
      << "a stopped kernel is still answered\n"
      << diagnosis();

  m_swarm.kernel(2).kill();
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(VmKernelSwarm::wait_until(
      [&] {
        m_swarm.vmkctl(0, {"hello"});
        return registered(film).count(vanishing) == 0;
      },
      20s))
      << diagnosis();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s);
  EXPECT_EQ(registered(film).size(), 1u);
}

// (d) Of two seeds, one holds a damaged film: it was checked in and then
// damaged on disk, one byte in every piece. Whatever the fetcher takes from
// it must fail its piece hash and be taken again: the fetcher ends with the
// whole film byte for byte.
TEST_F(SwarmE2E, ASeedDamagedOnDiskBesideASoundOneLeavesTheFetcherWithTheWholeFilm) {
  const SwarmFilm film = m_swarm.make_film(4 * 262144, 29);
  const size_t bad = m_swarm.add_kernel(kFastLink);
  ASSERT_TRUE(m_swarm.seed_film(bad, film)) << diagnosis();
  {
    // One byte in every piece, behind the kernel's back.
    std::fstream data(m_swarm.data_file(bad, film), std::ios::in | std::ios::out | std::ios::binary);
    for (std::streamoff at = 1000; at < static_cast<std::streamoff>(film.size); at += 262144) {
      data.seekg(at);
      const char c = static_cast<char>(data.get() ^ 0x5A);
      data.seekp(at);
      data.put(c);
    }
  }
  ASSERT_FALSE(m_swarm.holds_film(bad, film));
  const size_t good = m_swarm.add_kernel(kFastLink);
  ASSERT_TRUE(m_swarm.seed_film(good, film)) << diagnosis();
  for (size_t k : {bad, good}) lift_upload_cap(k);
  ASSERT_TRUE(VmKernelSwarm::wait_until(
      [&] { return registered(film).count(peer_id(bad)) == 1 && registered(film).count(peer_id(good)) == 1; },
      60s))
      << diagnosis();

  const size_t fetcher = m_swarm.add_kernel(kFastLink);
  lift_upload_cap(fetcher);
  ASSERT_TRUE(m_swarm.add_film(fetcher, film)) << diagnosis();
  EXPECT_TRUE(
      VmKernelSwarm::wait_until([&] { return m_swarm.progress(fetcher, film.hash) == 1000; }, kFetchDeadline))
      << "at " << m_swarm.progress(fetcher, film.hash) << " per mille\n"
      << diagnosis();
  EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return m_swarm.holds_film(fetcher, film); }, 30s))
      << "the fetcher holds other bytes than the film";
}

// A media server beside a seed: the fetcher takes the film from both, and a
// share of it from the seed. The media server answers each piece request
// 50 ms late, a slow server, so that the fetcher's use of its peer shows
// whatever the order in which its two sources connect.
TEST_F(SwarmE2E, AFetcherBesideAMediaServerTakesPartOfTheFilmFromTheSeed) {
  const SwarmFilm film = m_swarm.make_film(3 * 1024 * 1024 + 777, 31);
  const size_t seed = m_swarm.add_kernel(kFastLink);
  ASSERT_TRUE(m_swarm.seed_film(seed, film)) << diagnosis();
  lift_upload_cap(seed);
  ASSERT_TRUE(VmKernelSwarm::wait_until(
      [&] { return registered(film).count(peer_id(seed)) == 1; }, 60s))
      << diagnosis();
  // Now the media servers have it too (the seed took nothing from them).
  ASSERT_EQ(m_testbed.make_film(film.source, film.name), film.hash);
  m_testbed.set_locator_mode(VM::LocatorMode::kDialect);
  VM::Fault slow;
  slow.service = "media_dialect";
  slow.prefix = "/play/" + film.hash + "/piece/";
  slow.kind = VM::FaultKind::kDelay;
  slow.arg = 50;
  m_testbed.set_fault(slow);

  const size_t fetcher = m_swarm.add_kernel(kFastLink);
  lift_upload_cap(fetcher);
  ASSERT_TRUE(m_swarm.add_film(fetcher, film)) << diagnosis();
  EXPECT_TRUE(
      VmKernelSwarm::wait_until([&] { return m_swarm.progress(fetcher, film.hash) == 1000; }, kFetchDeadline))
      << "at " << m_swarm.progress(fetcher, film.hash) << " per mille\n"
      << diagnosis();
  EXPECT_TRUE(VmKernelSwarm::wait_until([&] { return m_swarm.holds_film(fetcher, film); }, 30s));

  // The media server's requests: "<ms>\t<source>\trequest\t<hash>\t<piece>\t<offset>\t<length>".
  uint64_t from_media_server = 0;
  std::istringstream log(m_testbed.read_received("media_dialect"));
  for (std::string line; std::getline(log, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() >= 7 && f[2] == "request") from_media_server += std::stoull(f[6]);
  }
  EXPECT_GT(from_media_server, 0u) << "the media server was never asked\n" << diagnosis();
  EXPECT_LT(from_media_server, film.size) << "every byte came from the media server\n" << diagnosis();
}

} // namespace
