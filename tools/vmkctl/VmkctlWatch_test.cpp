// The answers `watch` and `play` read are built here by the kernel's own
// record writers, so a field read at the wrong offset shows as a wrong value.

#include "VmkctlWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/VmReplyRecords.h"

namespace {

using PBSocketInterface::UI_MSG_RESP;
using vmkctl::TaskLookup;
using vmkctl::WatchSample;

// Two hashes that differ from the first byte on, so a record cannot match the wrong one by a
// shared prefix.
const std::string kHashA = "0123456789abcdef0123456789abcdef01234567";
const std::string kHashB = "fedcba9876543210fedcba9876543210fedcba98";

// Gives the raw bytes that the records hold and read_task_info compares, not the hexadecimal text.
std::string raw(const std::string& hex) {
  const VM::peer p = peer_from_hex(hex);
  return std::string(reinterpret_cast<const char*>(p.data()), VM::peer::kSize);
}

// Packs one record per pair, in the order given, so a test can place the asked task behind another
// one.
UI_MSG_RESP task_reply(const std::vector<std::pair<std::string, task::task_info>>& tasks) {
  UI_MSG_RESP r;
  r.set_command(UI_RESP_TASK_INFO);
  r.set_serial_number(7);
  // read_task_info does not look at this count; it goes by the payload length alone.
  r.mutable_m_query_task_info_resp()->set_file_num(static_cast<int32_t>(tasks.size()));
  std::string payload;
  for (const auto& [hex, info] : tasks)
    reply_record::append_task_info(payload, peer_from_hex(hex), info);
  r.set_payload(payload);
  return r;
}

// A running task whose fields hold different values, so two offsets mixed up in the reader cannot
// cancel out.
task::task_info downloading() {
  task::task_info info;
  info.status = 1281;
  info.error_code = 0;
  info.progress = 412;
  info.download_rate = 48'200'000;
  info.upload_rate = 1'500;
  info.link_users = 3;
  info.temp_peers = 9;
  info.file_size = 200'000'000;
  info.file_name = std::wstring(300, L'x'); // cut by the writer; must not shift what follows
  info.media_file_status = 5;
  return info;
}

TEST(VmkctlTaskInfo, ReadsTheAskedTaskAmongSeveral) {
  // Stands first in the payload with values unlike those of the asked task; a reader that ignored
  // the hash or stepped by a wrong record size would fail below.
  task::task_info other;
  other.status = 1282;
  other.progress = 1000;
  other.file_size = 1;
  const UI_MSG_RESP reply = task_reply({{kHashA, other}, {kHashB, downloading()}});
  WatchSample s;
  ASSERT_EQ(vmkctl::read_task_info(reply, raw(kHashB), s), TaskLookup::kFound);
  EXPECT_EQ(s.status, 1281u);
  EXPECT_EQ(s.progress, 412u);
  EXPECT_EQ(s.download_rate, 48'200'000u);
  EXPECT_EQ(s.upload_rate, 1'500u);
  EXPECT_EQ(s.linked, 3u);
  EXPECT_EQ(s.candidates, 9u);
  EXPECT_EQ(s.file_size, 200'000'000u);
}

TEST(VmkctlTaskInfo, TellsAnUnknownTaskFromABrokenAnswer) {
  // Sets the error alone; kUnknown also needs the status and size to be zero, which is how
  // task_info starts.
  task::task_info missing; // what the kernel sends for a hash it holds no task of
  missing.error_code = 2;
  task::task_info failed = downloading(); // a real task may carry error 2
  failed.error_code = 2;
  const UI_MSG_RESP unknown = task_reply({{kHashA, missing}});
  const UI_MSG_RESP failing = task_reply({{kHashA, failed}});
  const UI_MSG_RESP empty = task_reply({});
  UI_MSG_RESP cut = task_reply({{kHashA, downloading()}});
  // One byte short is enough: the length check comes before the search, so the result is
  // kMalformed although the asked hash still stands at the start.
  cut.set_payload(cut.payload().substr(0, cut.payload().size() - 1));
  UI_MSG_RESP wrong_command = task_reply({{kHashA, downloading()}});
  // The payload stays whole, so the command alone must cause the refusal.
  wrong_command.set_command(UI_RESP_TASK_DETAIL);

  // Holds the replies by reference, so they are named locals that outlive the table.
  struct Case {
    const char* name;
    const UI_MSG_RESP& reply;
    std::string hash;
    TaskLookup expected;
  } cases[] = {
      {"empty record with error 2", unknown, raw(kHashA), TaskLookup::kUnknown},
      {"task that failed with error 2", failing, raw(kHashA), TaskLookup::kFound},
      {"asked hash absent", failing, raw(kHashB), TaskLookup::kAbsent},
      {"no task at all", empty, raw(kHashA), TaskLookup::kAbsent},
      {"last record cut", cut, raw(kHashA), TaskLookup::kMalformed},
      {"another reply", wrong_command, raw(kHashA), TaskLookup::kMalformed},
  };
  for (const Case& c : cases) {
    // A fresh sample for each case keeps one result from leaking into the next.
    WatchSample s;
    EXPECT_EQ(vmkctl::read_task_info(c.reply, c.hash, s), c.expected) << c.name;
  }
}

// A negative `count_field` writes the true number of rows; zero or more writes that number
// instead, to make the reply disagree with its payload.
UI_MSG_RESP peer_reply(const std::vector<uint16_t>& kinds, int count_field = -1) {
  UI_MSG_RESP r;
  r.set_command(UI_RESP_PEER_INFO);
  r.set_serial_number(8);
  r.mutable_m_query_peer_info_resp()->set_peer_num(count_field >= 0 ? count_field
                                                                    : static_cast<int32_t>(kinds.size()));
  std::string payload;
  for (uint16_t kind : kinds) {
    CVpPeerInfo row;
    // Port, address and rate are the same in every row, so a kind read from one of them would put
    // all rows in one group and miss the expected counts.
    row.port = 6881;
    row.ip = 0x0100007f;
    row.nat_type = kind;
    row.download_rate = 1000;
    reply_record::append_peer_info(payload, row);
  }
  r.set_payload(payload);
  return r;
}

TEST(VmkctlPeerKinds, CountsRowsByTheirKindCode) {
  // 0: an HTTP source fills no row; 101 and 303: kernels over TCP and reliable
  // UDP; 601 and 500: media servers (NAT type + 100 x link + 500).
  WatchSample s;
  // 500 sits right on the media server threshold; a strict comparison there would give 1 media
  // server and 3 kernels.
  ASSERT_TRUE(vmkctl::read_peer_kinds(peer_reply({601, 0, 101, 303, 500, 0, 0}), s));
  EXPECT_TRUE(s.peers_known);
  EXPECT_EQ(s.media_servers, 2u);
  EXPECT_EQ(s.http_sources, 3u);
  EXPECT_EQ(s.kernels, 2u);

  // No rows and a row count of 0 agree, so this is a good answer: the peers are known to be none,
  // which differs from unknown.
  WatchSample none;
  ASSERT_TRUE(vmkctl::read_peer_kinds(peer_reply({}), none));
  EXPECT_TRUE(none.peers_known);
  EXPECT_EQ(none.media_servers + none.http_sources + none.kernels, 0u);
}

TEST(VmkctlPeerKinds, RefusesRowsThatDoNotAddUp) {
  UI_MSG_RESP cut = peer_reply({601, 101});
  // Two rows of 78 bytes make 156; 100 bytes leave one row and 22 bytes over.
  cut.set_payload(cut.payload().substr(0, 100));
  // The first reply has two whole rows but claims three, so it gets past the length check and
  // fails on the count.
  for (const UI_MSG_RESP& reply : {peer_reply({601, 101}, 3), cut}) {
    WatchSample s;
    // A value that no row produced, to show whether a refused reply clears or overwrites the
    // counters.
    s.media_servers = 9;
    EXPECT_FALSE(vmkctl::read_peer_kinds(reply, s));
    EXPECT_FALSE(s.peers_known);
    EXPECT_EQ(s.media_servers, 9u) << "left as it was";
  }
}

TEST(VmkctlPieces, DoneCountIsExactForEveryCountTheKernelCanReport) {
  // The kernel reports floor(done x 1000 / total); up to 1000 pieces that
  // names one count, which must come back whole.
  for (uint32_t total : {1u, 7u, 763u, 800u, 999u, 1000u}) {
    // Runs through both ends: no piece gives progress 0, and all pieces give 1000, which takes the
    // early return in pieces_done.
    for (uint32_t done = 0; done <= total; ++done) {
      // Repeats the kernel's rounding down: 315 of 763 is 412.8 and becomes 412, while 314 gives
      // 411.
      const uint32_t progress = static_cast<uint32_t>(uint64_t{done} * 1000 / total);
      ASSERT_EQ(vmkctl::pieces_done(progress, total), done) << done << "/" << total;
    }
  }
  // Edges of the rounding up: an empty file, exactly one piece, and one byte more. The film size
  // is 762.9 pieces and so needs 763.
  EXPECT_EQ(vmkctl::piece_total(0), 0u);
  EXPECT_EQ(vmkctl::piece_total(262144), 1u);
  EXPECT_EQ(vmkctl::piece_total(262145), 2u);
  EXPECT_EQ(vmkctl::piece_total(200'000'000), 763u);
  // Beyond 1000 pieces a lower progress gives just a lower bound, but 1000 still names the whole
  // task.
  EXPECT_EQ(vmkctl::pieces_done(1000, 5000), 5000u);
}

TEST(VmkctlLines, RatesAndLines) {
  // Covers the changes of form: 999 is the last plain byte count, values below 10 take two
  // decimals and larger ones take one, and the last entry stays in GB/s for want of a larger unit.
  const std::pair<uint64_t, const char*> rates[] = {
      {0, "0 B/s"},           {999, "999 B/s"},           {1000, "1.00 KB/s"},
      {48'240, "48.2 KB/s"},  {61'000'000, "61.0 MB/s"}, {1'250'000'000, "1.25 GB/s"},
      {4'000'000'000'000ull, "4000.0 GB/s"},
  };
  for (const auto& [bps, text] : rates)
    EXPECT_EQ(vmkctl::format_rate(bps), text) << bps;

  // peers_known keeps its default of false, so the first two checks cover the form with unknown
  // peers.
  WatchSample s;
  s.status = 1281;
  s.progress = 412;
  s.download_rate = 48'200'000;
  s.upload_rate = 0;
  s.linked = 1;
  s.candidates = 2;
  s.file_size = 200'000'000;
  // 315 comes from 412 per mille of 763 pieces, 314.4 rounded up.
  EXPECT_EQ(vmkctl::watch_line(s),
            "412\u2030  down 48.2 MB/s  up 0 B/s  peers - (linked 1, cand 2)  pieces 315/763");
  EXPECT_EQ(vmkctl::watch_json(s),
            "{\"status\":1281,\"progress\":412,\"download_rate\":48200000,\"upload_rate\":0,\"linked\":1,"
            "\"candidates\":2,\"peers\":null,\"file_size\":200000000,\"pieces_done\":315,\"pieces_total\":763}");
  // The same sample with known peers; `kernels` stays 0 and must still be printed as a count.
  s.peers_known = true;
  s.media_servers = 1;
  s.http_sources = 1;
  EXPECT_EQ(vmkctl::watch_line(s),
            "412\u2030  down 48.2 MB/s  up 0 B/s  peers ms 1 http 1 p2p 0 (linked 1, cand 2)  pieces 315/763");
  // Looks for the peers object alone, as the other keys are compared in full above.
  EXPECT_NE(vmkctl::watch_json(s).find("\"peers\":{\"media_server\":1,\"http\":1,\"p2p\":0}"), std::string::npos);
}

TEST(VmkctlPlay, UrlIsTheMovieUrlOnTheWebPort) {
  // 8808 travels as 26658 (network byte order); higher bits carry nothing.
  EXPECT_EQ(vmkctl::web_port_from_globe(26658), 8808);
  // 0x6822 is 26658, so the low half is the same port as before under a filled upper half.
  EXPECT_EQ(vmkctl::web_port_from_globe(0x7fff6822), 8808);
  // The mixed-case hash must come out in lower case, with its digits unchanged.
  EXPECT_EQ(vmkctl::play_url(8808, "0123456789ABCDEF0123456789abcdef01234567"),
            "http://127.0.0.1:8808/movie/0123456789abcdef0123456789abcdef01234567.mp4?movie_index=0&run=false");
}

} // namespace
