// The tracker-list locator: reply decoding, the saved list and server in the
// configuration, a task's back-off with its protocol swaps, and the list
// versions through a saved list and a server answer.

#include "kernel/tracker/CVmLocationVisitor.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "foundation/VmUtf.h"
#include "kernel/tracker/CVmTlrTask.h"
#include "kernel/tracker/tracker_fakes_test.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmProfile.h"

namespace location_visitor_test {

using namespace tracker_test;

// A plain locator reply: header, then the given group bytes.
std::string locator_reply(const std::string& groups) {
  // The message is made at its full size first, then the groups overwrite the bytes after the
  // 16-byte header.
  std::string m = plain_reply(160, 1, 16 + groups.size());
  m.replace(16, groups.size(), groups);
  return m;
}

// The head packs two numbers into each byte. In 0x23 0x21 0x12 these are tag0 2 and tag1 3, entry
// count 2 and tag2 1, then group 1 of 2. Each entry takes 8 bytes: address, port and two zero
// bytes.
std::string group(uint8_t b0, uint8_t b1, uint8_t b2, const std::vector<std::pair<uint32_t, uint16_t>>& entries) {
  std::string g{static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2), 0};
  for (const auto& [ip, port] : entries) {
    char e[8] = {};
    put32(reinterpret_cast<uint8_t*>(e), ip);
    put16(reinterpret_cast<uint8_t*>(e) + 4, port);
    g.append(e, 8);
  }
  return g;
}

// The reply is taken by value because the decoder wants a writable buffer; the caller's case stays
// intact.
int decode(std::string reply, tracker_list_info_t& list) {
  return decode_locator_reply(reinterpret_cast<uint8_t*>(reply.data()), reply.size(), list);
}

TEST(LocatorReply, DecodeAcceptsAndRejects) {
  const std::string two = group(0x23, 0x21, 0x12, {{0x01020304, 8080}, {0x05060708, 8000}});
  // The refused cases mostly spoil one detail of a valid reply. "One byte short" cuts 16 + 4 + 2 *
  // 8 = 36 bytes to 35, and "head cut" appends two of the four bytes of a further group head.
  struct Case {
    const char* name;
    std::string reply;
    int result;
  } cases[] = {
      {"one empty group (20 bytes)", locator_reply(group(0x00, 0x00, 0x11, {})), 0},
      {"group numbered 0", locator_reply(group(0x23, 0x11, 0x01, {{1, 1}})), -1},
      {"group above its own count", locator_reply(group(0x23, 0x11, 0x21, {{1, 1}})), -1},
      {"entry address 0", locator_reply(group(0x23, 0x11, 0x11, {{0, 1}})), -1},
      {"one byte short", locator_reply(group(0x23, 0x21, 0x12, {{1, 1}, {2, 2}})).substr(0, 16 + 4 + 15), -1},
      {"head cut", locator_reply(group(0x23, 0x11, 0x11, {{1, 1}}) + "\x01\x02"), -1},
      {"wrong command", [] { std::string m = locator_reply(group(0, 0, 0x11, {})); m[9] = 32; return m; }(), -1},
      {"two groups", locator_reply(two + group(0x45, 0x16, 0x22, {{0x0A000001, 1}})), 0},
      {"shorter than 20", locator_reply(""), -1},
  };
  // Each reply is decoded plain and sealed, since scrambling must not change the verdict.
  for (const Case& c : cases) {
    tracker_list_info_t plain;
    tracker_list_info_t scrambled;
    EXPECT_EQ(decode(c.reply, plain), c.result) << c.name;
    if (c.reply.size() >= 16) {
      EXPECT_EQ(decode(sealed(c.reply), scrambled), c.result) << c.name;
    }
  }
  tracker_list_info_t list;
  ASSERT_EQ(decode(sealed(locator_reply(two + group(0x45, 0x16, 0x22, {{0x0A000001, 1}}))), list), 0);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.lists[0].tag0, 2);
  EXPECT_EQ(list.lists[0].tag1, 3);
  EXPECT_EQ(list.lists[0].tag2, 1);
  EXPECT_EQ(list.lists[0].count, 2);
  EXPECT_EQ(list.lists[0].entries[1], (tracker_entry_t{0x05060708, 8000}));
  EXPECT_EQ(list.lists[1].tag2, 6);
  EXPECT_EQ(list.lists[1].entries[0].ip, 0x0A000001u);
}

// A reply is whole once its header and the length it announces are in. One
// announcing less than its header is whole at its header (and its parse
// refuses it); one announcing more than 64 KiB is malformed at once.
TEST(LocatorReply, WholeOnceTheAnnouncedLengthIsIn) {
  // Only 16 bytes exist whatever length is written at offset 4, so the announced and the received
  // size can be set apart.
  auto header = [](uint32_t announced) {
    std::string m = plain_reply(160, 1, 16);
    put32(reinterpret_cast<uint8_t*>(m.data()) + 4, announced);
    return sealed(m);
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
    bool bad;
  } cases[] = {
      {"header only", header(20), false, false},
      {"all 20", sealed(plain_reply(160, 1, 20)), true, false},
      {"announces 8", header(8), true, false},
      {"announces 0", header(0), true, false},
      {"announces 64 KiB + 1", header(65537), false, true},
  };
  for (const Case& c : cases) {
    CVmTlrTask task(0x7F000001, 1);
    // The bytes go straight into the task's buffer, so no connection is needed to test the
    // completeness check.
    task.receive_buffer() = c.bytes;
    bool bad = false;
    EXPECT_EQ(task.is_message_complete(bad), c.whole) << c.name;
    EXPECT_EQ(bad, c.bad) << c.name;
  }
  tracker_list_info_t list;
  EXPECT_EQ(decode(header(8), list), -1);
}

TEST(LocatorRequest, IsABareScrambledHeaderWithItsOwnSequence) {
  std::string a;
  std::string b;
  ASSERT_EQ(build_locator_request(a), 0);
  ASSERT_EQ(build_locator_request(b), 0);
  ASSERT_EQ(a.size(), 16u);
  // Byte 3 holds the header size, bytes 4 to 7 the total length, 8 and 9 the command. The two
  // sizes are equal because no body follows.
  const std::string m = unscrambled(a);
  EXPECT_EQ(static_cast<uint8_t>(m[3]), 16);
  EXPECT_EQ(be32(m, 4), 16u);
  EXPECT_EQ(be16(m, 8), 32);
  EXPECT_EQ(be16(m, 10), 1);
  // Bytes 12 and 13 hold the sequence number, which grows by one from one request to the next.
  EXPECT_EQ(be16(unscrambled(b), 12), be16(m, 12) + 1);
}

TEST(TrackerListStore, SavedTextRoundTripAndRefusals) {
  ScopedTempHome home;
  tracker_list_info_t list;
  list.count = 1;
  list.lists[0] = {2, 3, 1, 1, {}};
  // The saved text has the group count, then tag2, tag0, tag1, the entry count and the entries in
  // decimal: 0x01020304 becomes 16909060. The checksum follows the ampersand.
  list.lists[0].entries[0] = {0x01020304, 8080};
  EXPECT_EQ(CVmTrackerListStore::append_checksum(CVmTrackerListStore::format_list(list)),
            "1 1 2 3 1 16909060 8080&49");
  CVmTrackerListStore store;
  struct Case {
    const wchar_t* text;
    bool ok;
  } cases[] = {
      {L"1 1 2 3 1 16909060 8080&49", true},
      {L"1 1 2 3 1 16909060 8080&48", false},
      {L"1 1 2 3 1 16909060 8080", false},
      {L"1 0 2 3 1 16909060 8080&48", false}, // a tag of 0
      {L"1 1 2 3 2 16909060 8080&50", false}, // an entry missing
      {L"16 1 2 3 1 16909060 8080&0", false},
  };
  for (const Case& c : cases) {
    // Cases that name their own checksum keep it; the rest get a right one.
    std::wstring text = c.text;
    // With a right checksum, the tag of 0, the missing entry and the count of 16 can be refused
    // only for their content.
    if (text.find(L"&0") != std::wstring::npos || text.find(L"&50") != std::wstring::npos ||
        text.find(L"0 2 3") != std::wstring::npos)
      text = string_to_wstring(CVmTrackerListStore::append_checksum(wstring_to_string(text.substr(0, text.find(L'&')))));
    tracker_list_info_t out;
    // A marker the parser must leave alone when it refuses the text.
    out.version = 9;
    EXPECT_EQ(store.parse_list(text, out), c.ok) << wstring_to_string(text);
    if (c.ok) {
      EXPECT_EQ(out.lists[0], list.lists[0]);
      EXPECT_EQ(out.count, 1);
    } else {
      EXPECT_EQ(out.version, 9); // unchanged
    }
  }
  store.save_list(list);
  store.save_server(0x7F000001, 8080);
  EXPECT_EQ(config_get_wstring(122), L"1 1 2 3 1 16909060 8080&49");
  tracker_list_info_t loaded;
  ASSERT_EQ(store.load_list(loaded), 0);
  EXPECT_EQ(loaded.lists[0], list.lists[0]);
  uint32_t ip = 0;
  uint16_t port = 0;
  ASSERT_EQ(store.load_server(ip, port), 0);
  EXPECT_EQ(ip, 0x7F000001u);
  EXPECT_EQ(port, 8080);
}

// The longest value the kernel keeps in its profile: every group and every
// address, each number at its widest. It reads back whole after a restart.
TEST(TrackerListStore, AFullListReadsBackAfterARestart) {
  ScopedTempHome home;
  tracker_list_info_t list;
  list.count = kTrackerListMax;
  for (auto& group : list.lists) {
    group = {255, 254, 253, static_cast<uint8_t>(kTrackerListMax), {}};
    // Ten digits for the address and five for the port make 17 characters an entry with the
    // separators, the widest the format can get.
    for (auto& entry : group.entries) entry = {0x80000000u, 65535};
  }
  CVmTrackerListStore().save_list(list);
  // Saving has to come before the instance is dropped, so that the load below depends on the
  // stored profile and not on memory.
  ASSERT_EQ(profile_save(), 0);
  profile_reset_instance();
  // Makes sure the value really is a long one, above 4096 characters; a shorter one would not test
  // what is meant here.
  EXPECT_GT(config_get_wstring(config_item::kTrs).size(), 4096u);
  tracker_list_info_t loaded;
  ASSERT_EQ(CVmTrackerListStore().load_list(loaded), 0);
  EXPECT_EQ(loaded.count, kTrackerListMax);
  EXPECT_TRUE(loaded.lists == list.lists);
}

TEST(LocatorTask, BackOffSwapsProtocolAfterEveryFailure) {
  // Time is simulated, so the long waits between attempts cost no real time.
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  CVmTlrTask task(0x7F000001, closed_port());
  std::vector<std::pair<int, int>> seen; // (wait after the failure, protocol of the next attempt)
  int failures = 0;
  for (int pass = 0; pass < 2000 && failures < 7; ++pass) {
    const int before = task.machine().try_count();
    ASSERT_EQ(task.step(), CVmStateMachine::kResultRunning);
    // A changed try count marks a failure. By then the connector has already been swapped, so the
    // protocol recorded is that of the next attempt.
    if (task.machine().try_count() != before) {
      ++failures;
      seen.emplace_back(task.machine().state(CVmStateMachine::kWait).timeout(), task.connector().protocol());
      EXPECT_TRUE(task.take_resolve_request());
      // The saved list is asked for once, at the second failure, when UDP and TCP have each failed
      // for the first time.
      EXPECT_EQ(task.take_local_request(), failures == 2);
    }
    clock.advance(500);
  }
  ASSERT_EQ(seen.size(), 7u);
  // Odd failures are followed at once by the other protocol. Waits come after each full pair: 10
  // to 13, then 20 to 23, then 300.
  const std::pair<int, int> waits[] = {{0, 0}, {10, 13}, {0, 0}, {20, 23}, {0, 0}, {300, 300}, {0, 0}};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].first, waits[i].first) << i;
    EXPECT_LE(seen[i].first, waits[i].second) << i;
    // The first recorded protocol is TCP because the task's first attempt was made over UDP.
    EXPECT_EQ(seen[i].second, i % 2 == 0 ? CVmConnectorBase::kTcp : CVmConnectorBase::kUdp) << i;
  }
}

class LocatorVisitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The switch is cached for the process, so without this a test would run with the value an
    // earlier test had read.
    CVmLocationVisitor::forget_process_items();
    VM::settings_reset();
    VM::settings_set("tracker_locator_host_1", "127.0.0.1");
    VM::settings_set("tracker_locator_port_1", std::to_string(server.port()));
    VM::settings_set("tracker_locator_host_2", "");
  }
  void TearDown() override {
    // Destroys the singleton with its held list and version, so the next test starts at version 0.
    CVmLocationVisitor::stop();
    VM::settings_reset();
  }
  ScopedTempHome home;
  // Declared before the scoped clock that refers to it, so it is destroyed after it.
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock scoped{clock};
  LoopbackTracker server;
};

TEST_F(LocatorVisitorTest, SavedListFirstThenTheServersAnswer) {
  CVmTrackerListStore store;
  tracker_list_info_t saved;
  saved.count = 1;
  saved.lists[0] = {2, 3, 1, 1, {}};
  saved.lists[0].entries[0] = {0x01020304, 8080};
  store.save_list(saved);

  CVmLocationVisitor* v = CVmLocationVisitor::instance();
  // A saved list is not taken at creation; the version stays 0 until a fallback or an answer.
  EXPECT_EQ(v->get_list_version(), 0);
  // Two failed attempts (silence over UDP, then over TCP) fall back to the saved list.
  for (int pass = 0; pass < 200 && v->get_list_version() == 0; ++pass) {
    v->step();
    server.serve_udp({}, 0);
    // Matches the 500 ms pause of the real thread, which this test replaces by calling step
    // itself.
    clock.advance(500);
  }
  ASSERT_EQ(v->get_list_version(), 1);
  tracker_list_info_t held;
  v->get_tracker_list(held);
  EXPECT_EQ(held.lists[0], saved.lists[0]);

  // The next UDP attempt is answered: version 2, saved, thread flag set.
  const std::string reply = sealed(locator_reply(group(0x45, 0x16, 0x11, {{0x7F000001, 6881}})));
  for (int pass = 0; pass < 400 && !v->stopped(); ++pass) {
    v->step();
    server.serve_udp({reply}, 0);
    clock.advance(500);
  }
  ASSERT_TRUE(v->stopped());
  EXPECT_EQ(v->get_list_version(), 2);
  v->get_tracker_list(held);
  EXPECT_EQ(held.version, 2);
  EXPECT_EQ(held.lists[0].entries[0], (tracker_entry_t{0x7F000001, 6881}));
  EXPECT_EQ(wstring_to_string(config_get_wstring(122)),
            CVmTrackerListStore::append_checksum("1 6 4 5 1 2130706433 6881"));
  // Only the port and the ampersand are compared; what follows them is left out.
  EXPECT_EQ(config_get_wstring(124).substr(0, std::to_wstring(server.port()).size() + 1),
            std::to_wstring(server.port()) + L"&");
  EXPECT_EQ(v->task_count(), 0u);
}

// The resolution's dump line carries the category's tag once, as every dump line does.
TEST_F(LocatorVisitorTest, ResolutionDumpLineCarriesItsTagOnce) {
  // Dump lines are written only for an enabled category, so 23, the locator's, is switched on
  // before the step.
  config_set_int(CVmConditionDump::kFirstItem + 23, 1);
  ASSERT_EQ(CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual), 0);
  CVmLocationVisitor* v = CVmLocationVisitor::instance();
  testing::internal::CaptureStdout();
  v->step();
  const std::string out = testing::internal::GetCapturedStdout();
  CVmConditionDump::destroy_instance();
  config_set_int(CVmConditionDump::kFirstItem + 23, 0);
  // The url=0 marks the first host. The next two checks rule out a second tag, either directly
  // after the first or after its colon.
  EXPECT_NE(out.find("[location visitor component]:lv dns success|url=0|"), std::string::npos) << out;
  EXPECT_EQ(out.find("[location visitor component][location visitor component]"), std::string::npos) << out;
  EXPECT_EQ(out.find(":[location visitor component]"), std::string::npos) << out;
}

TEST_F(LocatorVisitorTest, SwitchedOffLocalListIsNeitherSavedNorUsed) {
  // Has to be set before the first step, which reads the item and keeps it.
  config_set_int(121, 1);
  // Stored directly, so a usable list is there and only the switch can keep the locator from
  // loading it.
  CVmTrackerListStore().save_list([] {
    tracker_list_info_t l;
    l.count = 1;
    l.lists[0] = {1, 1, 1, 1, {}};
    l.lists[0].entries[0] = {0x01020304, 1};
    return l;
  }());
  const std::wstring before = config_get_wstring(122);
  CVmLocationVisitor* v = CVmLocationVisitor::instance();
  // 200 passes of 500 ms are at least 100 seconds, well past the 30-second fallback and the second
  // failed attempt.
  for (int pass = 0; pass < 200; ++pass) {
    v->step();
    server.serve_udp({}, 0);
    clock.advance(500);
  }
  EXPECT_EQ(v->get_list_version(), 0);
  const std::string reply = sealed(locator_reply(group(0x45, 0x16, 0x11, {{0x7F000001, 6881}})));
  for (int pass = 0; pass < 400 && !v->stopped(); ++pass) {
    v->step();
    server.serve_udp({reply}, 0);
    clock.advance(500);
  }
  // The answer is version 1, not 2, because no saved list was taken in before it.
  EXPECT_EQ(v->get_list_version(), 1);
  // The answer is held in memory only: the stored list is still the one from before the run.
  EXPECT_EQ(config_get_wstring(122), before);
  EXPECT_EQ(config_get_wstring(123), L"");
}

// Item 121 is read on the first run in the process and kept: switched on
// later, after a locator ran, it changes nothing for the next locator.
TEST_F(LocatorVisitorTest, TheLocalListSwitchIsReadOncePerProcess) {
  // This one step makes the process read the switch while it is still off; stop() destroys the
  // locator but not the cached value.
  CVmLocationVisitor::instance()->step();
  CVmLocationVisitor::stop();
  config_set_int(121, 1);
  CVmLocationVisitor* v = CVmLocationVisitor::instance();
  const std::string reply = sealed(locator_reply(group(0x45, 0x16, 0x11, {{0x7F000001, 6881}})));
  for (int pass = 0; pass < 400 && !v->stopped(); ++pass) {
    v->step();
    server.serve_udp({reply}, 0);
    clock.advance(500);
  }
  // Switched back before the ASSERT, which would leave the test early on failure.
  config_set_int(121, 0);
  ASSERT_TRUE(v->stopped());
  // The answer was saved although the item was 1 during the run, so the cached 0 was used.
  EXPECT_EQ(wstring_to_string(config_get_wstring(122)),
            CVmTrackerListStore::append_checksum("1 6 4 5 1 2130706433 6881"));
}

} // namespace location_visitor_test
