// The reply side: which replies are accepted at which lengths, what reaches
// the receiver and the context, and that a malformed reply changes nothing.

#include "kernel/tracker/parser.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/tas_context_base.h"
#include "kernel/tracker/task_state_machine.h"
#include "kernel/tracker/tracker_fakes_test.h"

namespace parser_test {

using namespace tracker_test;

// The queryer and receiver are members so that they outlive the contexts, which hold pointers to
// them and are locals of each test. One receiver serves all contexts of a test, so its recordings
// add up across them.
class ParserTest : public ::testing::Test {
protected:
  std::unique_ptr<tas_context_single> context(int transport = kTransportDatagram) {
    return std::make_unique<tas_context_single>(hash_of('h'), kKindAnnounce, transport,
                                                tas_address{0x7F000001, 8080}, 1, 4, &queryer, &receiver);
  }
  // The reply is taken by value because dispatch_reply unscrambles in place; the caller's string
  // stays intact for a second use. Stream contexts go through the datagram parser too, which works
  // because the parsers ask the context for its transport.
  uint32_t dispatch(std::string reply, tas_context_base& c) {
    return datagram_parser().dispatch_reply(reinterpret_cast<uint8_t*>(reply.data()), reply.size(), c);
  }
  FakeQueryer queryer;
  RecordingReceiver receiver;
};

std::string redirect_reply(uint32_t ip, uint16_t port, size_t length = 24) {
  std::string m = plain_reply(114, 2, length);
  auto* p = reinterpret_cast<uint8_t*>(m.data());
  // The address and port fill bytes 16-21, so a shorter reply is left without them rather than
  // written past its end. The 23-byte case still carries both and is refused for its length alone.
  if (length >= 22) {
    put32(p + 16, ip);
    put16(p + 20, port);
  }
  return m;
}

// `count` and `length` are independent, so a reply can claim more entries than it has room for.
// The length must be at least 24 for the head fields to fit.
std::string multi_redirect_reply(int count, size_t length, uint16_t wait = 30) {
  std::string m = plain_reply(118, 1, length);
  auto* p = reinterpret_cast<uint8_t*>(m.data());
  put16(p + 16, wait);
  // The top bit is set on purpose: the parser has to mask it off, or a count of 1 would be read as
  // 32769.
  put16(p + 22, static_cast<uint16_t>(0x8000 | count));
  // Only entries that fit whole are written. With a count of 1 and a length of 49 the entry would
  // end at 50, so none is.
  for (int i = 0; i < count && 24 + 26 * static_cast<size_t>(i + 1) <= length; ++i) {
    put32(p + 24 + 26 * i + 20, 0x0A000001u + static_cast<uint32_t>(i));
    put16(p + 24 + 26 * i + 24, static_cast<uint16_t>(9000 + i));
  }
  return m;
}

std::string scrape_reply(int count, size_t length) {
  std::string m = plain_reply(116, 2, length);
  auto* p = reinterpret_cast<uint8_t*>(m.data());
  put16(p + 18, static_cast<uint16_t>(count));
  for (int i = 0; i < count && 20 + 40 * static_cast<size_t>(i + 1) <= length; ++i) {
    std::memset(p + 20 + 40 * i, 's', 20);
    // The figures follow the 20-byte hash, so entry 0 has them from byte 40. They are 10, 20, 30,
    // 40 and 50, which makes a shifted index show up.
    for (int f = 0; f < 5; ++f) put32(p + 40 + 40 * i + 4 * f, static_cast<uint32_t>(10 * (f + 1)));
  }
  return m;
}

// The count in the head and the number of raw bytes are chosen separately: 74 bytes hold exactly
// two 37-byte entries, so a count of 3, which needs 111, must fail.
std::string compressed_peer_list(int count, size_t raw_entries_bytes) {
  std::string entries(raw_entries_bytes, '\x07');
  // compress reads `size` as the capacity and replaces it with the real length, so the string is
  // first made as large as the bound and then cut.
  uLongf size = compressBound(static_cast<uLong>(entries.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(entries.data()),
           static_cast<uLong>(entries.size()));
  packed.resize(size);
  std::string m = plain_reply(113, 2, 32 + packed.size());
  put16(reinterpret_cast<uint8_t*>(m.data()) + 30, static_cast<uint16_t>(0x8000 | count));
  m.replace(32, packed.size(), packed);
  return m;
}

// The lengths sit on both sides of each limit, such as 105 and 106 for two peers. The case past
// the inflate buffer claims only two entries, yet it fails because the whole stream must end
// within the buffer.
TEST_F(ParserTest, AcceptanceByCommandVersionAndLength) {
  struct Case {
    const char* name;
    std::string reply;
    uint32_t result;
  } cases[] = {
      {"peer list of 2 one byte short", peer_list_reply(2, 1, 2, 105), kParseMalformed},
      {"peer list of 2 exact", peer_list_reply(2, 1, 2, 106), kParseHandled},
      {"peer list with trailing bytes", peer_list_reply(2, 1, 2, 120), kParseHandled},
      {"peer list head cut", peer_list_reply(0, 1, 2, 31), kParseMalformed},
      {"scrape of 1 exact", scrape_reply(1, 60), kParseHandled},
      {"scrape of 1 plus one", scrape_reply(1, 61), kParseMalformed},
      {"scrape of 0", scrape_reply(0, 20), kParseHandled},
      {"multi-redirect 49", multi_redirect_reply(1, 49), kParseMalformed},
      {"multi-redirect 50", multi_redirect_reply(1, 50), kParseRedirected},
      {"multi-redirect 58", multi_redirect_reply(1, 58), kParseRedirected},
      {"multi-redirect 59", multi_redirect_reply(1, 59), kParseMalformed},
      {"multi-redirect as version 2", [] { std::string m = multi_redirect_reply(1, 50); m[11] = 2; return m; }(),
       kParseMalformed},
      {"redirect 23", redirect_reply(0x0A000001, 8000, 23), kParseMalformed},
      {"redirect 24", redirect_reply(0x0A000001, 8000), kParseRedirected},
      {"failure 19", plain_reply(115, 2, 19), kParseMalformed},
      {"failure 20", plain_reply(115, 2, 20), kParseHandled},
      {"unknown command", plain_reply(117, 2, 40), kParseMalformed},
      {"header only", plain_reply(113, 2, 16), kParseMalformed},
      {"short of a header", std::string(15, '\0'), kParseMalformed},
      {"compressed 2 entries", compressed_peer_list(2, 74), kParseHandled},
      {"compressed, fewer bytes than entries", compressed_peer_list(3, 74), kParseMalformed},
      {"compressed past the inflate buffer", compressed_peer_list(2, kInflateBufferSize + 1), kParseMalformed},
      {"compressed garbage", [] { std::string m = peer_list_reply(0); put16(reinterpret_cast<uint8_t*>(m.data()) + 30, 0x8001); return m + "junk"; }(),
       kParseMalformed},
  };
  for (Case& c : cases) {
    // A new context per case keeps a redirect or wait set by one reply from reaching the next.
    auto ctx = context();
    // Both plain and scrambled replies are parsed by their bytes 8-11.
    EXPECT_EQ(dispatch(c.reply, *ctx), c.result) << c.name << " (plain)";
    // The 15-byte case has no full header to scramble, so it runs in its plain form only.
    if (c.reply.size() >= 16) {
      auto ctx2 = context();
      EXPECT_EQ(dispatch(sealed(c.reply), *ctx2), c.result) << c.name << " (scrambled)";
    }
  }
}

TEST_F(ParserTest, PeerListDeliversEntriesAndSetsTheReannounceWait) {
  auto ctx = context();
  ASSERT_EQ(dispatch(sealed(peer_list_reply(2, 1200, 800)), *ctx), kParseHandled);
  ASSERT_EQ(receiver.peer_lists.size(), 1u);
  const auto& list = receiver.peer_lists[0];
  EXPECT_EQ(list.hash, hash_of('h'));
  EXPECT_EQ(list.flag, 1);
  EXPECT_EQ(list.rank, 4);
  EXPECT_EQ(list.notify.first_rate, 1200u);
  EXPECT_EQ(list.notify.second_rate, 800u);
  ASSERT_EQ(list.notify.peers.size(), 2u);
  // The second entry is checked because it starts at 32 + 37 = 69, so a wrong entry size would
  // show. Its fields hold different values, so swapped offsets would show as well.
  const peer_info_t& p = list.notify.peers[1];
  EXPECT_EQ(p.peer_id[0], 2);
  EXPECT_EQ(p.public_ip, 0x0A000002u);
  EXPECT_EQ(p.local_ip, 0xC0A80101u);
  EXPECT_EQ(p.public_port, 7001);
  EXPECT_EQ(p.local_port, 7100);
  EXPECT_EQ(p.third_port, 7200);
  EXPECT_EQ(p.nat_info, 5);
  EXPECT_EQ(p.nat_type, 2);
  EXPECT_EQ(ctx->peer_list_count(), 1);
  EXPECT_EQ(ctx->machine().state(kStateWait).timeout(), kReannounceWaitS);

  // An empty list still delivers the rates, does not count, and also waits 300 s.
  auto empty = context();
  // A wait of 7 beforehand proves that the 300 checked below was set by this reply.
  empty->set_wait(7);
  ASSERT_EQ(dispatch(sealed(peer_list_reply(0, 5, 6)), *empty), kParseHandled);
  ASSERT_EQ(receiver.peer_lists.size(), 2u);
  EXPECT_TRUE(receiver.peer_lists[1].notify.peers.empty());
  EXPECT_EQ(receiver.peer_lists[1].notify.first_rate, 5u);
  EXPECT_EQ(empty->peer_list_count(), 0);
  EXPECT_EQ(empty->machine().state(kStateWait).timeout(), kReannounceWaitS);
}

TEST_F(ParserTest, EmptyListOverTheStreamGoesBackToThePrimaryAddress) {
  auto ctx = context(kTransportStream);
  // The context is first moved off its primary address; otherwise the return to it could not be
  // told from doing nothing.
  ctx->redirect(0, 0x0A0A0A0A, 9999);
  ASSERT_EQ(ctx->current().ip, 0x0A0A0A0Au);
  ASSERT_EQ(dispatch(sealed(peer_list_reply(0)), *ctx), kParseHandled);
  EXPECT_EQ(ctx->current().ip, 0x7F000001u);
  EXPECT_EQ(ctx->current().port, 8080);
}

// The three replies go to one context in turn, so the later checks build on the address left by
// the redirects.
TEST_F(ParserTest, RedirectsFailuresAndScrapesActOnTheContext) {
  auto ctx = context();
  ASSERT_EQ(dispatch(sealed(multi_redirect_reply(2, 24 + 52)), *ctx), kParseRedirected);
  // The last entry wins; each redirect set the wait to 0 after the reply's own wait.
  EXPECT_EQ(ctx->current().ip, 0x0A000002u);
  EXPECT_EQ(ctx->current().port, 9001);
  EXPECT_EQ(ctx->machine().state(kStateWait).timeout(), 0);
  ASSERT_EQ(receiver.redirects.size(), 2u);
  // The pair holds the address left and the address taken, both in network order, so the second
  // redirect starts from the first entry's address.
  EXPECT_EQ(receiver.redirects[1], std::make_pair(htonl(0x0A000001u), htonl(0x0A000002u)));
  EXPECT_EQ(receiver.reports.size(), 1u); // one visit report before the redirects

  ASSERT_EQ(dispatch(sealed(plain_reply(115, 2, 20)), *ctx), kParseHandled);
  ASSERT_EQ(receiver.errors.size(), 1u);
  EXPECT_EQ(receiver.errors[0], hash_of('h') + "|0|task not exist!");
  EXPECT_EQ(ctx->current().ip, 0x0A000002u); // a failure moves nothing

  // Two entries need 20 + 40 * 2 = 100 bytes.
  ASSERT_EQ(dispatch(sealed(scrape_reply(2, 100)), *ctx), kParseHandled);
  ASSERT_EQ(receiver.scrapes.size(), 1u);
  EXPECT_EQ(receiver.scrapes[0].count, 2u);
  ASSERT_EQ(receiver.scrapes[0].states.size(), 2u);
  EXPECT_EQ(receiver.scrapes[0].states[1].figures[4], 50u);
}

TEST_F(ParserTest, MalformedReplyChangesNothing) {
  auto ctx = context();
  // 42 differs from the waits these replies could have set: 300 from the peer list, 30 from the
  // multi-redirect and 0 from its redirect.
  ctx->set_wait(42);
  // Each reply is well formed except for its length, which is one byte off the accepted range.
  // This shows that the length is checked before the first call on the context.
  for (std::string reply : {peer_list_reply(2, 1, 2, 105), multi_redirect_reply(1, 59), scrape_reply(1, 61)}) {
    EXPECT_EQ(dispatch(sealed(reply), *ctx), kParseMalformed);
  }
  EXPECT_TRUE(receiver.peer_lists.empty());
  EXPECT_TRUE(receiver.scrapes.empty());
  EXPECT_TRUE(receiver.redirects.empty());
  EXPECT_TRUE(receiver.reports.empty());
  EXPECT_EQ(ctx->machine().state(kStateWait).timeout(), 42);
  EXPECT_EQ(ctx->current().ip, 0x7F000001u);
}

} // namespace parser_test
