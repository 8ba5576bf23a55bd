// What the detector puts on the wire and reads back: requests, keep-alives,
// answer bodies, and the record types of its addresses.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "kernel/natdetector/CVmKeepAliveEncoder.h"
#include "kernel/natdetector/CVmNatDetectorDecoder.h"
#include "kernel/natdetector/CVmNatDetectorEncoder.h"
#include "kernel/natdetector/CVmNatResponseAnalyzer.h"
#include "kernel/natdetector/nat_detector_value_store.h"
#include "kernel/natdetector/nataddr.h"
#include "kernel/session/c2s_header.h"
#include "kernel/session/ic2s_task.h"
#include "kernel/session/ic2s_task_manager.h"

namespace nat_detector_messages_test {

using Bytes = std::vector<uint8_t>;
using NatDetector::CVmNatResponseAnalyzer;

sockaddr_in inet(const char* dotted, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

// Reads two bytes with the high one first: 0x04 0x01 gives 4 * 256 + 1 = 1025.
uint16_t be16(const Bytes& m, size_t at) { return static_cast<uint16_t>((m[at] << 8) | m[at + 1]); }

// Checks the layout of a request: address at bytes 16-19, port at 20-21, command at 22-23, then 0
// to 7 padding bytes, which gives sizes from 24 to 31.
TEST(NatDetectorMessages, RequestCarriesLocalAddressCommandAndPadding) {
  const sockaddr_in local = inet("192.0.2.10", 40001);
  NatDetector::nat_detector_value_store().set(NatDetector::kLocalAddressKey, local);
  std::set<size_t> lengths;
  for (const uint16_t command : {NatDetector::kRequestKind1, NatDetector::kRequestKind2}) {
    NatDetector::CVmNatDetectorEncoder encoder(command);
    for (int i = 0; i < 200; ++i) {
      Bytes m;
      ASSERT_EQ(encoder.encode(m, 77), 0);
      ASSERT_GE(m.size(), 24u);
      ASSERT_LE(m.size(), 31u);
      // Sizes from both commands go into one set, 400 messages in all, for the check after the
      // loops.
      lengths.insert(m.size());
      // Byte 3 stays 24 whatever the padding adds, while the total length at byte 6 follows the
      // real size.
      EXPECT_EQ(m[3], 24);
      EXPECT_EQ(be16(m, 6), m.size()); // low half of the total length
      EXPECT_EQ(be16(m, 8), command);
      EXPECT_EQ(be16(m, 22), be16(m, 8)); // the command again, before scrambling
      EXPECT_EQ(std::memcmp(m.data() + 16, &local.sin_addr.s_addr, 4), 0);
      EXPECT_EQ(std::memcmp(m.data() + 20, &local.sin_port, 2), 0);

      // Through the detector's header routines and back.
      Bytes scrambled = m;
      // Works on the copy, so m remains the reference for the comparisons below. The result is the
      // 24 from byte 3, not the padded size.
      ASSERT_EQ(nat_detector_scramble(scrambled.data(), static_cast<int>(scrambled.size())), 24);
      // The total length must be readable while the header is still scrambled.
      EXPECT_EQ(c2s_header_get_length(scrambled.data()), m.size());
      ASSERT_EQ(c2s_header_unscramble(scrambled.data(), static_cast<int>(scrambled.size())), 24);
      // Bytes 14-15 now hold the check value the scrambling wrote.
      EXPECT_TRUE(std::equal(m.begin() + 3, m.begin() + 14, scrambled.begin() + 3));
      // Address, port and command must survive the round trip; the padding from byte 24 on is not
      // compared.
      EXPECT_TRUE(std::equal(m.begin() + 16, m.begin() + 24, scrambled.begin() + 16));
    }
  }
  EXPECT_EQ(lengths.size(), 8u) << "every padding count 0..7 occurs";
}

// A store without key 1, as a fresh process has it (the case above sets the
// key in the process-wide store, which keeps it for every later case).
TEST(NatDetectorMessagesFreshProcess, RequestWithoutLocalAddressSendsZeros) {
  // The assignment goes through the returned reference and so empties the shared store itself; the
  // local address stays unset until a later set().
  NatDetector::nat_detector_value_store() = c2s_value_store();
  Bytes m;
  NatDetector::CVmNatDetectorEncoder(1025).encode(m, 1);
  // Six bytes cover the four of the address and the two of the port.
  EXPECT_EQ(Bytes(m.begin() + 16, m.begin() + 22), Bytes(6, 0));
}

// Checks the keep-alive's fixed size, command 1024 and number, then its last two letters after
// scrambling and unscrambling.
TEST(NatDetectorMessages, KeepAliveIsEighteenBytesEndingInGe) {
  NatDetector::CVmKeepAliveEncoder encoder;
  // Old content is put in on purpose: encode must replace it, as appending would give 21 bytes
  // instead of 18.
  Bytes m{1, 2, 3};
  ASSERT_EQ(encoder.encode(m, 9), 0);
  ASSERT_EQ(m.size(), 18u);
  // Here byte 3 equals the whole size, so the two closing letters count as part of the header, and
  // both header calls return 18.
  EXPECT_EQ(m[3], 18);
  EXPECT_EQ(be16(m, 8), 1024);
  EXPECT_EQ(be16(m, 12), 9);
  ASSERT_EQ(nat_detector_scramble(m.data(), 18), 18);
  ASSERT_EQ(c2s_header_unscramble(m.data(), 18), 18);
  EXPECT_EQ(m[16], 'g');
  EXPECT_EQ(m[17], 'e');
}

// The command is read from bytes 6 and 7, high byte first: 0x04 0x81 is 1024 + 129 = 1153. Only
// 1153 and 1154 are accepted among these cases. A refused command such as 1025 is still reported,
// while a body shorter than 8 bytes reports 0.
TEST(NatDetectorMessages, CommandOfAnswerBodies) {
  struct Case {
    Bytes body;
    bool accepted;
    uint16_t command;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 0x04, 0x81}, true, 1153},
      {{1, 2, 3, 4, 5, 6, 0x04, 0x82, 9, 9, 9}, true, 1154},
      {{1, 2, 3, 4, 5, 6, 0x04, 0x01}, false, 1025},
      {{1, 2, 3, 4, 5, 6, 0x04}, false, 0}, // short
      {{}, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that leaves the output untouched fails even
    // where the body is refused.
    uint16_t command = 0xFFFF;
    EXPECT_EQ(nat_detector_command_of(c.body.data(), command, static_cast<int>(c.body.size())),
              c.accepted);
    EXPECT_EQ(command, c.command);
  }
}

// The decoder needs a task for its server address; a bare one will do.
class BareManager : public ic2s_task_manager {
public:
  int open() override { return 0; }
  int scramble(uint8_t*, int) override { return 0; }
  int unscramble(uint8_t*, int) override { return 0; }
  uint32_t get_length(const uint8_t*) override { return 0; }
  int on_message(const uint8_t*, int) override { return 0; }
  int start_tasks() override { return 0; }
  int step() override { return 0; }
  int stop_tasks() override { return 0; }
};
class BareTask : public ic2s_task {
public:
  explicit BareTask(ic2s_task_manager& m) : ic2s_task(m, 0, 7) {}
  int setup() override { return 0; }
  int timed_out() override { return 0; }
};

// An answer body starts with the public address in bytes 0-3 and the port in bytes 4-5. The
// decoder files it under the server address taken from the task, which the test then uses for the
// lookup.
TEST(NatDetectorMessages, DecoderStoresTheAnswerUnderTheTaskServerAndRefusesShortBodies) {
  BareManager manager;
  BareTask task(manager);
  const sockaddr_in server = inet("198.51.100.1", 8000);
  task.set_address(server);
  CVmNatResponseAnalyzer analyzer;
  analyzer.reset();
  // The server is registered before anything is decoded, with the same address and port as the
  // task.
  analyzer.add_server(server);
  NatDetector::CVmNatDetectorDecoder decoder(1153, task, analyzer);

  // Lengths 0 to 5 cannot hold the address and port, which need 6 bytes together.
  for (size_t n = 0; n < 6; ++n) {
    EXPECT_EQ(decoder.decode(Bytes(n, 0xAA)), -1) << n;
  }
  // A refused body must leave nothing behind, not even a partly filled answer.
  EXPECT_FALSE(analyzer.answer(server.sin_addr.s_addr, server.sin_port).answered);

  const sockaddr_in pub = inet("203.0.113.5", 5000);
  // Bytes 6 and 7 stay zero. Decoding still succeeds, because the command was given to the
  // decoder's constructor.
  Bytes body(8, 0);
  std::memcpy(body.data(), &pub.sin_addr.s_addr, 4);
  std::memcpy(body.data() + 4, &pub.sin_port, 2);
  ASSERT_EQ(decoder.decode(body), 0);
  const NatDetector::SNatResp got = analyzer.answer(server.sin_addr.s_addr, server.sin_port);
  EXPECT_TRUE(got.answered);
  EXPECT_TRUE(got.early);
  EXPECT_EQ(got.address, pub.sin_addr.s_addr);
  EXPECT_EQ(got.port, pub.sin_port);
}

TEST(NatAddr, EmptyValueAndQueries) {
  VM::nataddr empty;
  EXPECT_EQ(empty.get_public_address().sin_family, AF_INET);
  EXPECT_EQ(empty.get_local_address().sin_family, AF_INET);
  EXPECT_EQ(empty.type(), 0);
  EXPECT_EQ(empty.get_extra(), 0u);
  EXPECT_FALSE(empty.is_valid());

  // A record is valid only with both a nonzero address and a nonzero type, so the first two rows
  // each lack one of them. Types 10 and 11 are valid but have direction 0, since only 2 and 4 give
  // a direction.
  struct Case {
    const char* address;
    int64_t type;
    bool valid;
    int direction;
  } cases[] = {
      {"0.0.0.0", 1, false, 0},       {"203.0.113.5", 0, false, 0},
      {"203.0.113.5", 1, true, 0},    {"203.0.113.5", 2, true, 1},
      {"203.0.113.5", 4, true, -1},   {"203.0.113.5", 10, true, 0},
      {"203.0.113.5", 11, true, 0},
  };
  for (const Case& c : cases) {
    VM::nataddr n;
    n.set_public_address(inet(c.address, 1));
    n.set_type(c.type);
    EXPECT_EQ(n.is_valid(), c.valid) << c.address << " " << c.type;
    EXPECT_EQ(n.port_direction(), c.direction) << c.type;
  }

  VM::nataddr a;
  VM::nataddr b;
  a.set_public_address(inet("203.0.113.5", 1));
  b.set_public_address(inet("203.0.113.5", 2));
  // Ports 1 and 2 differ here, yet the records match because only the addresses count.
  EXPECT_TRUE(a.same_public_ip(b));
  b.set_public_address(inet("203.0.113.6", 1));
  EXPECT_FALSE(a.same_public_ip(b));

  EXPECT_TRUE(sockaddr_is_unusable(inet("203.0.113.5", 0)));
  EXPECT_TRUE(sockaddr_is_unusable(inet("255.255.255.255", 80)));
  EXPECT_FALSE(sockaddr_is_unusable(inet("203.0.113.5", 80)));
}

} // namespace nat_detector_messages_test
