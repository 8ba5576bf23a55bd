// Every reply that the task commands produce, built by the kernel's reply
// builder from the result the task side posts, decoded by vmkctl's decoder
// into JSON: one table row per reply with the fields the application reads
// (message fields by their schema names, payload records by the names the
// application keeps them under), checked by path.

#include <gtest/gtest.h>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmUIConnection.h"
#include "kernel/LocalIO/VmLocalIOTestSupport.h"
#include "kernel/LocalIO/VmMessages.h"
#include "tools/vmkctl/VmkctlDecode.h"

namespace {

// Twenty bytes of 0xAA print as forty lowercase 'a' digits, so comparing with this text checks the
// length of a decoded hash and its letter case as well as its bytes.
const std::string kHashHex = std::string(40, 'a'); // vmtest::hash_bytes(0xAA)
const std::string kSubHex = std::string(40, 'b');

// The fill byte stands for all 20 bytes: '\xAA' gives the hash that prints as kHashHex, '\xBB' the
// one that prints as kSubHex.
VM::peer hash_of(char fill) { return VM::peer(vmtest::hash_bytes(fill).data(), 20); }

// Five rows post this record (information, detail, both sub-file lists, simple information), and
// each expects these values as text, so a change here has to be repeated in those rows.
task::task_info sample_info() {
  task::task_info info;
  info.status = 1281;
  info.error_code = 0;
  info.progress = 420;
  info.download_rate = 3000;
  // Cut to 32 bits this would arrive as 705032704 (5000000000 - 4294967296), so the fileSize
  // checks fail if a step on the way narrows it.
  info.file_size = 5000000000ull; // above 32 bits
  // The two characters outside ASCII make the rows check a real conversion from wide text to
  // UTF-8; a plain name would also survive a byte-by-byte narrowing.
  info.file_name = L"片名 movie";
  info.url = L"vmp://x";
  info.vmp_save_path = L"/c/a.dat";
  info.file_save_path = L"/m/";
  info.play_position = 77;
  // A negative number at a high index: the detail row reads it back as runningStatus[31], which
  // shows that the array arrives that far and keeps its sign.
  info.running_status[31] = -5;
  info.group = 3;
  info.media_file_status = 2;
  info.vmp_ready = true;
  // Each entry is name, progress, length, in that order: the sub-file row expects progress 1000
  // and length 2000 for b.mp4. The differing numbers expose a swap of the two.
  info.subfiles = {{L"a.mp4", 500, 1000}, {L"b.mp4", 1000, 2000}};
  return info;
}

// A row holds a function, not a finished result, so that the loop can queue one result at a time
// and match it with the one reply of that pass. The results are also move-only, and an initializer
// list could not copy them into the table.
struct Row {
  const char* name;
  std::function<int32_t()> post; // posts the result; answers the expected reply command
  std::vector<std::pair<std::string, std::string>> fields; // path -> value as text ("" only present)
  std::vector<std::string> absent;                         // paths that must not be there
};

class VmkctlReplies : public vmtest::LocalIOTest {
protected:
  void SetUp() override {
    // gtest calls only the most derived SetUp, so the base fixture has to be set up by hand, and
    // before the connection is touched.
    LocalIOTest::SetUp();
    // The enumeration row posts its result with the same 9 as connection_id; change the two
    // together.
    m_conn.set_id(9);
  }
  // The one reply of one pass, as vmkctl --json prints it.
  Poco::JSON::Object::Ptr reply_json(int32_t& command) {
    // One pass has to turn the one queued result into output. A nonzero answer is recorded as a
    // failure, but the function goes on, so the reply count below is reported too.
    EXPECT_EQ(m_conn.process(), 0);
    std::string out;
    m_conn.take_output(out);
    auto replies = vmtest::replies_of(out);
    // None and several are both errors, since a row could not tell which reply is its own. ASSERT
    // macros need a void function, so this one records the failure and returns null, on which the
    // caller's ASSERT_TRUE stops the test.
    if (replies.size() != 1) {
      ADD_FAILURE() << replies.size() << " replies";
      return nullptr;
    }
    // The application-side receiver keeps the extra bytes in the payload.
    PBSocketInterface::UI_MSG_RESP msg = replies[0].msg;
    // Bytes that follow the message replace its payload, and the length is set with them so that
    // the two agree for the decoder. A reply without such bytes goes on unchanged.
    if (!replies[0].extra.empty()) {
      msg.set_payload(replies[0].extra);
      msg.set_payload_len(static_cast<int32_t>(replies[0].extra.size()));
    }
    // Set only once exactly one reply is there; before that the caller keeps its own 0.
    command = msg.command();
    const std::string json = vmkctl::to_json(vmkctl::decode_reply(msg));
    // Both steps can throw a Poco exception: parse on text that is not JSON, extract when the root
    // is something other than an object, such as an array. The text goes into the failure message,
    // as it is lost otherwise.
    try {
      return Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception& e) {
      ADD_FAILURE() << "not JSON: " << e.displayText() << "\n" << json;
      return nullptr;
    }
  }

  CVmUIConnection m_conn;
};

// "a.b[2].c" in a decoded reply; empty when some step is missing.
Poco::Dynamic::Var at(const Poco::JSON::Object::Ptr& root, const std::string& path) {
  // The walk starts with the root pointer wrapped in a Var, so the first step passes the same type
  // test as the nested ones.
  Poco::Dynamic::Var node = root;
  std::stringstream steps(path);
  std::string step;
  // "a.b[2].c" is taken as "a", "b[2]" and "c". The dot is always a separator, so a key that
  // contains one cannot be addressed.
  while (std::getline(steps, step, '.')) {
    std::string key = step;
    // -1 means that the step has no index; 0 is a valid index and could not serve as the mark.
    int index = -1;
    // For "b[2]" the key is "b", and stoi reads "2]" up to the bracket and gives 2. A step takes
    // one index only.
    if (const size_t b = step.find('['); b != std::string::npos) {
      key = step.substr(0, b);
      index = std::stoi(step.substr(b + 1));
    }
    // A step such as "[0]" has no key, and its index then applies to the current node itself.
    if (!key.empty()) {
      // The type is tested first because extract throws on a mismatch. A path that runs through a
      // number or a string thus ends as missing, not as an exception.
      if (node.type() != typeid(Poco::JSON::Object::Ptr)) return {};
      auto object = node.extract<Poco::JSON::Object::Ptr>();
      if (!object->has(key)) return {};
      node = object->get(key);
    }
    if (index >= 0) {
      if (node.type() != typeid(Poco::JSON::Array::Ptr)) return {};
      auto array = node.extract<Poco::JSON::Array::Ptr>();
      // An index past the end counts as missing, so a reply with too few records fails with its
      // path in the message.
      if (index >= static_cast<int>(array->size())) return {};
      node = array->get(static_cast<unsigned>(index));
    }
  }
  return node;
}

TEST_F(VmkctlReplies, EveryTaskCommandsReplyDecodesWithItsFields) {
  const std::vector<Row> rows = {
      {"add task",
       [] {
         // message_param is shared by several replies and its fields change meaning with the
         // command: value is the error code here, but the sub-file index in the play position row.
         auto r = std::make_unique<message::message_param>();
         r->hash = hash_of('\xAA');
         r->serial = 11;
         r->value = 7;
         post_record(1, UI_RESP_ADD_TASK, std::move(r));
         return UI_RESP_ADD_TASK;
       },
       {{"serial_number", "11"}, {"hash_id", kHashHex}, {"m_add_task_resp.err_code", "7"}}, {}},
      {"add virtual task",
       [] {
         auto r = std::make_unique<message::message_param>();
         r->hash = hash_of('\xAA');
         r->serial = 12;
         // Zero has to arrive as a field that is present; a decoder that left out zero values
         // would fail this row as "missing".
         r->value = 0;
         post_record(1, UI_RESP_ADD_VIRTUAL_TASK, std::move(r));
         return UI_RESP_ADD_VIRTUAL_TASK;
       },
       {{"serial_number", "12"}, {"hash_id", kHashHex}, {"m_add_virtual_task_resp.err_code", "0"}}, {}},
      {"boot",
       [] {
         // No serial is set, and the row lists serial_number as absent: the reply must leave the
         // field out, not send it as 0. The -1 checks that the error code keeps its sign.
         auto r = std::make_unique<message::message_param>();
         r->hash = hash_of('\xAA');
         r->value = -1;
         r->first_text = L"/c/m.vmp";
         r->second_text = L"/c/d.json";
         post_record(1, UI_RESP_BOOT_TASK, std::move(r));
         return UI_RESP_BOOT_TASK;
       },
       {{"hash_id", kHashHex},
        {"m_boot_task_resp.err_code", "-1"},
        {"m_boot_task_resp.vmp_save_path", "/c/m.vmp"},
        {"m_boot_task_resp.json_save_path", "/c/d.json"}},
       {"serial_number"}},
      {"task information",
       [] {
         // From here on most results are posted under the query's own command while the reply
         // carries another one. The lambda therefore returns UI_RESP_TASK_INFO, not the command it
         // posted.
         auto r = std::make_unique<message::query_task_info>();
         r->id = UI_QUERY_TASK_INFO;
         r->serial = 13;
         r->tasks[hash_of('\xAA')] = sample_info();
         // A task with nothing but an error code still takes a record and is counted: file_num is
         // 2. Records are checked by position, so the row relies on the 0xAA task coming out ahead
         // of the 0xBB one.
         task::task_info missing;
         missing.error_code = 2;
         r->tasks[hash_of('\xBB')] = missing;
         post_record(1, UI_QUERY_TASK_INFO, std::move(r));
         return UI_RESP_TASK_INFO;
       },
       {{"serial_number", "13"},
        {"m_query_task_info_resp.file_num", "2"},
        {"records[0].hashId", kHashHex},
        {"records[0].status", "1281"},
        {"records[0].errorCode", "0"},
        {"records[0].downloadProgress", "420"},
        {"records[0].downloadSpeed", "3000"},
        {"records[0].fileSize", "5000000000"},
        {"records[0].fileName", "片名 movie"},
        {"records[0].mediaFileStatus", "2"},
        {"records[0].globlePeerNumber", "0"},
        {"records[1].hashId", kSubHex},
        {"records[1].errorCode", "2"}}, {}},
      {"task detail",
       [] {
         auto r = std::make_unique<message::message_param>();
         r->id = UI_QUERY_TASK_DETAIL;
         r->hash = hash_of('\xAA');
         r->serial = 14;
         // The detail reply takes the same record through info instead of the tasks map.
         // subFileNumber is expected to be 2, the number of entries in subfiles.
         r->info = std::make_unique<task::task_info>(sample_info());
         post_record(1, UI_QUERY_TASK_DETAIL, std::move(r));
         return UI_RESP_TASK_DETAIL;
       },
       {{"serial_number", "14"},
        {"hash_id", kHashHex},
        {"records[0].status", "1281"},
        {"records[0].subFileNumber", "2"},
        {"records[0].playPosition", "77"},
        {"records[0].runningStatus[31]", "-5"},
        {"records[0].downloadProgress", "420"},
        {"records[0].totalPeers", "0"},
        {"records[0].fileSize", "5000000000"},
        {"records[0].group", "3"},
        {"records[0].mediaFileStatus", "2"},
        {"records[0].url", "vmp://x"},
        {"records[0].fileName", "片名 movie"},
        {"records[0].vmpSavingPath", "/c/a.dat"},
        {"records[0].fileSavingPath", "/m/"}}, {}},
      {"sub-files of one task",
       [] {
         auto r = std::make_unique<message::message_param>();
         r->id = UI_QUERY_SUBFILE_INFO;
         r->hash = hash_of('\xAA');
         r->serial = 15;
         r->info = std::make_unique<task::task_info>(sample_info());
         post_record(1, UI_QUERY_SUBFILE_INFO, std::move(r));
         return UI_RESP_SUBFILE_INFO;
       },
       {{"m_query_task_subfile_info_resp.sub_file_num", "2"},
        {"records[1].name", "b.mp4"},
        {"records[1].length", "2000"},
        {"records[1].progress", "1000"}}, {}},
      {"sub-files of every task",
       [] {
         auto r = std::make_unique<message::query_task_info>();
         r->id = UI_QUERY_SUBFILE_INFO_ALL;
         r->serial = 16;
         // With several tasks possible in one reply, a record has to name its owner: it carries a
         // hash, which the row for one task does not look for. sub_file_num counts files, 2 here,
         // though there is one task.
         r->tasks[hash_of('\xAA')] = sample_info();
         post_record(1, UI_QUERY_SUBFILE_INFO_ALL, std::move(r));
         return UI_RESP_SUBFILE_INFO_ALL;
       },
       {{"m_query_task_subfile_info_resp.sub_file_num", "2"},
        {"records[0].hash", kHashHex},
        {"records[0].name", "a.mp4"},
        {"records[0].progress", "500"}}, {}},
      {"simple information",
       [] {
         auto r = std::make_unique<message::query_task_info>();
         r->id = UI_QUERY_TASK_SIMPLE_INFO;
         r->serial = 17;
         // This reply has its entries in a repeated message field, not in payload records, hence
         // the paths without "records". The sub-file names come joined as "a.mp4|b.mp4".
         r->tasks[hash_of('\xAA')] = sample_info();
         post_record(1, UI_QUERY_TASK_SIMPLE_INFO, std::move(r));
         return UI_RESP_TASK_SIMPLE_INFO;
       },
       {{"m_query_task_simple_info_resp[0].hash_id", kHashHex},
        {"m_query_task_simple_info_resp[0].status", "1281"},
        {"m_query_task_simple_info_resp[0].download_progress", "420"},
        {"m_query_task_simple_info_resp[0].file_path", "/m/"},
        {"m_query_task_simple_info_resp[0].file_names", "a.mp4|b.mp4"},
        {"m_query_task_simple_info_resp[0].is_vmp_ok", "true"}}, {}},
      {"peers",
       [] {
         auto r = std::make_unique<message::peer_info>();
         r->id = UI_QUERY_PEER_INFO;
         r->serial = 18;
         r->hash = hash_of('\xAA');
         CVpPeerInfo p;
         p.port = 6881;
         // The address is stored in network order, so that its bytes are 0A 00 01 02 and print as
         // 10.0.1.2. Without htonl a little-endian machine would print 2.1.0.10. The port stays in
         // host order.
         p.ip = htonl(0x0A000102);
         p.nat_type = 3;
         p.download_rate = 99;
         p.peer_upload_rate = 12;
         r->peers.push_back(p);
         post_record(1, UI_QUERY_PEER_INFO, std::move(r));
         return UI_RESP_PEER_INFO;
       },
       {{"m_query_peer_info_resp.peer_num", "1"},
        {"records[0].port", "6881"},
        {"records[0].ipAddress", "10.0.1.2"},
        {"records[0].natType", "3"},
        {"records[0].downloadRate", "99"},
        {"records[0].peerUploadRate", "12"}}, {}},
      {"enumeration",
       [] {
         // The vectors run in parallel: entry i of each one describes the task of hashes[i], so
         // they need equal lengths. Here each has one entry.
         auto r = std::make_unique<message::manage_task_param_resp>();
         r->connection_id = 9;
         r->serial = 19;
         r->third = 0;
         r->tasks_loaded = 1;
         r->hashes.emplace_back(hash_of('\xAA'), hash_of('\xBB'));
         // index and index_code differ on purpose: the row expects order to be 4, so it must come
         // from index_code.
         r->index = {1};
         r->index_code = {4};
         r->progress = {420};
         r->state = {1281};
         r->task_type = {5};
         r->vmp_save_path = {L"/c/a.dat"};
         r->file_save_path = {L"/m/"};
         r->file_name = {L"movie"};
         post_record(1, UI_MANAGE_TASK, std::move(r));
         return UI_RESP_ENUM_TASK;
       },
       {{"serial_number", "19"},
        {"m_enum_task_resp.task_num", "1"},
        {"m_enum_task_resp.cur_tick", ""},
        {"records.m_task_enum_info[0].hash_id_son", kHashHex},
        {"records.m_task_enum_info[0].hash_id_father", kSubHex},
        {"records.m_task_enum_info[0].vmp_save_path", "/c/a.dat"},
        {"records.m_task_enum_info[0].file_save_path", "/m/"},
        {"records.m_task_enum_info[0].file_name", "movie"},
        {"records.m_task_enum_info[0].order", "4"},
        {"records.m_task_enum_info[0].progress", "420"},
        {"records.m_task_enum_info[0].status", "1281"}}, {}},
      {"series description replaced",
       [] {
         auto r = std::make_unique<message::manage_task_param_resp>();
         r->serial = 20;
         // Each pair is son, then father. Both name 0xBB as father, which becomes the reply's
         // hash_id, and the sons follow as bare hash records in the order given here.
         r->hashes = {{hash_of('\xAA'), hash_of('\xBB')}, {hash_of('\xCC'), hash_of('\xBB')}};
         post_record(1, UI_MODIFY_JSON, std::move(r));
         return UI_RESP_MODIFY_MULTI_TASK;
       },
       {{"serial_number", "20"},
        {"hash_id", kSubHex},
        {"m_modify_muti_task_resp.son_task_num", "2"},
        {"records[0]", kHashHex},
        {"records[1]", std::string(40, 'c')}}, {}},
      {"play position",
       [] {
         auto r = std::make_unique<message::message_param>();
         r->id = UI_GET_TASK_PLAY_POS;
         r->hash = hash_of('\xAA');
         r->serial = 21;
         // value is expected as the sub-file index and second_value as the position, so 2 and 345
         // must not change places.
         r->value = 2;
         r->second_value = 345;
         post_record(1, UI_GET_TASK_PLAY_POS, std::move(r));
         return UI_RESP_TASK_PLAY_POS;
       },
       {{"m_get_task_play_pos_resp.sub_file_index", "2"}, {"m_get_task_play_pos_resp.play_pos", "345"}}, {}},
      {"active sub-task",
       [] {
         auto r = std::make_unique<message::active_sub_task_hash>();
         r->id = UI_GET_ACTIVE_SUB_TASK;
         r->serial = 22;
         // The task asked about goes into hash_id and its active sub-task into the message field;
         // two different hashes expose a mix-up.
         r->hash = hash_of('\xBB');
         r->sub_hash = hash_of('\xAA');
         post_record(1, UI_GET_ACTIVE_SUB_TASK, std::move(r));
         return UI_RESP_ACTIVE_SUB_TASK;
       },
       {{"serial_number", "22"},
        {"hash_id", kSubHex},
        {"m_get_active_sub_task_resp.active_sub_task_id", kHashHex}}, {}},
      {"channel time",
       [] {
         // Like the boot reply, this one carries no serial number, and the row checks that the
         // field is absent.
         auto r = std::make_unique<message::get_utc>();
         r->hash = hash_of('\xAA');
         r->utc = 1700000100;
         post_record(1, UI_RESP_CHANNEL_UTC, std::move(r));
         return UI_RESP_CHANNEL_UTC;
       },
       {{"hash_id", kHashHex}, {"m_get_channel_utc_resp.utc", "1700000100"}},
       {"serial_number"}},
      {"channel window",
       [] {
         auto r = std::make_unique<message::set_utc_resp>();
         r->hash = hash_of('\xAA');
         r->serial = 23;
         r->error_code = 2;
         post_record(1, UI_RESP_SET_CHANNEL_UTC, std::move(r));
         return UI_RESP_SET_CHANNEL_UTC;
       },
       {{"serial_number", "23"}, {"m_set_channel_utc_resp.error_code", "2"}}, {}},
      {"stored piece count",
       [] {
         auto r = std::make_unique<message::get_download_subpiece_count>();
         r->hash = hash_of('\xAA');
         r->serial = 24;
         r->count = 9;
         post_record(1, UI_RESP_DOWNLOAD_SUBPIECE_COUNT, std::move(r));
         return UI_RESP_DOWNLOAD_SUBPIECE_COUNT;
       },
       {{"serial_number", "24"}, {"hash_id", kHashHex}, {"m_get_download_subpiece_count_resp.count", "9"}}, {}},
      {"key frame",
       [] {
         auto r = std::make_unique<message::get_mp4_info>();
         r->hash = hash_of('\xAA');
         r->serial = 25;
         r->index = 3;
         r->time = 8000;
         r->old_time = 6000;
         // This is 2^32 + 100; an offset narrowed to 32 bits would arrive as 100.
         r->offset = 4294967396ll;
         r->is_last_keyframe = true;
         post_record(1, UI_RESP_MP4_INFO, std::move(r));
         return UI_RESP_MP4_INFO;
       },
       {{"serial_number", "25"},
        {"m_mp4info_resp.r_offset", "4294967396"},
        {"m_mp4info_resp.r_time", "8000"},
        {"m_mp4info_resp.r_old_time", "6000"},
        {"m_mp4info_resp.index", "3"},
        {"m_mp4info_resp.is_last_keyframe", "true"}}, {}},
      {"download position",
       [] {
         auto r = std::make_unique<message::get_mp4_download_pos>();
         r->hash = hash_of('\xAA');
         r->serial = 26;
         r->file_index = 1;
         // The time asked for and the key frame's time differ, so that a reply with the two
         // exchanged fails.
         r->q_time = 9000;
         r->key_time = 8000;
         post_record(1, UI_RESP_MP4_TIME_POS, std::move(r));
         return UI_RESP_MP4_TIME_POS;
       },
       {{"serial_number", "26"},
        {"m_set_mp4_time_pos_resp.file_index", "1"},
        {"m_set_mp4_time_pos_resp.q_time", "9000"},
        {"m_set_mp4_time_pos_resp.key_time", "8000"}}, {}},
      {"small video",
       [] {
         auto r = std::make_unique<message::http_task_resp>();
         r->hash = hash_of('\xAA');
         r->serial = 27;
         r->error_code = 0;
         // Read as a signed 16-bit number, 60000 would print as -5536.
         r->server_port = 60000; // above 32767: widened without sign
         post_record(1, UI_RESP_ADD_SMALL_VIDEO_TASK, std::move(r));
         return UI_RESP_ADD_SMALL_VIDEO_TASK;
       },
       {{"serial_number", "27"},
        {"hash_id", kHashHex},
        {"m_add_small_video_task_resp.err_code", "0"},
        {"m_add_small_video_task_resp.server_port", "60000"}}, {}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The result has to be queued before reply_json runs its pass, or there would be no reply to
    // take.
    const int32_t expected = row.post();
    int32_t command = 0;
    Poco::JSON::Object::Ptr json = reply_json(command);
    // Stops the whole test, not just this row: json is null here, and the checks below would go
    // through it.
    ASSERT_TRUE(json);
    EXPECT_EQ(command, expected);
    EXPECT_EQ(at(json, "command").toString(), std::to_string(expected));
    for (const auto& [path, value] : row.fields) {
      const Poco::Dynamic::Var v = at(json, path);
      // at() answers an empty Var for a missing step, so this tells a missing field from a wrong
      // value.
      ASSERT_FALSE(v.isEmpty()) << path << " missing";
      // An empty text asks only that the field is there, as for cur_tick, whose value the row does
      // not fix.
      if (!value.empty()) {
        // Numbers, booleans and strings are all compared by their text, which lets one table hold
        // them: "1281", "true", "movie".
        EXPECT_EQ(v.toString(), value) << path;
      }
    }
    for (const std::string& path : row.absent)
      EXPECT_TRUE(at(json, path).isEmpty()) << path << " present";
  }
  // Nothing may be left over once the rows are through; a result that stayed queued would show
  // here.
  EXPECT_EQ(pump().queue_size(1), 0u);
}

} // namespace
