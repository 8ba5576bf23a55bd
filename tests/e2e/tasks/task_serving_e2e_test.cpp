// Tasks that serve their bytes to the player, through a vmkerneld child
// process, the stand-in servers of vmtestbed and curl at the kernel's web
// server:
// - a small video fetched over HTTP from the media-server stand-in plays
//   byte for byte and its progress reaches 1000;
// - an add-movie task whose metafile is a ".torrent" still serves its film
//   after the kernel restarts;
// - a boot request for an item no server knows is answered with a failure
//   once its time runs out, and the next boot request is taken.

#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/SHA1Engine.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "tests/e2e/tasks/TaskKernel.h"

namespace task_serving_e2e_test {

namespace fs = std::filesystem;
using Poco::JSON::Object;
using vmtask_e2e::TaskKernel;

constexpr size_t kPiece = 262144;

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (auto& c : out)
    c = static_cast<char>(random());
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sha1(const std::string& bytes) {
  Poco::SHA1Engine engine;
  engine.update(bytes.data(), static_cast<unsigned>(bytes.size()));
  const Poco::DigestEngine::Digest& d = engine.digest();
  return std::string(d.begin(), d.end());
}

// A metafile of the one file `name` holding `data`, with its true piece
// hashes, and its info hash as 40 upper-case hexadecimal digits.
struct Metafile {
  std::string bytes;
  std::string hash_hex;
};

Metafile metafile_of(const std::string& name, const std::string& data) {
  auto bstr = [](const std::string& text) { return std::to_string(text.size()) + ":" + text; };
  std::string pieces;
  for (size_t at = 0; at < data.size(); at += kPiece)
    pieces += sha1(data.substr(at, kPiece));
  const std::string info = "d" + bstr("length") + "i" + std::to_string(data.size()) + "e" + bstr("name") + bstr(name) +
                           bstr("piece length") + "i" + std::to_string(kPiece) + "e" + bstr("pieces") + bstr(pieces) +
                           "e";
  Metafile out;
  out.bytes = "d" + bstr("announce") + bstr("http://127.0.0.1:1/announce") + bstr("info") + info + "e";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : sha1(info)) {
    out.hash_hex += kHex[c >> 4];
    out.hash_hex += kHex[c & 15];
  }
  return out;
}

class TaskServingE2E : public ::testing::Test {
protected:
  void SetUp() override {
    m_testbed = std::make_unique<VM::VmTestbed>();
    fs::create_directories(home());
    start();
  }
  void TearDown() override {
    if (m_kernel) {
      EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    }
  }
  fs::path home() const { return m_dir.path() / "home"; }
  fs::path media() const { return m_dir.path() / "media"; }
  fs::path control() const { return home() / "Documents" / "velmorin" / "control"; }

  void start() {
    m_kernel = std::make_unique<TaskKernel>(home(), m_testbed->settings_path());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
  }
  void restart() {
    ASSERT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    m_kernel.reset();
    start();
  }
  // vmkctl --json at the kernel: the reply object, or null without one.
  Object::Ptr vmkctl(std::vector<std::string> args) {
    args.insert(args.begin(), {vmtask_e2e::kVmkctl, "--json", "--port", std::to_string(m_kernel->ui_port())});
    const VM::CommandResult r = VM::run_command(args);
    if (r.exit_code != 0 || r.out.empty())
      return nullptr;
    try {
      return Poco::JSON::Parser().parse(r.out).extract<Object::Ptr>();
    } catch (const Poco::Exception&) {
      return nullptr;
    }
  }
  Object::Ptr task_info(const std::string& hash) {
    Object::Ptr reply = vmkctl({"query-info", hash});
    if (!reply || !reply->has("records"))
      return nullptr;
    return reply->getArray("records")->getObject(0);
  }
  int progress(const std::string& hash) {
    Object::Ptr info = task_info(hash);
    return info && info->has("downloadProgress") ? info->getValue<int>("downloadProgress") : -1;
  }
  // Waits on a process of its own that works on its own threads, within a
  // generous real-time bound (VM::poll_process).
  bool eventually(const std::function<bool()>& cond, std::chrono::seconds bound = std::chrono::seconds(120)) {
    return VM::poll_process(cond, bound);
  }
  // The whole body of the kernel's play URL of the task, fetched by curl.
  std::string play(const std::string& hash) {
    const fs::path out = m_dir.path() / "played.bin";
    fs::remove(out);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + "/movie/" + hash + ".mp4?movie_index=0";
    const VM::CommandResult r = VM::run_command({"curl", "-s", "-f", "-m", "60", "-o", out.string(), url});
    return r.exit_code == 0 ? read_file(out) : "curl exit " + std::to_string(r.exit_code);
  }

  VM::VmTempDir m_dir{"vmtaskserve."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
  std::unique_ptr<TaskKernel> m_kernel;
};

// A small video over HTTP: the media-server stand-in holds the clip under
// play/<hash>/<name>; the kernel finds it through the locator, fetches it in
// 16 KB ranges and the player's reads through the web server get every byte
// of it. The clip's length is not a whole number of pieces, so the last
// range must end exactly at its last byte. A small video reports no
// progress of its own: it reads 0 throughout.
TEST_F(TaskServingE2E, ASmallVideoPlaysByteForByteWithProgressZero) {
  const std::string hash = "5A11C11B00000000000000000000000000000001";
  std::string lower = hash;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // Six whole pieces, then 13 whole sub-pieces and 6,155 bytes.
  const std::string clip = random_bytes(6 * kPiece + 219147, 18);
  write_file(m_testbed->state_dir() / "media" / "play" / lower / "clip.mp4", clip);

  Object::Ptr added = vmkctl({"add-small-video", hash, "clip.mp4", std::to_string(clip.size()), "http"});
  ASSERT_TRUE(added);
  ASSERT_EQ(added->getObject("m_add_small_video_task_resp")->getValue<int>("err_code"), 0);
  vmkctl({"manage", hash, "1"});

  const std::string played = play(hash);
  EXPECT_EQ(played.size(), clip.size());
  EXPECT_TRUE(played == clip) << "the played bytes differ from the clip";
  EXPECT_EQ(progress(hash), 0);

  // The last range asked of the media server ends at the clip's last byte.
  const std::string last_start = std::to_string(6 * kPiece + 13 * 16384);
  const std::string log = m_testbed->read_received("media");
  EXPECT_NE(log.find("\tbytes=" + last_start + "-" + std::to_string(clip.size() - 1) + "\n"), std::string::npos)
      << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  EXPECT_EQ(log.find("\tbytes=" + last_start + "-" + std::to_string(clip.size() - 2) + "\n"), std::string::npos);
}

// An add-movie task whose metafile is "film.torrent". Its film is on disk
// in the task's in-progress file, as an interrupted download leaves it; the
// application's rebuild command (manage 3) checks it in, a start (manage 1)
// serves it. The kernel restarts, and the reloaded task is the same entity
// task that serves the same bytes.
TEST_F(TaskServingE2E, AStoredTorrentTaskStillServesAfterARestart) {
  const std::string film = random_bytes(5 * kPiece + 12345, 7);
  const Metafile seed = metafile_of("film.mp4", film);
  const fs::path seed_path = m_dir.path() / "in" / "film.torrent";
  write_file(seed_path, seed.bytes);
  fs::create_directories(media());

  Object::Ptr added = vmkctl({"add-movie", seed_path.string(), "film", media().string() + "/"});
  ASSERT_TRUE(added);
  ASSERT_EQ(added->getObject("m_add_task_resp")->getValue<int>("err_code"), 0);
  // The storage makes the in-progress file on its own thread; the film goes
  // into it once it is there.
  const fs::path in_progress = media() / "film.mp4.fc!";
  ASSERT_TRUE(eventually([&] { return fs::exists(in_progress); }, std::chrono::seconds(60)));
  write_file(in_progress, film);
  vmkctl({"manage", seed.hash_hex, "3"});
  ASSERT_TRUE(eventually([&] { return progress(seed.hash_hex) == 1000; })) << "progress " << progress(seed.hash_hex);
  vmkctl({"manage", seed.hash_hex, "1"});
  EXPECT_TRUE(play(seed.hash_hex) == film) << "the task does not serve its film";

  restart();
  EXPECT_TRUE(eventually([&] { return progress(seed.hash_hex) == 1000; }))
      << "after the restart: progress " << progress(seed.hash_hex);
  Object::Ptr info = task_info(seed.hash_hex);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->getValue<uint64_t>("fileSize"), film.size());
  vmkctl({"manage", seed.hash_hex, "1"});
  EXPECT_TRUE(play(seed.hash_hex) == film) << "the reloaded task does not serve its film";
}

// The boot request's time-out runs on the kernel's own loop: a boot whose
// files never come answers -1 (after its 15 seconds on the kernel clock)
// instead of holding the one boot slot for ever, so the next boot request is
// taken and answered too.
TEST_F(TaskServingE2E, ABootForAnUnknownItemFailsInTimeAndTheNextBootRuns) {
  for (const char* hash : {"B0070000000000000000000000000000000000A1", "B0070000000000000000000000000000000000A2"}) {
    const std::string param =
        std::string("vmp://") + hash + "|vt=0|m=MBOOT|sz=1000000|torrent=null.vmp|mn=nowhere";
    Object::Ptr reply = vmkctl({"--timeout", "90000", "boot-task", param, "0"});
    ASSERT_TRUE(reply) << "no answer to the boot of " << hash;
    EXPECT_EQ(reply->getObject("m_boot_task_resp")->getValue<int>("err_code"), -1) << hash;
  }
}

} // namespace task_serving_e2e_test
