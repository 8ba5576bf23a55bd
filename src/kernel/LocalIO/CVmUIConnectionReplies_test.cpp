// The UI connection's replies pinned byte for byte: what the application
// receives for every request command answered at once, the message each
// posting command leaves on pump queue 0, and the reply built from every
// kind of task-side result. The application parses these bytes, so a change
// in any of them is a change of the interface, never a tidy-up.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "VM/VmCommands.h"
#include "foundation/VmClock.h"
#include "kernel/LocalIO/CVmUIConnection.h"
#include "kernel/LocalIO/VmLocalIOTestSupport.h"

namespace {

using PBSocketInterface::UI_MSG;
using vmtest::frame_of;
using vmtest::hash_bytes;
using vmtest::ui_msg;

// Drives a connection with request frames and task-side results and compares what it writes with
// stored text. The fixture fixes the inputs that would otherwise vary, the clock and the MAC
// address, so the bytes are the same on each run. A row of either table builds its input on
// demand, pass_bytes runs one pass and empties the output, and the loop checks the text and then
// the queues. Request rows look at what was posted to queue 0; result rows post to the result
// queue first and run the pass with no input. Rows share one connection, so each must leave it
// drained.
std::string hex_of(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Short replies as hex; long ones (the fixed-size payload records) as their
// length and FNV-1a digest, which pins every byte just as well.
std::string pinned(const std::string& bytes) {
  // The limit is inclusive: the 62-byte simple info reply is still readable hex, while the 80-byte
  // modify json reply becomes a digest. Changing it would invalidate stored strings on the wrong
  // side.
  if (bytes.size() <= 64) return hex_of(bytes);
  uint64_t h = 14695981039346656037ULL;
  // Unsigned, because a negative char would be sign-extended and flip the upper bits of the hash.
  // The XOR comes before the multiplication; the other order is FNV-1 and gives other digests.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // Sixteen hex digits for 64 bits plus the terminating zero. The format pads with zeros, so
  // digests have a constant width.
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
  return std::to_string(bytes.size()) + " bytes " + digest;
}

// Fills a whole hash with one character, which makes it easy to spot in the hex: 'a' shows up as a
// run of twenty 61 bytes.
VM::peer peer_of(char fill) { return VM::peer(hash_bytes(fill).data(), VM::peer::kSize); }

// Built anew for each test but shared by the rows within one, so a reply or record left behind by
// one row would show up in the next.
class UIConnectionBytesTest : public vmtest::LocalIOTest {
protected:
  void SetUp() override {
    LocalIOTest::SetUp();
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The MAC row expects exactly these six bytes at the end of its reply.
    global_info().set_mac_address(mac);
    // Any id from 0 up would do; live_connection refuses negative ones, so a connection with such
    // an id could not be found by id.
    conn.set_id(9);
  }
  // The bytes one pass writes after `input` arrived.
  std::string pass_bytes(const std::string& input) {
    // Empty input is allowed: the pass then has no request to handle and only sends a waiting
    // result.
    conn.append_input(input.data(), input.size());
    // One call handles the complete frames received and then at most one result, so a row must not
    // need a second pass.
    EXPECT_EQ(conn.process(), 0);
    std::string out;
    // Takes the bytes out of the connection, so the next row starts with an empty output.
    conn.take_output(out);
    return pinned(out);
  }

  // The order of these members matters: the scoped clock needs the clock to exist, and both must
  // be in place before the connection is constructed. Destruction runs the other way round, so the
  // connection goes first.
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking, 123456};
  VM::ScopedClock scoped{clock};
  CVmUIConnection conn;
};

struct RequestCase {
  const char* name;
  // A factory rather than a finished message, so the message is built only when the loop reaches
  // the row.
  std::function<UI_MSG()> make;
  // To read the hex: four little-endian bytes give the length of what follows, four more the
  // length of the message, then come the message and its payload. The MAC row starts with 14000000
  // and 10000000, so 20 bytes follow: the 4-byte length field and a 16-byte message without
  // payload.
  const char* reply; // what the connection writes back at once (pinned())
  int32_t posted_id; // the message left on queue 0, -1 for none
};

// The serial 21 can be seen in the trackers reply as 1015: field 2 with the value 0x15.
UI_MSG with_hash(int32_t command, char fill) {
  UI_MSG msg = ui_msg(command, 21);
  msg.set_hash_id(hash_bytes(fill));
  return msg;
}

// Covers the three ways a request can end: answered at once, posted to queue 0, or neither. A row
// with an empty reply and -1 pins that the request stays silent, as for bye, the ignored 290 and
// the unknown 999.
TEST_F(UIConnectionBytesTest, RequestsAnswerAndPostAsTheyAlwaysHave) {
  const RequestCase cases[] = {
      {"hello",
       [] {
         UI_MSG m = ui_msg(UI_HELLO, 1);
         // The 5 sent here does not come back. The reply holds c0c407 twice, the varint of the
         // clock's 123456: 64 + 68 * 128 + 7 * 16384.
         m.mutable_m_hello_msg()->set_cur_tick(5);
         return m;
       },
       "130000000f0000000881041001320808c0c40710c0c407", -1},
      {"bye",
       [] {
         UI_MSG m = ui_msg(UI_BYE);
         m.mutable_m_bye_mode()->set_mode(0);
         return m;
       },
       "", -1},
      {"add task",
       [] {
         // Nothing is written at once; the answer is a later result, pinned in the second table as
         // its own "add task" row.
         UI_MSG m = with_hash(UI_ADD_TASK, 'a');
         m.mutable_m_add_task()->set_vmp_url("vmp://x");
         m.mutable_m_add_task()->set_file_save_path("/s");
         return m;
       },
       "", UI_ADD_TASK},
      {"add teleplay",
       [] {
         UI_MSG m = with_hash(UI_ADD_TELEPLAY_TASK, 't');
         m.mutable_m_add_task()->set_xml_save_path("/x");
         return m;
       },
       "", UI_ADD_TELEPLAY_TASK},
      {"modify json",
       [] {
         // Uses the add-task submessage for its path, as the teleplay row does; the command alone
         // decides which message is posted.
         UI_MSG m = ui_msg(UI_MODIFY_JSON);
         m.mutable_m_add_task()->set_xml_save_path("/x");
         return m;
       },
       "", UI_MODIFY_JSON},
      {"trackers", [] { return with_hash(UI_QUERY_TRACKER, 'q'); },
       "230000001f00000008870410151a1471717171717171717171717171717171717171716a020800", -1},
      {"peer info", [] { return with_hash(UI_QUERY_PEER_INFO, 'p'); }, "", UI_QUERY_PEER_INFO},
      {"mac", [] { return ui_msg(UI_GET_MAC, 2); },
       "1400000010000000088c0410028a01080a06021122334455", -1},
      {"report",
       [] {
         UI_MSG m = ui_msg(UI_REPORT);
         m.mutable_m_report_sth()->set_report_data("x");
         return m;
       },
       "", -1},
      {"set play pos",
       [] {
         UI_MSG m = with_hash(UI_SET_TASK_PLAY_POS, 's');
         m.mutable_m_set_task_play_pos()->set_sub_index(1);
         m.mutable_m_set_task_play_pos()->set_play_pos(2);
         return m;
       },
       "", UI_SET_TASK_PLAY_POS},
      {"get active sub", [] { return with_hash(UI_GET_ACTIVE_SUB_TASK, 'g'); }, "",
       UI_GET_ACTIVE_SUB_TASK},
      {"set active sub",
       [] {
         UI_MSG m = with_hash(UI_SET_ACTIVE_SUB_TASK, 'g');
         // A second hash, 'h', differs from the task's 'g', so the two stay distinguishable in the
         // request.
         m.mutable_m_set_active_sub_task()->set_avtive_sub_task_id(hash_bytes('h'));
         return m;
       },
       "", UI_SET_ACTIVE_SUB_TASK},
      {"boot",
       [] {
         UI_MSG m = ui_msg(UI_BOOT_TASK);
         m.mutable_m_boot_task()->set_boot_task_param("p");
         m.mutable_m_boot_task()->set_down_load_param(1);
         return m;
       },
       "", UI_BOOT_TASK},
      {"play state", [] { return with_hash(UI_TASK_PLAY_STATE, 'y'); }, "", UI_TASK_PLAY_STATE},
      {"play state 2", [] { return with_hash(UI_TASK_PLAY_STATE_2, 'y'); }, "", UI_TASK_PLAY_STATE},
      {"play state 3", [] { return with_hash(UI_TASK_PLAY_STATE_3, 'y'); }, "", UI_TASK_PLAY_STATE},
      {"nat type", [] { return ui_msg(UI_GET_NAT_TYPE, 3); },
       "0e0000000a0000000892041003ba01020800", -1},
      {"download flux", [] { return ui_msg(UI_GET_DOWNLOAD_FLUX, 4); },
       "0e0000000a0000000893041004c201020800", -1},
      {"mark", [] { return ui_msg(UI_LOG_MARK); }, "", -1},
      {"add live",
       [] {
         UI_MSG m = ui_msg(UI_ADD_LIVE_TASK);
         m.mutable_m_add_live_task()->set_live_task_url("vmp://live");
         m.mutable_m_add_live_task()->set_file_save_path("/l");
         return m;
       },
       "", UI_ADD_LIVE_TASK},
      {"get utc", [] { return with_hash(UI_GET_CHANNEL_UTC, 'u'); }, "", UI_GET_CHANNEL_UTC},
      {"set utc",
       [] {
         UI_MSG m = with_hash(UI_SET_CHANNEL_UTC, 'u');
         m.mutable_m_set_channel_utc()->set_start_point_utc(1);
         m.mutable_m_set_channel_utc()->set_end_point_utc(2);
         return m;
       },
       "", UI_SET_CHANNEL_UTC},
      {"add virtual",
       [] {
         UI_MSG m = ui_msg(UI_ADD_VIRTUAL_TASK);
         m.mutable_m_add_virtual_task()->set_url("vmp://v");
         m.mutable_m_add_virtual_task()->set_file_save_path("/v");
         m.mutable_m_add_virtual_task()->set_ui_param(3);
         return m;
       },
       "", UI_ADD_VIRTUAL_TASK},
      {"net type",
       [] {
         UI_MSG m = ui_msg(UI_SET_NET_TYPE);
         // Acted on inside the kernel: neither a reply nor a posted message is expected.
         m.mutable_m_set_net_type()->set_net_type(1);
         return m;
       },
       "", -1},
      {"subpiece count", [] { return with_hash(UI_GET_DOWNLOAD_SUBPIECE_COUNT, 'c'); }, "",
       UI_GET_DOWNLOAD_SUBPIECE_COUNT},
      {"mp4 info",
       [] {
         UI_MSG m = with_hash(UI_GET_MP4_INFO, 'm');
         m.mutable_m_mp4_info()->set_file_index(0);
         m.mutable_m_mp4_info()->set_q_time(1000);
         m.mutable_m_mp4_info()->set_q_offset(0);
         return m;
       },
       "", UI_GET_MP4_INFO},
      {"mp4 time pos",
       [] {
         UI_MSG m = with_hash(UI_SET_MP4_TIME_POS, 'm');
         m.mutable_m_set_mp4_time_pos()->set_file_index(0);
         m.mutable_m_set_mp4_time_pos()->set_q_time(1000);
         return m;
       },
       "", UI_SET_MP4_TIME_POS},
      {"flux", [] { return ui_msg(UI_GET_FLUX, 5); }, "100000000c000000089d041005da010408001000",
       -1},
      {"small video",
       [] {
         UI_MSG m = ui_msg(UI_ADD_SMALL_VIDEO_TASK);
         // Forty characters long, unlike the 20-byte binary hashes of the other rows.
         m.set_hash_id(std::string(40, 'A'));
         m.mutable_m_add_small_video_task()->set_media_name("clip");
         m.mutable_m_add_small_video_task()->set_task_size(10);
         m.mutable_m_add_small_video_task()->set_is_http_task(true);
         return m;
       },
       "", UI_ADD_SMALL_VIDEO_TASK},
      {"ignored 290", [] { return ui_msg(UI_IGNORED_290); }, "", -1},
      {"unknown", [] { return ui_msg(999); }, "", -1},
  };
  for (const RequestCase& c : cases) {
    // Carries the row's name into the failure text, and being an EXPECT it lets the remaining rows
    // run after a mismatch.
    EXPECT_EQ(pass_bytes(frame_of(c.make())), c.reply) << c.name;
    // Must be taken in each round, including rows that expect nothing: an unexpected record would
    // otherwise be blamed on a later row.
    const auto posted = take(0);
    // The id need not equal the request's command: the rows for play state 2 and 3 both expect
    // UI_TASK_PLAY_STATE.
    EXPECT_EQ(posted.first, c.posted_id) << c.name;
    // Taking the message passes its record to the test, which has to free it.
    if (posted.second != nullptr) message::release(posted.second);
    // Shows that the request posted one message at most, since the one taken above is already
    // gone.
    EXPECT_EQ(pump().queue_size(0), 0u) << c.name;
  }
}

struct ResultCase {
  const char* name;
  int32_t id;
  // Makes a new record on each call, because the record is given away to the pump and freed by the
  // connection.
  std::function<std::unique_ptr<message::record>()> make;
  const char* reply; // pinned()
};

// T has to be named by the caller, as it cannot be deduced from a generic lambda. The result is
// returned as a pointer to the base record, the type shared by the rows of the table.
template <class T> std::unique_ptr<message::record> made(const std::function<void(T&)>& fill) {
  auto r = std::make_unique<T>();
  fill(*r);
  return r;
}

task::task_info sample_info() {
  task::task_info info;
  // Too large for a one-byte varint, so the rows that use it also pin the longer encoding: 1281
  // appears as 810a in the simple info reply, 1 + 10 * 128.
  info.status = 1281;
  info.progress = 500;
  info.download_rate = 7;
  info.file_save_path = L"/save";
  info.file_name = L"film";
  info.vmp_ready = true;
  // Two subfiles, so that counts differ from 1 and the joined names show their separator: the
  // simple info reply contains 317c32, "1|2".
  info.subfiles = {{L"1", 0, 1}, {L"2", 0, 2}};
  return info;
}

// The serials used here were not routed, so the replies keep them unchanged and go to this
// connection. Results without a serial reach it as a broadcast.
TEST_F(UIConnectionBytesTest, ResultsBecomeTheRepliesTheyAlwaysWere) {
  const ResultCase cases[] = {
      {"task info", UI_QUERY_TASK_INFO,
       [] {
         return made<message::query_task_info>([](auto& r) {
           r.serial = 3;
           // A single task in the map, so the order of iteration cannot affect the bytes.
           r.tasks[peer_of('a')] = sample_info();
         });
       },
       "1149 bytes 25251c5c6fbe4b69"},
      {"task detail", UI_QUERY_TASK_DETAIL,
       [] {
         return made<message::message_param>([](auto& r) {
           r.serial = 4;
           r.hash = peer_of('d');
           // The record owns its task details through this pointer; left null, the reply would be
           // built from a default task_info.
           r.info = std::make_unique<task::task_info>(sample_info());
         });
       },
       "7461 bytes f4fc1fe56634220a"},
      {"subfiles", UI_QUERY_SUBFILE_INFO,
       [] {
         return made<message::message_param>([](auto& r) {
           r.serial = 5;
           r.hash = peer_of('s');
           r.info = std::make_unique<task::task_info>(sample_info());
         });
       },
       "2143 bytes 5ec152dbbf687faa"},
      {"peers", UI_QUERY_PEER_INFO,
       [] {
         return made<message::peer_info>([](auto& r) {
           r.serial = 6;
           r.hash = peer_of('p');
           CVpPeerInfo peer;
           peer.port = 80;
           peer.ip = 0x0100007f;
           peer.progress = 9;
           r.peers.push_back(peer);
         });
       },
       "117 bytes 5c1fa5eb3363d16b"},
      {"enumeration", UI_MANAGE_TASK,
       [] {
         return made<message::manage_task_param_resp>([](auto& r) {
           r.serial = 7;
           r.third = 0;
           // Nonzero marks the task list as loaded, so the reply has a count and a payload; the
           // next row leaves it unset.
           r.tasks_loaded = 1;
           // The son comes first and the father second. Different letters make a swap of the two
           // change the digest.
           r.hashes = {{peer_of('s'), peer_of('f')}};
           r.index_code = {2};
           r.progress = {300};
           r.state = {1281};
           // The two lists of save paths are left empty on purpose to be shorter than the hashes:
           // their fields are sent as empty strings.
           r.file_name = {L"film"};
         });
       },
       "85 bytes a52fe2641be5aa4a"},
      {"enumeration before load", UI_MANAGE_TASK,
       [] {
         return made<message::manage_task_param_resp>([](auto& r) {
           // With the tasks not loaded the count is -1, which protobuf writes as a ten-byte
           // varint, ff nine times and then 01. The clock's c0c407 follows, and there is no
           // payload.
           r.serial = 8;
           r.third = 0;
         });
       },
       "1a000000160000000889041008520f08ffffffffffffffffff0110c0c407"},
      {"play pos", UI_GET_TASK_PLAY_POS,
       [] {
         return made<message::message_param>([](auto& r) {
           r.serial = 9;
           r.hash = peer_of('y');
           r.value = 1;
           r.second_value = 42;
         });
       },
       "2500000021000000088e0410091a1479797979797979797979797979797979797979797a040801102a"},
      {"modify json", UI_MODIFY_JSON,
       [] {
         return made<message::manage_task_param_resp>([](auto& r) {
           r.serial = 10;
           // Two sons, '1' and '2', under one father, '0'. The 80 bytes are 8 of lengths, a
           // 32-byte message with the father's hash, and 40 bytes for the two sons.
           r.hashes = {{peer_of('1'), peer_of('0')}, {peer_of('2'), peer_of('0')}};
         });
       },
       "80 bytes 6b05167b1bc60747"},
      {"active sub", UI_GET_ACTIVE_SUB_TASK,
       [] {
         return made<message::active_sub_task_hash>([](auto& r) {
           r.serial = 11;
           r.hash = peer_of('g');
           r.sub_hash = peer_of('h');
         });
       },
       "3800000034000000088f04100b1a146767676767676767676767676767676767676767a201160a1468686868686"
       "86868686868686868686868686868"},
      {"subfiles of all", UI_QUERY_SUBFILE_INFO_ALL,
       [] {
         return made<message::query_task_info>([](auto& r) {
           r.serial = 12;
           // Same subfiles as in the "subfiles" row, 18 bytes longer: the message loses its
           // 22-byte hash field, but each of the two records gains a 20-byte hash, so 2143 - 22 +
           // 40 = 2161.
           r.tasks[peer_of('a')] = sample_info();
         });
       },
       "2161 bytes 96b7892dc4a66939"},
      {"simple info", UI_QUERY_TASK_SIMPLE_INFO,
       [] {
         return made<message::query_task_info>([](auto& r) {
           r.serial = 13;
           r.tasks[peer_of('a')] = sample_info();
         });
       },
       "3a0000003600000008a004100d9a022e0a14616161616161616161616161616161616161616110810a180020f40"
       "3280732052f736176653a03317c324001"},
      {"add task", UI_RESP_ADD_TASK,
       [] {
         return made<message::message_param>([](auto& r) {
           r.serial = 14;
           r.hash = peer_of('a');
           r.value = 3;
         });
       },
       "230000001f000000088304100e1a1461616161616161616161616161616161616161613a020803"},
      {"boot", UI_RESP_BOOT_TASK,
       [] {
         return made<message::message_param>([](auto& r) {
           // No serial is set, and the reply shows it: the hash field 1a14 follows the command
           // directly, with no field 2 between them.
           r.hash = peer_of('b');
           r.value = 1;
           r.first_text = L"/v";
           r.second_text = L"/j";
         });
       },
       "2a000000260000000891041a146262626262626262626262626262626262626262b2010a080112022f761a022f6"
       "a"},
      {"channel utc", UI_RESP_CHANNEL_UTC,
       [] {
         return made<message::get_utc>([](auto& r) {
           r.hash = peer_of('u');
           r.utc = 77;
         });
       },
       "220000001e0000000894041a147575757575757575757575757575757575757575ca0102084d"},
      {"set channel utc", UI_RESP_SET_CHANNEL_UTC,
       [] {
         return made<message::set_utc_resp>([](auto& r) {
           r.serial = 15;
           r.hash = peer_of('u');
           // The reply ends in 08031000: the error code 3, then the adjustment value 0, which is
           // written although the record does not carry one.
           r.error_code = 3;
         });
       },
       "2600000022000000089504100f1a147575757575757575757575757575757575757575d2010408031000"},
      {"add virtual", UI_RESP_ADD_VIRTUAL_TASK,
       [] {
         return made<message::message_param>([](auto& r) {
           r.serial = 16;
           r.hash = peer_of('v');
           // Zero is still written, as 0800 at the end of the reply, because the field was set
           // explicitly. Success is thus stated and not implied by a missing field.
           r.value = 0;
         });
       },
       "240000002000000008960410101a147676767676767676767676767676767676767676e201020800"},
      {"subpiece count", UI_RESP_DOWNLOAD_SUBPIECE_COUNT,
       [] {
         return made<message::get_download_subpiece_count>([](auto& r) {
           r.serial = 17;
           r.hash = peer_of('c');
           r.count = 99;
         });
       },
       "240000002000000008990410111a146363636363636363636363636363636363636363f201020863"},
      {"mp4 info", UI_RESP_MP4_INFO,
       [] {
         return made<message::get_mp4_info>([](auto& r) {
           r.serial = 18;
           r.hash = peer_of('m');
           // The values differ from each other so that mixed-up fields would show: 3000 is b817,
           // 2500 is c413 and 4096 is 8020.
           r.index = 2;
           r.time = 3000;
           r.offset = 4096;
           r.old_time = 2500;
           r.is_last_keyframe = true;
         });
       },
       "2f0000002b000000089a0410121a146d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6dfa010d08b81710c413180"
       "22080202801"},
      {"mp4 time pos", UI_RESP_MP4_TIME_POS,
       [] {
         return made<message::get_mp4_download_pos>([](auto& r) {
           r.serial = 19;
           r.hash = peer_of('m');
           r.file_index = 1;
           // Differs from the key time below, so a swap would show: 5000 is written as 8827 and
           // 4800 as c025.
           r.q_time = 5000;
           r.key_time = 4800;
         });
       },
       "2a00000026000000089b0410131a146d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d820208080110882718c02"
       "5"},
      {"small video", UI_RESP_ADD_SMALL_VIDEO_TASK,
       [] {
         return made<message::http_task_resp>([](auto& r) {
           r.serial = 20;
           r.hash = peer_of('w');
           r.error_code = 0;
           // Written as e844 in the reply: 104 + 68 * 128.
           r.server_port = 8808;
         });
       },
       "2700000023000000089f0410141a147777777777777777777777777777777777777777920205080010e844"},
      {"login server", UI_RESP_LOGIN_SERVER_CMD,
       [] {
         return made<message::loginserver_cmd>([](auto& r) {
           r.count = 1;
           // Becomes an 8-byte payload, 05000000 and 06000000, after the 10-byte message, hence
           // the leading length 0x16: 4 + 10 + 8 = 22. The 1000 in the message is the explicit
           // serial 0.
           r.commands[5] = 6;
         });
       },
       "160000000a0000000881061000aa010208010500000006000000"},
      {"no reply (531)", 531, [] { return std::make_unique<message::message_param>(); }, ""},
      {"wrong record", UI_RESP_ADD_TASK, [] { return std::make_unique<message::get_utc>(); }, ""},
  };
  for (const ResultCase& c : cases) {
    // Hands the record over; from here on the connection must free it, whether or not it builds a
    // reply.
    post_record(CVmMessagePump::kUIResults, c.id, c.make());
    // For the last two rows the empty text is the point: an id without a handler, and a get_utc
    // record under an id that expects another type, produce no bytes.
    EXPECT_EQ(pass_bytes(""), c.reply) << c.name;
    // A result without a reply must still leave the queue, or it would hold up those behind it.
    EXPECT_EQ(pump().queue_size(CVmMessagePump::kUIResults), 0u) << c.name;
  }
}

} // namespace
