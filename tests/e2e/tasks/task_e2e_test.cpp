// The application's task commands against vmkerneld in a process of its own,
// sent with vmkctl over the UI socket: a virtual task is made from a task URL
// with its control file, refused a second time, listed, queried, started,
// reloaded with the same state by a second vmkerneld on the same home, and
// removed with its data; a start sent as a restarted kernel prints its ports
// reaches the stored task; two episodes of one media make one father task;
// a URL the kernel cannot use gets no reply and makes nothing.

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "tests/e2e/tasks/TaskKernel.h"

namespace task_e2e_test {

namespace fs = std::filesystem;
using Poco::JSON::Array;
using Poco::JSON::Object;
using vmtask_e2e::TaskKernel;

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

std::string movie_url(const std::string& hash, const std::string& sz = "|ts=3000000|sz=3000000") {
  return "vmp://" + hash + "|auto=4|vt=0|c=|m=M42" + sz + "|td=0|crt=0|torrent=null.vmp|mn=movie";
}

std::string episode_hash(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return buf;
}

std::string episode_url(int n) {
  return "vmp://" + episode_hash(n) + "|vt=1|m=M|sz=1000|torrent=null.vmp|mn=ep" + std::to_string(n) +
         "|fn=Show|jv=1|jm=SHOWKEY|idx=" + std::to_string(n);
}

// A metafile of one 600,000-byte file "m.mp4".
std::string metafile() {
  auto bstr = [](const std::string& text) { return std::to_string(text.size()) + ":" + text; };
  const std::string info = "d" + bstr("length") + "i600000e" + bstr("name") + bstr("m.mp4") + bstr("piece length") +
                           "i262144e" + bstr("pieces") + bstr(std::string(60, 'h')) + "e";
  return "d" + bstr("announce") + bstr("http://t/a") + bstr("info") + info + "e";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TaskE2E : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(home());
    std::ofstream(settings()) << "update_host=127.0.0.1:1\nlog_ftp_host=127.0.0.1\n";
    start();
  }
  void TearDown() override {
    if (m_kernel) {
      EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    }
  }
  fs::path home() const { return m_dir.path() / "home"; }
  fs::path settings() const { return m_dir.path() / "settings.conf"; }
  fs::path control() const { return home() / "Documents" / "velmorin" / "control"; }
  std::string media() const { return (m_dir.path() / "media").string() + "/"; }

  void start() {
    m_kernel = std::make_unique<TaskKernel>(home(), settings());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
  }
  void restart() {
    ASSERT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    m_kernel.reset();
    start();
  }
  // vmkctl --json at the kernel; the reply object, or null without one.
  Object::Ptr vmkctl(std::vector<std::string> args, int* exit_code = nullptr) {
    args.insert(args.begin(), {vmtask_e2e::kVmkctl, "--json", "--port", std::to_string(m_kernel->ui_port())});
    const VM::CommandResult r = VM::run_command(args);
    if (exit_code != nullptr)
      *exit_code = r.exit_code;
    if (r.exit_code != 0)
      return nullptr;
    try {
      return Poco::JSON::Parser().parse(r.out).extract<Object::Ptr>();
    } catch (const Poco::Exception&) {
      ADD_FAILURE() << "not JSON: " << r.out;
      return nullptr;
    }
  }
  int add_virtual(const std::string& url) {
    Object::Ptr reply = vmkctl({"add-virtual", url, media()});
    if (!reply)
      return -100;
    EXPECT_EQ(reply->getValue<int>("command"), 534);
    return reply->getObject("m_add_virtual_task_resp")->getValue<int>("err_code");
  }
  // The enumeration's entries once the kernel has loaded its stored tasks
  // (empty array when there are none). A kernel still loading answers
  // task_num -1, as the application sees it, and is asked again: each ask is
  // a round trip to the kernel, bounded in number.
  Array::Ptr enumerate() {
    for (int ask = 0; ask < 200; ++ask) {
      Object::Ptr reply = vmkctl({"enum"});
      if (!reply)
        return nullptr;
      EXPECT_EQ(reply->getValue<int>("command"), 521);
      if (reply->getObject("m_enum_task_resp")->getValue<int>("task_num") == -1)
        continue;
      if (!reply->has("records"))
        return new Array();
      return reply->getObject("records")->getArray("m_task_enum_info");
    }
    ADD_FAILURE() << "the kernel never finished loading its tasks";
    return nullptr;
  }
  Object::Ptr entry_of(const Array::Ptr& entries, const std::string& son) {
    for (size_t i = 0; entries && i < entries->size(); ++i)
      if (entries->getObject(static_cast<unsigned>(i))->getValue<std::string>("hash_id_son") == son)
        return entries->getObject(static_cast<unsigned>(i));
    return nullptr;
  }
  Object::Ptr task_info(const std::string& hash) {
    Object::Ptr reply = vmkctl({"query-info", hash});
    if (!reply || !reply->has("records"))
      return nullptr;
    return reply->getArray("records")->getObject(0);
  }
  // What the media folder holds, recursively (empty when it does not exist).
  std::vector<std::string> data_entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(media(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      out.push_back(it->path().string());
    return out;
  }
  // For what the kernel process does on a thread of its own after a reply
  // (VM::poll_process, within a generous bound).
  bool eventually(const std::function<bool()>& cond) {
    return VM::poll_process(cond, std::chrono::seconds(30));
  }
  size_t files_ending(const std::string& ext) const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(control()))
      n += e.path().extension() == ext ? 1 : 0;
    return n;
  }

  VM::VmTempDir m_dir{"vmtaske2e.home."};
  std::unique_ptr<TaskKernel> m_kernel;
};

TEST_F(TaskE2E, AddVirtualMakesTheTaskAndItsControlFileOnceAndListsIt) {
  ASSERT_EQ(add_virtual(movie_url(kHash)), 0);
  EXPECT_EQ(files_ending(".dat"), 1u);
  EXPECT_EQ(add_virtual(movie_url(kHash)), 1); // a task has the hash
  EXPECT_EQ(files_ending(".dat"), 1u);

  Array::Ptr entries = enumerate();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  Object::Ptr entry = entry_of(entries, kHash);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getValue<std::string>("file_name"), "movie");
  EXPECT_EQ(entry->getValue<std::string>("file_save_path"), media());
  EXPECT_EQ(entry->getValue<std::string>("hash_id_father"), std::string(40, '0'));

  Object::Ptr info = task_info(kHash);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->getValue<int>("errorCode"), 0);
  EXPECT_EQ(info->getValue<std::string>("fileName"), "movie");
  EXPECT_EQ(info->getValue<uint64_t>("fileSize"), 3000000u);
  EXPECT_EQ(info->getValue<int>("status"), entry->getValue<int>("status"));
}

TEST_F(TaskE2E, ARestartReloadsTheTaskWithTheSameState) {
  ASSERT_EQ(add_virtual(movie_url(kHash)), 0);
  int code = 0;
  vmkctl({"manage", kHash, "1"}, &code); // start: no reply
  ASSERT_EQ(code, 0);
  Object::Ptr before = task_info(kHash);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->getValue<int>("status"), 1281);

  restart();
  Array::Ptr entries = enumerate();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u) << "reloaded tasks";
  Object::Ptr entry = entry_of(entries, kHash);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getValue<int>("status"), 1281);
  Object::Ptr after = task_info(kHash);
  ASSERT_TRUE(after);
  for (const char* field : {"status", "fileSize", "fileName", "downloadProgress"})
    EXPECT_EQ(after->get(field).toString(), before->get(field).toString()) << field;
  EXPECT_EQ(add_virtual(movie_url(kHash)), 1); // still known after the restart
}

// A start sent the moment the kernel prints its ports reaches the stored
// task and runs it.
TEST_F(TaskE2E, AStartSentAsTheKernelPrintsItsPortsStartsTheStoredTask) {
  ASSERT_EQ(add_virtual(movie_url(kHash)), 0);
  Object::Ptr made = task_info(kHash);
  ASSERT_TRUE(made);
  ASSERT_NE(made->getValue<int>("status"), 1281) << "the add leaves the task stopped";

  restart();
  int code = 0;
  vmkctl({"manage", kHash, "1"}, &code); // start: no reply
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(eventually([&] {
    Object::Ptr info = task_info(kHash);
    return info && info->getValue<int>("status") == 1281;
  })) << "the start was lost";
}

TEST_F(TaskE2E, TwoEpisodesOfOneMediaMakeOneFatherThatListsBoth) {
  ASSERT_EQ(add_virtual(episode_url(1)), 0);
  ASSERT_EQ(add_virtual(episode_url(2)), 0);
  ASSERT_EQ(files_ending(".json"), 1u);
  std::string description;
  for (const auto& e : fs::directory_iterator(control()))
    if (e.path().extension() == ".json")
      description = read_file(e.path());
  EXPECT_NE(description.find(episode_hash(1)), std::string::npos) << description;
  EXPECT_NE(description.find(episode_hash(2)), std::string::npos) << description;

  // The father id is the media key "SHOWKEY" padded with zero bytes.
  const std::string father = "53484f574b455900000000000000000000000000";
  for (int round = 0; round < 2; ++round) {
    Array::Ptr entries = enumerate();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 3u) << "round " << round;
    size_t fathers = 0;
    for (size_t i = 0; i < entries->size(); ++i) {
      Object::Ptr e = entries->getObject(static_cast<unsigned>(i));
      EXPECT_EQ(e->getValue<std::string>("hash_id_father"), father);
      const std::string path = e->getValue<std::string>("vmp_save_path");
      fathers += path.size() > 5 && path.substr(path.size() - 5) == ".json" ? 1 : 0;
    }
    EXPECT_EQ(fathers, 1u);
    ASSERT_TRUE(entry_of(entries, episode_hash(1)));
    ASSERT_TRUE(entry_of(entries, episode_hash(2)));
    if (round == 0)
      restart(); // the father and both episodes come back from the control folder
  }
}

TEST_F(TaskE2E, ManageFiveRemovesTheTaskWithItsControlFile) {
  ASSERT_EQ(add_virtual(movie_url(kHash)), 0);
  ASSERT_EQ(files_ending(".dat"), 1u);
  int code = 0;
  vmkctl({"manage", kHash, "5"}, &code);
  ASSERT_EQ(code, 0);
  Array::Ptr entries = enumerate();
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 0u);
  EXPECT_EQ(files_ending(".dat"), 0u);
  Object::Ptr info = task_info(kHash);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->getValue<int>("errorCode"), 2); // no such task

  restart(); // nothing comes back
  entries = enumerate();
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 0u);
}

// An entity task's data files (made from its metafile) go with manage 5,
// and a restart brings nothing back.
TEST_F(TaskE2E, ManageFiveRemovesAnEntityTaskWithItsDataFiles) {
  const fs::path seed = m_dir.path() / "movie.vmp";
  std::ofstream(seed, std::ios::binary) << metafile();
  Object::Ptr added = vmkctl({"add-movie", seed.string(), "movie", media()});
  ASSERT_TRUE(added);
  ASSERT_EQ(added->getObject("m_add_task_resp")->getValue<int>("err_code"), 0);
  const std::string hash = added->getValue<std::string>("hash_id");
  ASSERT_TRUE(eventually([&] { return !data_entries().empty(); })) << "no data made in " << media();

  int code = 0;
  vmkctl({"manage", hash, "5"}, &code);
  ASSERT_EQ(code, 0);
  Array::Ptr entries = enumerate();
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 0u);
  // The data goes on the kernel's file thread, after the reply.
  EXPECT_TRUE(eventually([&] { return data_entries().empty(); })) << data_entries().front();

  restart();
  entries = enumerate();
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 0u);
  EXPECT_TRUE(data_entries().empty());
}

TEST_F(TaskE2E, AUrlWithoutSizesIsAnsweredWithSilenceAndMakesNothing) {
  int code = 0;
  Object::Ptr reply = vmkctl({"--timeout", "1500", "add-virtual", movie_url(kHash, ""), media()}, &code);
  EXPECT_FALSE(reply);
  EXPECT_EQ(code, 1); // vmkctl: no reply within the time-out
  Array::Ptr entries = enumerate();
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 0u);
  EXPECT_EQ(files_ending(".dat"), 0u);
}

// Every task command's reply decodes in vmkctl --json with its fields: live
// and small-video adds, channel times, sub-file and detail queries, play
// positions, piece counts, peers, active sub-tasks and a boot request for a
// task the kernel has.
TEST_F(TaskE2E, EveryTaskCommandsReplyDecodesWithItsFields) {
  const std::string live = std::string(38, '0') + "aa";
  const std::string clip = std::string(38, '0') + "bb";
  ASSERT_EQ(add_virtual(movie_url(kHash)), 0);
  struct Case {
    std::vector<std::string> args;
    int command;
    std::string object; // the reply's own object
    std::string field;
    std::string value; // as text; empty: only present
  };
  const std::vector<Case> cases = {
      {{"add-live", "vmp://" + live + "|mn=news", media()}, 515, "m_add_task_resp", "err_code", "0"},
      {{"add-live", "vmp://" + live + "|mn=news", media()}, 515, "m_add_task_resp", "err_code", "1"},
      {{"get-utc", live}, 532, "m_get_channel_utc_resp", "utc", ""},
      {{"set-utc", live, "100", "200"}, 533, "m_set_channel_utc_resp", "error_code", "0"},
      {{"set-utc", kHash, "100", "200"}, 533, "m_set_channel_utc_resp", "error_code", "2"},
      {{"add-small-video", clip, "clip", "1000", "http"}, 543, "m_add_small_video_task_resp", "err_code", "0"},
      {{"query-subfiles", kHash}, 518, "m_query_task_subfile_info_resp", "sub_file_num", "1"},
      {{"query-simple", kHash}, 544, "", "", ""},
      {{"query-detail", kHash}, 517, "", "", ""},
      {{"get-play-pos", kHash}, 526, "m_get_task_play_pos_resp", "play_pos", "0"},
      {{"get-subpiece-count", kHash}, 537, "m_get_download_subpiece_count_resp", "count", "0"},
      {{"query-peers", kHash}, 520, "m_query_peer_info_resp", "peer_num", "0"},
      {{"get-active-sub", kHash}, 527, "m_get_active_sub_task_resp", "active_sub_task_id", std::string(40, '0')},
      {{"boot-task", movie_url(kHash), "0"}, 529, "m_boot_task_resp", "err_code", "1"},
  };
  for (const Case& c : cases) {
    Object::Ptr reply = vmkctl(c.args);
    ASSERT_TRUE(reply) << c.args[0];
    EXPECT_EQ(reply->getValue<int>("command"), c.command) << c.args[0];
    if (c.object.empty())
      continue;
    ASSERT_TRUE(reply->has(c.object)) << c.args[0];
    Object::Ptr body = reply->getObject(c.object);
    ASSERT_TRUE(body->has(c.field)) << c.args[0];
    if (!c.value.empty()) {
      EXPECT_EQ(body->get(c.field).toString(), c.value) << c.args[0];
    }
  }
  // The small-video reply carries the web server's port in host order.
  Object::Ptr small = vmkctl({"add-small-video", clip, "clip", "1000", "http"});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->getObject("m_add_small_video_task_resp")->getValue<int>("server_port"), m_kernel->web_port());
}

// The add-movie command: an entity task from a metafile the application
// holds; the same metafile again answers 1, a corrupt one 7.
TEST_F(TaskE2E, AddMovieMakesAnEntityTaskFromAHeldMetafile) {
  const fs::path good = m_dir.path() / "movie.vmp";
  std::ofstream(good, std::ios::binary) << metafile();
  const fs::path bad = m_dir.path() / "broken.vmp";
  std::ofstream(bad, std::ios::binary) << "not a metafile";
  for (auto [seed, expected] : {std::pair{good, 0}, std::pair{good, 1}, std::pair{bad, 7}}) {
    Object::Ptr reply = vmkctl({"add-movie", seed.string(), "movie", media()});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->getValue<int>("command"), 515);
    EXPECT_EQ(reply->getObject("m_add_task_resp")->getValue<int>("err_code"), expected) << seed;
  }
  Array::Ptr entries = enumerate();
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

} // namespace task_e2e_test
