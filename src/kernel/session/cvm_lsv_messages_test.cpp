/*
 * Checks the login-server messages from single bytes up to a whole exchange. The header tests
 * scramble and unscramble fixed and generated messages, the request tests read encoder output at
 * its byte offsets, and the reply tests feed hand-built messages to the decoders and the router.
 * The exchange test then joins these parts over a local UDP socket, with a small manager and task
 * defined here. Most cases start from filled_state and from the reply builders, so a change of
 * layout has to be made there as well.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "foundation/VmClock.h"
#include "kernel/session/VmLoginKeyTable.h"
#include "kernel/session/c2s_test_peer_test.h"
#include "kernel/session/cvm_lsv_decoders.h"
#include "kernel/session/cvm_lsv_encoders.h"
#include "kernel/session/ic2s_task_manager.h"
#include "kernel/session/lsv_header.h"
#include "kernel/session/lsv_reply_route.h"
#include "kernel/session/lsv_server.h"
#include "foundation/VmSettings.h"
#include "kernel/session/vm_unified_header.h"

namespace {

using lsv_messages_bytes = std::vector<uint8_t>;

// A login accepted reply (extra 0x0102, heartbeat 30 s, miss limit 3, flux
// 60 s, sequence 7) as built, and on the wire with key row 5 and random
// bytes 34 12.
const lsv_messages_bytes kLoginPlain = {0x34, 0x12, 0x51, 0x18, 0x00, 0x00, 0x00, 0x18,
                                        0x02, 0x81, 0x00, 0x01, 0x00, 0x07, 0x73, 0xD8,
                                        0x01, 0x02, 0x00, 0x1E, 0x03, 0x00, 0x00, 0x3C};
// Bytes 0 to 2 are the same in both forms; the scrambling starts at byte 3.
const lsv_messages_bytes kLoginWire = {0x34, 0x12, 0x51, 0x23, 0x3B, 0x8A, 0xA1, 0x36,
                                       0x39, 0x0B, 0xA1, 0x2F, 0x3B, 0x8D, 0xD2, 0xF6,
                                       0x3A, 0x88, 0xA1, 0x30, 0x38, 0x8A, 0xA1, 0x12};
// A heartbeat answer with server message (command 7, argument 1, id
// 0x01020304, text "abc"), 33 bytes, key row 15, random bytes A5 5A.
const lsv_messages_bytes kHeartPlain = {0xA5, 0x5A, 0xF1, 0x21, 0x00, 0x00, 0x00, 0x21, 0x02,
                                        0x83, 0x00, 0x01, 0x00, 0x09, 0x9E, 0x61, 0x00, 0x00,
                                        0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03,
                                        0x04, 0x00, 0x03, 0x61, 0x62, 0x63};
// The odd length of 33 leaves one byte after the last group of four, so the end of a message that
// is not a multiple of four is covered as well.
const lsv_messages_bytes kHeartWire = {0xA5, 0x5A, 0xF1, 0x1D, 0x3C, 0xA6, 0xB3, 0x65, 0x3E,
                                       0x25, 0xB3, 0x45, 0x3C, 0xAF, 0x2D, 0x25, 0x3C, 0xA6,
                                       0xB3, 0x43, 0x3C, 0xA6, 0xB3, 0x45, 0x3D, 0xA4, 0xB0,
                                       0x40, 0x3C, 0xA5, 0xD2, 0x26, 0x5F};

// A plain reply: header with total length `total`, command, body zero.
lsv_messages_bytes reply(uint16_t command, int total) {
  // The check value in bytes 14 and 15 stays zero. That suits the decoders, which do not look at
  // it; a reply meant for the wire has to go through lsv_header_scramble first.
  lsv_messages_bytes m(static_cast<size_t>(total), 0);
  m[3] = static_cast<uint8_t>(total & 0xFF);
  vm_unified_header::write_u32(m.data() + 4, static_cast<uint32_t>(total));
  vm_unified_header::write_u16(m.data() + 8, command);
  vm_unified_header::write_u16(m.data() + 10, 1);
  return m;
}

// A heartbeat answer whose server message has `text_length` in its field and
// `text` bytes of text present.
lsv_messages_bytes heart_answer(uint32_t command, uint32_t argument, uint32_t id, int text_field,
                                int text_present) {
  // The message is sized by text_present while the length field carries text_field, so a caller
  // can make the two disagree. With field 4 and 3 bytes present, the total is 33 but the text
  // claims one byte more than the body holds.
  lsv_messages_bytes m = reply(lsv::kReplyHeartbeat, 30 + text_present);
  vm_unified_header::write_u32(m.data() + 16, command);
  vm_unified_header::write_u32(m.data() + 20, argument);
  vm_unified_header::write_u32(m.data() + 24, id);
  vm_unified_header::write_u16(m.data() + 28, static_cast<uint16_t>(text_field));
  for (int i = 0; i < text_present; ++i) m[30 + static_cast<size_t>(i)] = static_cast<uint8_t>('a' + i % 26);
  return m;
}

// A session state with a value for every key the login request reads. The values differ enough
// that a field written at the wrong offset shows up in the layout test.
lsv::session_state filled_state() {
  lsv::session_state s;
  uint8_t peer[20];
  // Runs from 0xC0 to 0xD3, so both ends of the id can be recognised in a request.
  for (int i = 0; i < 20; ++i) peer[i] = static_cast<uint8_t>(0xC0 + i);
  s.store.set_data(lsv::kKeyPeerId, peer, 20);
  const uint8_t version[4] = {3, 0, 4, 12};
  int32_t v;
  // The bytes are copied into the integer instead of being computed, because the encoder copies
  // them out the same way. The request then carries 3, 0, 4, 12 on a machine of either byte order.
  std::memcpy(&v, version, 4);
  s.store.set_int(lsv::kKeyKernelVersion, v);
  const uint8_t param[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  std::memcpy(&v, param, 4);
  s.store.set_int(lsv::kKeyGlobalParam2, v);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0xC0A80102); // 192.168.1.2
  local.sin_port = htons(18000);
  s.store.set(lsv::kKeyLocalAddress, local);
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  s.store.set_data(lsv::kKeyMacAddress, mac, 6);
  const uint8_t nat = 3, mode = 0, client = 201;
  s.store.set_data(lsv::kKeyNatType, &nat, 1);
  s.store.set_data(lsv::kKeyModeFlag, &mode, 1);
  s.store.set_data(lsv::kKeyClientCode, &client, 1);
  return s;
}

// ---- header routines ------------------------------------------------------

TEST(lsv_header, golden_messages_unscramble_to_their_plain_form) {
  // Pins two rows of the key table directly, so a changed table is reported here and not only as a
  // golden message that fails to unscramble.
  EXPECT_EQ(VM::scramble_tables::kLoginKeyTable[0], (std::array<uint8_t, 4>{0x4E, 0x57, 0x5D, 0xE3}));
  EXPECT_EQ(VM::scramble_tables::kLoginKeyTable[15], (std::array<uint8_t, 4>{0x99, 0xFC, 0xB3, 0x44}));
  for (const auto& [wire, plain] : {std::pair{kLoginWire, kLoginPlain}, std::pair{kHeartWire, kHeartPlain}}) {
    // The length can be read while the message is still scrambled, which a receiver needs in order
    // to cut messages before unscrambling them.
    EXPECT_EQ(lsv_header_get_length(wire.data()), plain.size());
    lsv_messages_bytes m = wire;
    EXPECT_EQ(lsv_header_unscramble(m.data(), static_cast<int>(m.size())), static_cast<int>(plain.size()));
    EXPECT_EQ(m, plain);
  }
}

// Runs from a bare 16-byte header to 255, the largest total that byte 3 can hold; 256 would be
// stored as 0.
TEST(lsv_header, scramble_round_trips_every_covered_length) {
  // The fixed seed makes the random bytes of the scrambling the same on each run with a given C
  // library, so a failure can be repeated.
  std::srand(7);
  for (int total = 16; total <= 255; ++total) {
    SCOPED_TRACE(total);
    lsv_messages_bytes plain = reply(lsv::kReplyLogin, total);
    for (int i = 16; i < total; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    lsv_messages_bytes wire = plain;
    ASSERT_EQ(lsv_header_scramble(wire.data(), total), total);
    // The low four bits of byte 2 carry the scramble version, which is 1. The bits above them
    // select the key row and may differ from one message to the next.
    EXPECT_EQ(wire[2] & 0x0F, 1);
    EXPECT_EQ(lsv_header_get_length(wire.data()), static_cast<uint32_t>(total));
    lsv_messages_bytes back = wire;
    ASSERT_EQ(lsv_header_unscramble(back.data(), total), total);
    // Everything from byte 3 on is restored; the check value is in 14-15.
    EXPECT_TRUE(std::equal(back.begin() + 3, back.begin() + 14, plain.begin() + 3));
    // Bytes 14 and 15 are skipped for the same reason: scrambling has put the check value there.
    EXPECT_TRUE(std::equal(back.begin() + 16, back.end(), plain.begin() + 16));
    // The check value is stored low byte first, unlike the other header fields, which are
    // big-endian.
    EXPECT_EQ(vm_unified_header::compute_check_value(back.data(), total),
              back[14] | (back[15] << 8));
  }
}

// Each row spoils one property of a message, and a return of 0 means refused. The rows made from
// the golden login message keep everything else intact, so the refusal can be traced to the
// changed byte.
TEST(lsv_header, unacceptable_messages_are_refused) {
  struct row {
    std::string name;
    lsv_messages_bytes message;
    int length;
  };
  lsv_messages_bytes version0 = kLoginWire;
  // Clears the version bits and keeps the key row: 0x51 becomes 0x50.
  version0[2] &= 0xF0;
  lsv_messages_bytes body_changed = kLoginWire;
  // One flipped body bit leaves the lengths and the version valid, so the refusal has to come from
  // the check value.
  body_changed[20] ^= 0x01;
  lsv_messages_bytes longer = kLoginWire; // covered length 17 more than received
  // Byte 3 goes out XORed with 0x0F ^ 0x34 = 0x3B, so the wanted length is masked by hand: 24 + 17
  // = 41 is 0x29, and 0x29 ^ 0x3B = 0x12. Unscrambling then sees 41 covered bytes in a message of
  // 24.
  longer[3] = static_cast<uint8_t>((24 + 17) ^ (0x0F ^ 0x34));
  lsv_messages_bytes covered15 = kLoginWire;
  // The same mask turns 15 into 0x34, a covered length one short of the header.
  covered15[3] = static_cast<uint8_t>(15 ^ (0x0F ^ 0x34));
  lsv_messages_bytes full = reply(lsv::kReplyLogin, 256); // covered length 0
  lsv_messages_bytes full_wire = full;
  // Scrambling refuses such a message as well, since 256 & 0xFF leaves 0 in byte 3.
  EXPECT_EQ(lsv_header_scramble(full_wire.data(), 256), 0);
  const std::vector<row> rows = {
      {"shorter than a header", lsv_messages_bytes(kLoginWire.begin(), kLoginWire.begin() + 15),
       15},
      {"scramble version 0", version0, 24},
      {"a changed body byte", body_changed, 24},
      {"covered length beyond the message", longer, 24},
      {"covered length below 16", covered15, 24},
      {"256 bytes cover nothing", full_wire, 256},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    lsv_messages_bytes m = r.message;
    EXPECT_EQ(lsv_header_unscramble(m.data(), r.length), 0);
    // Only this refusal is required to leave the buffer untouched. Unscrambling works in place, so
    // callers should not count on the contents after the other refusals.
    if (r.name == "scramble version 0") {
      EXPECT_EQ(m, r.message);
    }
  }
  lsv_messages_bytes small(15, 0);
  // Byte 3 agrees with the real size here, so it is the missing header byte that gets the message
  // refused.
  small[3] = 15;
  EXPECT_EQ(lsv_header_scramble(small.data(), 15), 0);
  lsv_messages_bytes claims_more = reply(lsv::kCmdLogin, 30);
  // The opposite case: 40 covered bytes are claimed in a buffer of 30, and scrambling them would
  // run past its end.
  claims_more[3] = 40;
  EXPECT_EQ(lsv_header_scramble(claims_more.data(), 30), 0);
}

// ---- requests ----------------------------------------------------------------

TEST(lsv_requests, login_request_layout) {
  const lsv::session_state s = filled_state();
  lsv::cvm_login_encoder e(s);
  // Starts with old content to show that encode replaces the vector instead of appending to it.
  lsv_messages_bytes out = {1, 2, 3};
  std::srand(1);
  ASSERT_EQ(e.encode(out, 0x1234), 0);
  // The padding adds 0 to 7 bytes, so the size is checked as a range and the length fields against
  // the actual size.
  ASSERT_GE(out.size(), 60u);
  ASSERT_LE(out.size(), 67u);
  const uint8_t* m = out.data();
  EXPECT_EQ(m[0] | m[1] | m[2], 0);
  EXPECT_EQ(m[3], out.size());
  EXPECT_EQ(vm_unified_header::read_u32(m + 4), out.size());
  EXPECT_EQ(vm_unified_header::read_u16(m + 8), 513);
  EXPECT_EQ(vm_unified_header::read_u16(m + 10), 2);
  EXPECT_EQ(vm_unified_header::read_u16(m + 12), 0x1234);
  EXPECT_EQ(m[14] | m[15], 0);
  EXPECT_EQ(m[16], 0xC0);
  // The last byte of the 20-byte peer id, which ends right before the kernel version at 36.
  EXPECT_EQ(m[35], 0xC0 + 19);
  EXPECT_EQ(lsv_messages_bytes(m + 36, m + 40), (lsv_messages_bytes{3, 0, 4, 12}));
  EXPECT_EQ(lsv_messages_bytes(m + 40, m + 44), (lsv_messages_bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  // The port follows the address with its high byte first: 18000 is 70 * 256 + 80, so the last two
  // bytes are 70 and 80.
  EXPECT_EQ(lsv_messages_bytes(m + 44, m + 50),
            (lsv_messages_bytes{192, 168, 1, 2, 18000 >> 8, 18000 & 0xFF}));
  EXPECT_EQ(lsv_messages_bytes(m + 50, m + 56),
            (lsv_messages_bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(lsv_messages_bytes(m + 56, m + 60), (lsv_messages_bytes{3, 0, 201, 'Z'}));
}

// The padded requests share one table because they differ only in base length, command and
// version. The two reports are encoded without a set_report call, so their contents are zeros.
TEST(lsv_requests, lengths_and_padding) {
  lsv::session_state s = filled_state();
  lsv::cvm_login_encoder login(s);
  lsv::cvm_logout_encoder logout(s);
  lsv::cvm_buff_encoder buff(s);
  lsv::cvm_pause_encoder pause(s);
  struct row {
    const char* name;
    ic2s_msg_encoder* encoder;
    size_t base;
    uint16_t command;
    uint16_t version;
  };
  const row rows[] = {{"login", &login, 60, 513, 2}, {"logout", &logout, 36, 514, 1},
                      {"buffering", &buff, 64, 517, 1}, {"pause", &pause, 64, 518, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::set<size_t> lengths;
    std::srand(3);
    // With 200 draws from eight lengths, the chance of missing one is negligible, and the seed set
    // for each row keeps the outcome repeatable.
    for (int i = 0; i < 200; ++i) {
      lsv_messages_bytes out;
      r.encoder->encode(out, 1);
      lengths.insert(out.size());
      EXPECT_EQ(out[3], out.size() & 0xFF);
      EXPECT_EQ(vm_unified_header::read_u16(out.data() + 8), r.command);
      EXPECT_EQ(vm_unified_header::read_u16(out.data() + 10), r.version);
    }
    // Every padding length 0 to 7 occurs, no other.
    EXPECT_EQ(lengths.size(), 8u);
    EXPECT_EQ(*lengths.begin(), r.base);
    // Eight distinct lengths between base and base + 7 can only be all of them.
    EXPECT_EQ(*lengths.rbegin(), r.base + 7);
  }
}

TEST(lsv_requests, missing_values_go_out_as_zero_bytes) {
  lsv::session_state empty;
  lsv::cvm_login_encoder e(empty);
  lsv_messages_bytes out;
  e.encode(out, 1);
  // Stops at byte 59, which holds the constant mark and not a stored value. From byte 60 on there
  // may be random padding.
  EXPECT_TRUE(std::all_of(out.begin() + 16, out.begin() + 59, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(out[59], 'Z');
}

TEST(lsv_requests, heartbeat_acknowledges_and_removes_pending_messages) {
  lsv::session_state s = filled_state();
  lsv::cvm_heart_encoder e(s);
  lsv_messages_bytes out;
  e.encode(out, 9);
  EXPECT_EQ(out.size(), 40u);
  EXPECT_EQ(vm_unified_header::read_u16(out.data() + 10), 3);
  // Mode flag 0 and client code 201, then two bytes the encoder never sets.
  EXPECT_EQ(lsv_messages_bytes(out.begin() + 36, out.begin() + 40),
            (lsv_messages_bytes{0, 201, 0, 0}));

  s.pending[lsv::pending_key(7, 2)] = {-1, {}};     // delivered
  // An entry whose argument is not -1 has not been delivered yet, but it is acknowledged and
  // removed like the others.
  s.pending[lsv::pending_key(5, 9)] = {4, {'x'}};   // not yet delivered
  s.pending[lsv::pending_key(7, 1)] = {-1, {}};
  e.encode(out, 10);
  // Three acknowledgements of 8 bytes after the 40 fixed ones: 40 + 24 = 64.
  ASSERT_EQ(out.size(), 64u);
  // The entries were added as 7/2, 5/9, 7/1, so this order comes from the table's keys and not
  // from insertion.
  const uint32_t expected[] = {5, 9, 7, 1, 7, 2}; // key order: command, then id
  for (int i = 0; i < 6; ++i) EXPECT_EQ(vm_unified_header::read_u32(out.data() + 40 + 4 * i), expected[i]);
  EXPECT_TRUE(s.pending.empty());

  // More than one request can carry: the rest waits for the next heartbeat.
  for (uint32_t id = 0; id < 30; ++id) s.pending[lsv::pending_key(1, id)] = {-1, {}};
  e.encode(out, 11);
  // 26 of the 30 entries fit, which makes 40 + 208 = 248 bytes and leaves 4 in the table.
  EXPECT_EQ(out.size(), 40u + 8u * lsv::cvm_heart_encoder::kMaxAcks);
  EXPECT_LT(out.size(), 256u);
  EXPECT_EQ(s.pending.size(), 30u - lsv::cvm_heart_encoder::kMaxAcks);
  lsv_messages_bytes wire = out;
  // The largest heartbeat must still be accepted for scrambling; a 27th acknowledgement would
  // bring it to 256 and a covered length of 0.
  EXPECT_EQ(lsv_header_scramble(wire.data(), static_cast<int>(wire.size())), static_cast<int>(out.size()));
}

TEST(lsv_requests, flux_report_totals_and_locations) {
  lsv::session_state s = filled_state();
  lsv::cvm_flux_encoder e(s);
  lsv_messages_bytes out;
  e.encode(out, 1);
  EXPECT_EQ(out.size(), 46u);
  s.upload_kib = 0x01020304;
  s.download_kib = 77;
  // Twelve codes are inserted from high to low, so both the sorting and the limit of ten are put
  // to the test. Code 1 gets 2048 + 1023 = 3071 bytes, which must be reported as 2 KiB and not
  // rounded up to 3.
  for (uint16_t code = 12; code > 0; --code) s.location_flux[code] = code * 2048u + 1023u;
  e.encode(out, 2);
  // 46 fixed bytes and ten entries of 6; codes 11 and 12 are left out.
  ASSERT_EQ(out.size(), 106u);
  EXPECT_EQ(vm_unified_header::read_u16(out.data() + 10), 2);
  EXPECT_EQ(vm_unified_header::read_u32(out.data() + 36), 0x01020304u);
  EXPECT_EQ(vm_unified_header::read_u32(out.data() + 40), 77u);
  EXPECT_EQ(vm_unified_header::read_u16(out.data() + 44), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(vm_unified_header::read_u16(out.data() + 46 + 6 * i), i + 1); // code order
    EXPECT_EQ(vm_unified_header::read_u32(out.data() + 48 + 6 * i), 2u * (i + 1)); // KiB, truncated
  }
}

// The pause encoder stands for the buffering one too: both inherit encode and set_report and
// differ only in the command.
TEST(lsv_requests, reports_carry_their_content) {
  const lsv::session_state s = filled_state();
  lsv::cvm_pause_encoder e(s);
  uint8_t id[20];
  for (int i = 0; i < 20; ++i) id[i] = static_cast<uint8_t>(i + 1);
  e.set_report(id, 300, 0xFFFF);
  lsv_messages_bytes out;
  e.encode(out, 1);
  EXPECT_EQ(lsv_messages_bytes(out.begin() + 36, out.begin() + 56),
            lsv_messages_bytes(id, id + 20));
  EXPECT_EQ(vm_unified_header::read_u16(out.data() + 56), 300);
  EXPECT_EQ(vm_unified_header::read_u16(out.data() + 58), 0xFFFF);
  // The reserved bytes. Random padding starts only at 64, so these must be zero whatever the seed.
  EXPECT_EQ(vm_unified_header::read_u32(out.data() + 60), 0u);
}

// ---- replies -------------------------------------------------------------------

class login_task : public ic2s_task {
public:
  // The least a task needs to carry the login codec. It is created with type kTypeLogin, which the
  // login decoder requires before it will mark a redirect.
  explicit login_task(ic2s_task_manager& m) : ic2s_task(m, lsv::kTaskKeyLogin, lsv::kTypeLogin) {}
  int setup() override { return 0; }
  // Exactly timeout_ms after sending still counts as in time; only a later moment gives -1.
  int timed_out() override { return now_ms() - send_stamp() > timeout_ms() ? -1 : 0; }
};

// Joins the real header routines and the real reply filing to the task manager. The task hooks do
// nothing, so a test decides itself when a message is sent, received or decoded.
class lsv_manager : public ic2s_task_manager {
public:
  // Needs the server address in the store and an earlier create_io; without a net_io it returns
  // -1.
  int open() override {
    sockaddr_in server{};
    state.store.get(lsv::kKeyServerAddress, server);
    return net_io() != nullptr ? net_io()->open(server, ic2s_net_io::kFlagNonBlocking) : -1;
  }
  int scramble(uint8_t* b, int n) override { return lsv_header_scramble(b, n); }
  int unscramble(uint8_t* b, int n) override { return lsv_header_unscramble(b, n); }
  uint32_t get_length(const uint8_t* b) override { return lsv_header_get_length(b); }
  int on_message(const uint8_t* b, int n) override { return lsv::file_reply(*this, b, n); }
  int start_tasks() override { return 0; }
  int step() override { return 0; }
  int stop_tasks() override { return 0; }
  lsv::session_state state;
};

// One decoder takes both replies in turn, which also shows what a redirect leaves alone after an
// acceptance.
TEST(lsv_replies, login_decoder_takes_acceptance_and_redirect) {
  lsv_manager m;
  login_task t(m);
  lsv::cvm_login_decoder d(t, m.state);
  EXPECT_EQ(d.decode(kLoginPlain), 0);
  int32_t extra = 0;
  EXPECT_EQ(m.state.store.get_int(lsv::kKeyExtra, extra), 0);
  EXPECT_EQ(extra, 0x0102);
  EXPECT_EQ(m.state.heartbeat_interval_ms, 30000u);
  EXPECT_EQ(m.state.heartbeat_miss_limit, 3);
  EXPECT_EQ(m.state.flux_interval_ms, 60000u);
  EXPECT_EQ(t.get_type(), lsv::kTypeLogin);

  lsv_messages_bytes redirect = reply(lsv::kReplyRedirect, 22);
  // Four address bytes, then the port high byte first: 0x1F90 is 8080.
  const uint8_t target[6] = {10, 1, 2, 3, 0x1F, 0x90};
  std::memcpy(redirect.data() + 16, target, 6);
  EXPECT_EQ(d.decode(redirect), 0);
  EXPECT_EQ(t.get_type(), lsv::kTypeRedirected);
  sockaddr_in server{};
  ASSERT_EQ(m.state.store.get(lsv::kKeyServerAddress, server), 0);
  EXPECT_EQ(ntohl(server.sin_addr.s_addr), 0x0A010203u);
  EXPECT_EQ(ntohs(server.sin_port), 8080);
  EXPECT_EQ(m.state.heartbeat_interval_ms, 30000u); // a redirect changes no setting

  // Too short for their fields: refused without reading past the end.
  EXPECT_EQ(d.decode(lsv_messages_bytes(kLoginPlain.begin(), kLoginPlain.end() - 1)), -1);
  EXPECT_EQ(d.decode(lsv_messages_bytes(redirect.begin(), redirect.end() - 1)), -1);
  EXPECT_EQ(d.decode(lsv_messages_bytes(10, 0)), -1);
}

TEST(lsv_replies, heartbeat_answer_cases) {
  struct row {
    std::string name;
    lsv_messages_bytes message;
    int result;
    size_t pending_after;
    size_t text_length;
  };
  lsv_messages_bytes thirteen = reply(lsv::kReplyHeartbeat, 29);
  lsv_messages_bytes claims_more =
      heart_answer(7, 1, 2, 3, 3); // header says 10 bytes more than received
  // The message really has 33 bytes. The header now claims 43, a body of 27, and the decoder must
  // notice this before it compares the text length.
  vm_unified_header::write_u32(claims_more.data() + 4, 43);
  const std::vector<row> rows = {
      {"bare answer", reply(lsv::kReplyHeartbeat, 16), 0, 0, 0},
      {"13-byte body carries nothing", thirteen, 0, 0, 0},
      {"14-byte body, empty text", heart_answer(7, 1, 2, 0, 0), 0, 1, 0},
      {"text", heart_answer(7, 1, 2, 3, 3), 0, 1, 3},
      {"text length one more than the body", heart_answer(7, 1, 2, 4, 3), -1, 0, 0},
      {"text longer than 1024", heart_answer(7, 1, 2, 1025, 200), -1, 0, 0},
      {"total length beyond the received bytes", claims_more, -1, 0, 0},
      {"shorter than a header", lsv_messages_bytes(8, 0), -1, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh state for each row, so pending_after counts only what that row's message added.
    lsv::session_state s;
    lsv::cvm_heart_decoder d(s);
    EXPECT_EQ(d.decode(r.message), r.result);
    ASSERT_EQ(s.pending.size(), r.pending_after);
    if (r.pending_after == 1) {
      const auto& [key, entry] = *s.pending.begin();
      EXPECT_EQ(key, lsv::pending_key(7, 2));
      EXPECT_EQ(entry.argument, 1);
      EXPECT_EQ(entry.text.size(), r.text_length);
    }
  }
}

TEST(lsv_replies, a_server_message_is_kept_once_and_all_ones_looks_delivered) {
  lsv::session_state s;
  lsv::cvm_heart_decoder d(s);
  EXPECT_EQ(d.decode(heart_answer(7, 1, 2, 2, 2)), 0);
  // Same command and id with another argument: the decoder still returns 0, since a repeated
  // message is no error, but the first copy stays.
  EXPECT_EQ(d.decode(heart_answer(7, 5, 2, 0, 0)), 0);
  ASSERT_EQ(s.pending.size(), 1u);
  EXPECT_EQ(s.pending.begin()->second.argument, 1);
  EXPECT_EQ(s.pending.begin()->second.text, (lsv_messages_bytes{'a', 'b'}));
  // The argument is unsigned on the wire and signed in the table, so all ones turns into -1, the
  // value that marks a delivered entry. The id 2 is reused, yet command 8 makes it a separate key.
  EXPECT_EQ(d.decode(heart_answer(8, 0xFFFFFFFFu, 2, 0, 0)), 0);
  EXPECT_EQ(s.pending.at(lsv::pending_key(8, 2)).argument, -1);
}

// Login acceptance and redirect go to the same task, key 0, and each is tested on both sides of
// its own minimum. The answers 643 to 647 need only a header. Commands outside the table, a
// request command among them, give -1.
TEST(lsv_replies, routing_by_command_and_minimum_length) {
  struct row {
    uint16_t command;
    int length;
    int key;
  };
  const row rows[] = {
      {641, 23, -1}, {641, 24, 0}, {655, 21, -1}, {655, 22, 0}, {643, 16, 1}, {644, 16, 2},
      {645, 16, 4},  {646, 16, 5}, {647, 16, 6},  {642, 40, -1}, {648, 40, -1}, {654, 40, -1}, {513, 60, -1},
  };
  for (const row& r : rows) {
    // Puts command and length into one number for the failure message: 641 with 23 bytes shows as
    // 641023.
    SCOPED_TRACE(r.command * 1000 + r.length);
    const lsv_messages_bytes m = reply(r.command, r.length);
    EXPECT_EQ(lsv::reply_task_key(m.data(), r.length), r.key);
  }
  const lsv_messages_bytes m = reply(641, 24);
  // The buffer holds a complete reply, so it is the length passed in that decides.
  EXPECT_EQ(lsv::reply_task_key(m.data(), 15), -1);
}

TEST(lsv_replies, filing_keeps_the_first_unclaimed_reply) {
  lsv_manager m;
  const lsv_messages_bytes first = reply(lsv::kReplyFlux, 16);
  lsv_messages_bytes second = reply(lsv::kReplyFlux, 20);
  EXPECT_EQ(lsv::file_reply(m, first.data(), 16), 0);
  // Until a task takes the first reply, a second one for the same key is refused and does not
  // replace it. The different lengths, 16 and 20, let the last check tell which was kept.
  EXPECT_EQ(lsv::file_reply(m, second.data(), 20), -1);
  EXPECT_EQ(lsv::file_reply(m, reply(642, 16).data(), 16), -1);
  lsv_messages_bytes taken;
  EXPECT_EQ(m.take_reply(lsv::kTaskKeyFlux, taken), 0);
  EXPECT_EQ(taken, first);
}

// ---- a login exchange on a real socket ---------------------------------------

TEST(lsv_exchange, login_request_and_reply_over_udp) {
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  c2s_test::test_server server(ic2s_net_io::kKindUdp);
  lsv_manager m;
  m.state = filled_state();
  m.state.store.set(lsv::kKeyServerAddress, server.address());
  // Has to come before open, which fails without a net_io, while the server address must already
  // be in the store for open to read.
  m.create_io(ic2s_net_io::kKindUdp);
  ASSERT_EQ(m.open(), 0);
  login_task t(m);
  // Encoder and decoder keep references into m and t, so both have to live as long as the codec is
  // in use.
  t.set_codec(std::make_unique<ic2s_msg_codec>(std::make_unique<lsv::cvm_login_encoder>(m.state),
                                               std::make_unique<lsv::cvm_login_decoder>(t, m.state)));
  ASSERT_EQ(t.encrypt(), 0);
  int sent = ic2s_task::kStepStay;
  // The socket does not block, so a step may have to be repeated; the limit of 100 turns a stuck
  // send into a failure instead of a hang.
  for (int i = 0; i < 100 && sent == ic2s_task::kStepStay; ++i) sent = t.send_step();
  ASSERT_EQ(sent, ic2s_task::kStepOk);

  // The server side: unscramble, read, answer with a scrambled 641.
  auto request = server.receive(0);
  ASSERT_TRUE(request.has_value());
  const int total = static_cast<int>(lsv_header_get_length(request->data()));
  EXPECT_EQ(total, static_cast<int>(request->size()));
  ASSERT_EQ(lsv_header_unscramble(request->data(), total), total);
  EXPECT_EQ(vm_unified_header::read_u16(request->data() + 8), lsv::kCmdLogin);
  // The first request of a task carries sequence number 1.
  EXPECT_EQ(vm_unified_header::read_u16(request->data() + 12), 1);
  EXPECT_EQ(request->at(59), 'Z');
  // The reply is longer than the 24 bytes the decoder needs, since a server may pad its answers;
  // the surplus must neither be refused nor change a field.
  lsv_messages_bytes answer = reply(lsv::kReplyLogin, 27); // three bytes beyond the fields
  vm_unified_header::write_u16(answer.data() + 18, 45);
  // Scrambling comes last because the check value is computed over the fields written above.
  ASSERT_EQ(lsv_header_scramble(answer.data(), 27), 27);
  server.reply(answer);

  int got = ic2s_task::kStepStay;
  for (int i = 0; i < 100 && got == ic2s_task::kStepStay; ++i) {
    c2s_test::wait_readable(m.net_io()->socket(), 20);
    // The manager reads the socket and files each complete message under its task's key; only then
    // can the task's receive step find the reply.
    m.receive_and_cut();
    got = t.receive_step();
  }
  ASSERT_EQ(got, ic2s_task::kStepOk);
  EXPECT_EQ(t.in().size(), 27u);
  // Decoding is a separate step: up to here the reply has been received and unscrambled, but the
  // session state is unchanged.
  ASSERT_EQ(t.codec()->decode(t.in()), 0);
  EXPECT_EQ(m.state.heartbeat_interval_ms, 45000u);
}

} // namespace

namespace {

// Settings outlive a single test, so they are reset at the start, to see the defaults, and again
// at the end, to leave nothing behind for other tests.
TEST(lsv_server, configured_endpoint_with_sane_fallbacks) {
  VM::settings_reset();
  EXPECT_EQ(lsv_server_host(), "login.velmorin.invalid");
  EXPECT_EQ(lsv_server_port(), 8080);
  VM::settings_set("login_server_host", "127.0.0.1");
  VM::settings_set("login_server_port", "18080");
  EXPECT_EQ(lsv_server_port(), 18080);
  const sockaddr_in a = lsv_server_address(lsv_server_port());
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(ntohs(a.sin_port), 18080);
  // 70000 does not fit in 16 bits. The default has to come back, not the wrapped value 70000 -
  // 65536 = 4464.
  VM::settings_set("login_server_port", "70000");
  EXPECT_EQ(lsv_server_port(), 8080);
  VM::settings_reset();
}

} // namespace
