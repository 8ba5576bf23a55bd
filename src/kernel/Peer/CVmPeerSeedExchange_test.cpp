// The seed sub-file and MP4 heads exchange of a client peer against a
// recording host: wire contents of the answers, the deferred heads answer,
// decoding of heads answers and the pushed metafile's report record.
#include "kernel/Peer/CVmPeerSeedExchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/Peer/CVmPeerPrefileMgmt.h"
#include "kernel/Protocol/CVmNode.h"
#include "foundation/VmClock.h"

namespace {

// Answers from public fields, so a test sets the task's state by plain assignment, and keeps what
// the exchange hands out for later checks.
class RecordingHost : public IVmSeedExchangeHost {
public:
  std::vector<CVmNode> queued;
  std::vector<std::string> records;
  // A real prefile record, so the mask and size rules are tested through the class that holds
  // them.
  CVmPeerPrefileMgmt prefile_record;
  int64_t torrent_size = 5000;
  int64_t json_size = 700;
  std::vector<MP4HeadInfo> heads;
  bool heads_ok = true;
  bool serves = true;
  // The flag is kept beside each list, because an empty list alone does not tell a failed answer
  // from an empty one.
  std::vector<std::pair<std::vector<MP4HeadInfo>, bool>> heads_received;
  int32_t store_result = 0;
  std::vector<uint8_t> stored;
  int returned = 0;
  std::vector<std::pair<uint64_t, uint64_t>> pushed;

  void queue_node(CVmNode&& node) override { queued.push_back(std::move(node)); }
  std::string describe() override { return "remote"; }
  std::string describe_short() override { return "r"; }
  uint32_t upload_rate() override { return 0; }
  CVmPeerPrefileMgmt& prefile() override { return prefile_record; }
  bool serves_mp4_heads() override { return serves; }
  // Fixed so that the reported cost can be predicted: the fixture's clock reads 10000, which
  // leaves 6000.
  int64_t metafile_request_ms() override { return 4000; }
  uint32_t remote_ipv4() override { return 0xC0A80102; }
  uint16_t remote_tcp_port() override { return 8080; }
  int64_t subfile_size(int32_t index, uint8_t* buffer) override {
    // The marker byte is written only for index 1; finding it in a payload shows that the buffer
    // of the JSON query was sent.
    if (index == 1) buffer[0] = 0x7E;
    return index == 0 ? torrent_size : json_size;
  }
  // Sets both outputs. Empty heads with heads_ok true stand for a task that has no records yet.
  void fetch_heads(std::vector<MP4HeadInfo>& out, bool& ok) override {
    out = heads;
    ok = heads_ok;
  }
  void on_heads(const std::vector<MP4HeadInfo>& list, bool ok) override { heads_received.push_back({list, ok}); }
  int32_t store_pushed_metafile(const uint8_t* data, int32_t length) override {
    // Copied, because the pointer leads into the payload of the caller's node.
    stored.assign(data, data + length);
    return store_result;
  }
  void return_request(const CVmNode&) override { ++returned; }
  void on_pushed_subfile(uint64_t offset, uint64_t size) override { pushed.push_back({offset, size}); }
  VM::peer task_hash() override {
    // The hex text in the expected report is therefore AA followed by 38 zeros.
    uint8_t bytes[20] = {};
    bytes[0] = 0xAA;
    return VM::peer(bytes, 20);
  }
  void report(const std::string& record) override { records.push_back(record); }
};

MP4HeadInfo head(uint64_t offset, uint32_t length, uint32_t compressed) {
  MP4HeadInfo h;
  h.offset = offset;
  h.length = length;
  h.compressed_length = compressed;
  return h;
}

// Member order matters: the scoped clock is built from m_clock, and the exchange keeps a reference
// to m_host, so each must follow what it uses and is destroyed before it.
class SeedExchange : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 10000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingHost m_host;
  CVmPeerSeedExchange m_exchange{m_host};
};

TEST_F(SeedExchange, SizeAnswersByMask) {
  struct Case {
    uint16_t mask;
    int64_t torrent;   // what the task answers for the metafile
    bool answered;
    uint32_t torrent_field;
    uint32_t json_field;
    size_t payload;
  };
  // The cases are metafile only, JSON only, both, and both with a metafile size of -1. The last
  // expects no answer at all, although the JSON size is available.
  for (const Case& c : {Case{0x0001, 5000, true, 5000, 0, 0}, Case{0x0100, 5000, true, 0, 700, 40},
                        Case{0x0101, 5000, true, 5000, 700, 40}, Case{0x0101, -1, false, 0, 0, 0}}) {
    // The host lives through all the cases, so answers of the previous one must go before the
    // queue is counted.
    m_host.queued.clear();
    m_host.torrent_size = c.torrent;
    CVmNode request(232);
    request.set_w(0, c.mask);
    m_exchange.rcv_subfile_size_req(request);
    ASSERT_EQ(c.answered ? 1u : 0u, m_host.queued.size()) << c.mask;
    if (!c.answered) continue;
    const CVmNode& answer = m_host.queued[0];
    EXPECT_EQ(233, answer.type);
    EXPECT_EQ(c.mask, answer.w(0));
    EXPECT_EQ(c.torrent_field, answer.w(1));
    EXPECT_EQ(c.json_field, answer.w(2));
    ASSERT_EQ(c.payload, answer.payload().size());
    if (c.payload != 0) {
      // Shows that the task's own bytes travel, not just 40 zeros.
      EXPECT_EQ(0x7E, answer.payload()[0]);
    }
  }
}

// Sends two answers against the stored mask 0x0101: one for another mask, then the matching one.
TEST_F(SeedExchange, SizeAnswerTakenOnlyForTheAskedMask) {
  m_host.prefile_record.set_subfile_mask(0x0101);
  CVmNode other(233);
  other.set_w(0, 0x0001);
  other.set_w(1, 99);
  m_exchange.rcv_subfile_size_res(other);
  // The first answer carries a size of 99, but its mask 0x0001 differs from the stored one, so
  // nothing may be taken from it.
  EXPECT_FALSE(m_host.prefile_record.sizes_received());
  CVmNode answer(233);
  answer.set_w(0, 0x0101);
  answer.set_w(1, 1234);
  answer.set_w(2, 567);
  m_exchange.rcv_subfile_size_res(answer);
  EXPECT_TRUE(m_host.prefile_record.sizes_received());
  EXPECT_EQ(1234, m_host.prefile_record.torrent_size());
  EXPECT_EQ(567, m_host.prefile_record.json_size());
}

TEST_F(SeedExchange, HeadsAnswerBytes) {
  m_host.heads = {head(0, 1000, 400), head(1000, 2000, 900)};
  m_exchange.rcv_heads_info_req(CVmNode(234));
  ASSERT_EQ(1u, m_host.queued.size());
  const CVmNode& answer = m_host.queued[0];
  EXPECT_EQ(235, answer.type);
  EXPECT_EQ(2u, answer.w(0));
  // Two records in big-endian order, each an 8-byte offset, a 4-byte length and a 4-byte
  // compressed length. In the first, 1000 is 03 E8 and 400 is 01 90.
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                                         0xE8, 0x00, 0x00, 0x01, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x03, 0xE8, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x03, 0x84};
  EXPECT_EQ(expected, answer.payload());

  m_host.queued.clear();
  // The two records are still set, so this also shows that a failure outweighs a list that is not
  // empty.
  m_host.heads_ok = false;
  m_exchange.rcv_heads_info_req(CVmNode(234));
  ASSERT_EQ(1u, m_host.queued.size());
  EXPECT_EQ(0xFFFFFFFFu, m_host.queued[0].w(0));
  EXPECT_TRUE(m_host.queued[0].payload().empty());
}

TEST_F(SeedExchange, HeadsAnswerDeferredUntilTheTaskHasRecords) {
  m_host.heads = {};
  EXPECT_EQ(-1, m_exchange.send_mp4_heads({head(0, 1, 1)})); // nothing pending
  // The list is empty and the fetch succeeds, so the request is remembered and nothing is queued.
  m_exchange.rcv_heads_info_req(CVmNode(234));
  EXPECT_TRUE(m_host.queued.empty());
  EXPECT_TRUE(m_exchange.heads_pending());
  // A call refused for this reason must not use up the pending request; the call after serves is
  // switched back on depends on it.
  m_host.serves = false;
  EXPECT_EQ(-1, m_exchange.send_mp4_heads({head(0, 1, 1)}));
  m_host.serves = true;
  EXPECT_EQ(0, m_exchange.send_mp4_heads({head(0, 1, 1)}));
  ASSERT_EQ(1u, m_host.queued.size());
  EXPECT_EQ(1u, m_host.queued[0].w(0));
  EXPECT_EQ(-1, m_exchange.send_mp4_heads({head(0, 1, 1)})); // sent once
}

TEST_F(SeedExchange, HeadsAnswersDecodeWholeRecords) {
  CVmNode answer(235);
  answer.set_w(0, 2);
  // 35 bytes: two whole records of 16 and three bytes that must not become a third.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0xE8, 0, 0, 1, 0x90, 0, 0, 0, 0, 0, 0, 3, 0xE8,
                                0, 0, 7, 0xD0, 0, 0, 3, 0x84, 0xFF, 0xFF, 0xFF}; // 3 trailing bytes
  answer.set_payload(bytes);
  m_exchange.rcv_heads_info_resp(answer);
  CVmNode none(235);
  // The marker alone, without a payload, must reach the host as a failure with an empty list.
  none.set_w(0, 0xFFFFFFFF);
  m_exchange.rcv_heads_info_resp(none);
  ASSERT_EQ(2u, m_host.heads_received.size());
  EXPECT_TRUE(m_host.heads_received[0].second);
  EXPECT_EQ((std::vector<MP4HeadInfo>{head(0, 1000, 400), head(1000, 2000, 900)}), m_host.heads_received[0].first);
  EXPECT_FALSE(m_host.heads_received[1].second);
  EXPECT_TRUE(m_host.heads_received[1].first.empty());
}

TEST_F(SeedExchange, PushedMetafileIsStoredAndReported) {
  CVmNode push(203);
  push.set_w(0, 0);
  // Word 1 is the size the remote states; it comes back as apc=3 in the report.
  push.set_w(1, 3);
  push.set_payload(std::vector<uint8_t>{'d', '1', 'e'});
  m_exchange.rcv_push_meta(push);
  EXPECT_EQ((std::vector<uint8_t>{'d', '1', 'e'}), m_host.stored);
  EXPECT_EQ(1, m_host.returned);
  EXPECT_FALSE(m_host.prefile_record.prefile_flag(0));
  ASSERT_EQ(1u, m_host.records.size());
  // msf is 10000 minus 4000, msp-style fields come from the host's fixed values, and tpc is the
  // host's store result.
  EXPECT_EQ("dt=ms_con&ih=AA00000000000000000000000000000000000000&msip=3232235778&msct=8080&rst=201&msf=6000"
            "&tf=0&ridx=0&sws=0&tr=0&apc=3&tpc=0",
            m_host.records[0]);

  CVmNode failed(203);
  // Word 1 is left unset, so the report has apc=0. The nonzero code keeps the payload from being
  // stored, which gives tpc=-1.
  failed.set_w(0, 5);
  // Emptied first, so that finding it empty afterwards proves the second push stored nothing.
  m_host.stored.clear();
  m_exchange.rcv_push_meta(failed);
  EXPECT_TRUE(m_host.stored.empty());
  EXPECT_NE(std::string::npos, m_host.records[1].find("&tr=5&apc=0&tpc=-1"));
}

TEST_F(SeedExchange, PushedSubfileNotice) {
  CVmNode notice(239);
  // One past the 32-bit range: the offset would come out as 0 if its upper word were lost.
  notice.set_w64(0, 0x100000000ull);
  notice.set_w64(2, 4096);
  m_exchange.rcv_push_subfile(notice);
  ASSERT_EQ(1u, m_host.pushed.size());
  EXPECT_EQ(0x100000000ull, m_host.pushed[0].first);
  EXPECT_EQ(4096u, m_host.pushed[0].second);
}

} // namespace
