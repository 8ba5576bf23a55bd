// The on-demand road through real processes: vmtestbed holds an ffmpeg-made
// film (its data file and metafile), vmkerneld runs as a child process, and a
// task added with `vmkctl add-virtual ... torrent=null.vmp` and started must
// find its media servers through the locator, take its metafile and its
// pieces from them, store them and serve them on its web server, all by
// itself. Every wait polls the real processes with a generous deadline and
// assumes no speed.

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "tests/e2e/tasks/TaskKernel.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;
using Poco::JSON::Array;
using Poco::JSON::Object;
using vmtask_e2e::TaskKernel;
using Clock = std::chrono::steady_clock;

constexpr auto kDownloadDeadline = std::chrono::seconds(180);
const std::string kPython = "/usr/bin/python3";
const std::string kFilmName = "film.mp4";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A small tmpfs mounted over `dir` for the life of the object, so that a
// test can fill a folder the kernel writes and free it again. Mounting needs
// root; without it the object says why and the test skips.
class ScopedTmpfs {
public:
  ScopedTmpfs(const fs::path& dir, uintmax_t bytes) : m_dir(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0)
      m_mounted = true;
    else
      m_why = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
  }
  ~ScopedTmpfs() {
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& why() const { return m_why; }
  // Takes every free byte of the folder with a filler file.
  void fill() {
    const fs::path filler = m_dir / "filler";
    VM::run_shell("dd if=/dev/zero of=" + shell_quote(filler.string()) + " bs=4096 2>/dev/null");
  }
  void free_space() { fs::remove(m_dir / "filler"); }

private:
  fs::path m_dir;
  bool m_mounted = false;
  std::string m_why;
};

class OnDemandE2E : public ::testing::Test {
protected:
  void SetUp() override {
    m_testbed = std::make_unique<VM::VmTestbed>();
    make_film(10);
    fs::create_directories(home());
    fs::create_directories(save_dir());
  }
  void TearDown() override {
    if (m_kernel) {
      EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    }
  }

  // An ffmpeg-made MP4 of `seconds` (the test picture compresses to about
  // 1.1 Mbit/s: 6 pieces of 256 KiB for 10 s) turned into a film of the
  // testbed's media folder; `layout` places the index boxes.
  void make_film(int seconds, const std::string& layout = "-movflags +faststart") {
    m_source = m_dir.path() / kFilmName;
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i "
        "sine=frequency=440 -t " +
        std::to_string(seconds) +
        " -c:v libx264 -preset ultrafast -b:v 3M -c:a aac " + layout + " " +
        shell_quote(m_source.string());
    ASSERT_EQ(VM::run_shell(make).exit_code, 0) << make;
    const std::string package = std::string(VM_BINARY_DIR) + "/share/vmtestbed";
    const VM::CommandResult film =
        VM::run_shell("PYTHONPATH=" + shell_quote(package) + " " + kPython +
                      " -m vmtestbed.mkfilm " + shell_quote(m_source.string()) + " " +
                      shell_quote((m_testbed->state_dir() / "media").string()));
    ASSERT_EQ(film.exit_code, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(film.out, m, std::regex("[0-9a-f]{40}"))) << film.out;
    m_hash = m[0];
    m_size = fs::file_size(m_source);
  }

  fs::path home() const { return m_dir.path() / "home"; }
  fs::path save_dir() const { return m_dir.path() / "save"; }
  std::string save_folder() const { return save_dir().string() + "/"; }

  void start_kernel() {
    m_kernel = std::make_unique<TaskKernel>(home(), m_testbed->settings_path());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
  }

  Object::Ptr vmkctl(std::vector<std::string> args, int* exit_code = nullptr) {
    args.insert(args.begin(),
                {vmtask_e2e::kVmkctl, "--json", "--port", std::to_string(m_kernel->ui_port())});
    const VM::CommandResult r = VM::run_command(args);
    if (exit_code != nullptr) *exit_code = r.exit_code;
    if (r.exit_code != 0) return nullptr;
    try {
      return Poco::JSON::Parser().parse(r.out).extract<Object::Ptr>();
    } catch (const Poco::Exception&) {
      return nullptr;
    }
  }

  // The task URL the application builds for a film whose metafile the kernel
  // must find itself.
  std::string task_url() const {
    return "vmp://" + m_hash + "|auto=4|vt=0|c=|m=M42|ts=" + std::to_string(m_size) +
           "|sz=" + std::to_string(m_size) + "|td=0|crt=0|torrent=null.vmp|mn=" + kFilmName;
  }

  // Adds the task and starts it, as the application's play road does.
  void add_and_start() {
    Object::Ptr reply = vmkctl({"add-virtual", task_url(), save_folder()});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->getObject("m_add_virtual_task_resp")->getValue<int>("err_code"), 0);
    int code = -1;
    vmkctl({"manage", m_hash, "1"}, &code);
    ASSERT_EQ(code, 0);
  }

  // The task's record in the info answer (status, errorCode,
  // downloadProgress ...), null without an answer.
  Object::Ptr record() {
    Object::Ptr reply = vmkctl({"query-info", m_hash});
    if (!reply || !reply->has("records") || reply->getArray("records")->size() == 0) return nullptr;
    return reply->getArray("records")->getObject(0);
  }
  // The task's download progress in per mille, -1 without an answer.
  int progress() {
    Object::Ptr r = record();
    return r ? r->getValue<int>("downloadProgress") : -1;
  }

  // Polls until `done` holds or the deadline passes (VM::poll_process).
  bool wait_for(const std::function<bool()>& done,
                std::chrono::seconds deadline = kDownloadDeadline) {
    return VM::poll_process(done, deadline);
  }

  // The data file the task writes (the one regular file of the save folder).
  fs::path data_file() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(save_dir(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && it->path().filename() == kFilmName) return it->path();
    }
    return {};
  }

  std::string play_url() const {
    return "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + "/movie/" + m_hash +
           ".mp4?movie_index=0&run=false";
  }

  // The media-server dialect requests the stand-in received, one line each.
  std::vector<std::string> dialect_requests() const {
    std::vector<std::string> out;
    std::istringstream in(m_testbed->read_received("media_dialect"));
    for (std::string line; std::getline(in, line);)
      if (line.find("\trequest\t") != std::string::npos) out.push_back(line);
    return out;
  }

  void set_locator(const std::string& mode) {
    const VM::ControlReply r =
        m_testbed->control("POST", "/control/locator", "{\"mode\":\"" + mode + "\"}");
    ASSERT_EQ(r.status, 200) << r.body;
  }

  void expect_whole_film() {
    ASSERT_TRUE(wait_for([this] { return progress() == 1000; }))
        << "progress " << progress() << "\n"
        << m_kernel->output();
    const fs::path data = data_file();
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(wait_for(
        [&] { return fs::file_size(data) == m_size && read_file(data) == read_file(m_source); },
        std::chrono::seconds(30)))
        << "the stored file differs from the source";
    EXPECT_EQ(VM::run_command({"cmp", "-s", data.string(), m_source.string()}).exit_code, 0);
  }

  // Downloads the whole film, stops the kernel, changes two bytes of each of
  // `pieces` in the stored file with its modification time put back (so
  // nothing shows when the kernel loads it), starts the kernel again and
  // the task, as the application's play road does.
  void finish_then_damage(const std::vector<uint64_t>& pieces) {
    set_locator("dialect");
    start_kernel();
    add_and_start();
    expect_whole_film();
    ASSERT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    const fs::path data = data_file();
    const auto stamp = fs::last_write_time(data);
    {
      std::fstream f(data, std::ios::in | std::ios::out | std::ios::binary);
      for (const uint64_t piece : pieces) {
        f.seekp(static_cast<std::streamoff>(piece * 262144 + 1000));
        f.put('\x5a');
        f.put('\xa5');
      }
    }
    fs::last_write_time(data, stamp);
    ASSERT_NE(read_file(data), read_file(m_source));
    start_kernel();
    int code = -1;
    vmkctl({"manage", m_hash, "1"}, &code);
    ASSERT_EQ(code, 0);
  }

  // The task's status and error code, {-1, -1} without an answer.
  std::pair<int, int> status() {
    Object::Ptr r = record();
    return r ? std::make_pair(r->getValue<int>("status"), r->getValue<int>("errorCode"))
             : std::make_pair(-1, -1);
  }

  // Every piece over the dialect (so that its requests can be counted), each
  // request held `delay_ms` at the server (one at a time, four a piece):
  // the download lasts long enough to act on it midway. Starts the kernel
  // and the task.
  // `settings`: lines added to the kernel's settings.
  void start_paced_download(int delay_ms, const std::string& settings = {}) {
    set_locator("dialect");
    m_testbed->set_fault(
        {"/play/" + m_hash + "/piece/", VM::FaultKind::kDelay, delay_ms, "media_dialect"});
    if (!settings.empty()) {
      std::ofstream out(m_testbed->settings_path(), std::ios::app);
      out << '\n' << settings << '\n';
    }
    start_kernel();
    add_and_start();
  }

  // Fills `folder` (a tmpfs) while the film downloads: the task must stop
  // with error 3 while the folder is full and, once it is freed, go on and
  // finish the film byte-equal.
  void fill_while_downloading(ScopedTmpfs& folder) {
    // 1 s a request (about 24 s for the film): the rest of the film must
    // still be to come when the folder is filled, also on a loaded machine
    // where a look at the progress and the filling take seconds (at 150 ms
    // the film was whole before the folder was full).
    start_paced_download(1000);
    ASSERT_TRUE(wait_for([this] { return progress() >= 300; })) << progress();
    folder.fill();
    expect_held_then_finished(folder);
  }

  // The task stops with error 3 and a report line while `folder` is full
  // and, once it is freed, asks its media server again and finishes the film
  // byte-equal.
  void expect_held_then_finished(ScopedTmpfs& folder) {
    ASSERT_TRUE(
        wait_for([this] { return status() == std::make_pair(1282, 3); }, std::chrono::seconds(60)))
        << "status " << status().first << " error " << status().second << "\n"
        << m_kernel->output();
    EXPECT_NE(m_kernel->output().find("disk full"), std::string::npos) << m_kernel->output();
    const int held = progress();
    EXPECT_LT(held, 1000);
    folder.free_space();
    ASSERT_TRUE(
        wait_for([this] { return status() == std::make_pair(1281, 0); }, std::chrono::seconds(60)))
        << m_kernel->output();
    const size_t asked = dialect_requests().size();
    m_testbed->clear_faults();
    expect_whole_film();
    EXPECT_GT(dialect_requests().size(), asked)
        << "the media server was asked again after the freeing";
  }

  VM::VmTempDir m_dir{"vmondemand."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
  std::unique_ptr<TaskKernel> m_kernel;
  fs::path m_source;
  std::string m_hash;
  uintmax_t m_size = 0;
};

TEST_F(OnDemandE2E, AddedTaskTakesItsMetafileAndEveryPieceFromTheMediaServers) {
  start_kernel();
  add_and_start();
  expect_whole_film();
  // The metafile came from a media server, the task knowing only the hash:
  // over the dialect, or over HTTP (the dialect's metafile request waits
  // for the kernel clock's first 6 s to pass, a fresh kernel's HTTP source
  // may answer first).
  std::string media = m_testbed->read_received("media");
  std::string hash = m_hash;
  for (std::string* text : {&media, &hash})
    std::transform(text->begin(), text->end(), text->begin(),
                   [](unsigned char c) { return std::tolower(c); });
  EXPECT_TRUE(m_testbed->read_received("media_dialect").find("meta_request") != std::string::npos ||
              media.find("/play/" + hash + "/" + hash + ".vmp") != std::string::npos)
      << media;
  EXPECT_NE(m_testbed->read_received("media").find("/query/v1/mp4/"), std::string::npos)
      << "the locator was asked";
}

// A clip task that knows only its film's hash (small video, not over HTTP)
// learns the film's size from the media server's bitfield, answers with its
// own, empty one, and names the clip it wants in the dialect's text message.
TEST_F(OnDemandE2E, ABareHashClipTaskNamesItsClipToTheMediaServer) {
  start_kernel();
  const std::string clip = "clip \xC3\xA9t\xC3\xA9.mp4";
  Object::Ptr reply = vmkctl({"add-small-video", m_hash, clip, "300000"});
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->getObject("m_add_small_video_task_resp")->getValue<int>("err_code"), 0);
  int code = -1;
  vmkctl({"manage", m_hash, "1"}, &code);
  ASSERT_EQ(code, 0);
  const auto texts = m_testbed->wait_received("media_dialect", "\ttext\t", 1, std::chrono::seconds(60));
  ASSERT_EQ(texts.size(), 1u) << m_testbed->read_received("media_dialect") << m_kernel->output();
  EXPECT_NE(texts[0].find("\ttext\t" + m_hash + "\t" + clip), std::string::npos) << texts[0];
  // Before it, the task's own bitfield: as many bytes as the film's, none set.
  const std::string log = m_testbed->read_received("media_dialect");
  const size_t bitfield = log.find("\tbitfield\t");
  ASSERT_NE(bitfield, std::string::npos) << log;
  EXPECT_LT(bitfield, log.find("\ttext\t"));
  const uintmax_t pieces = (m_size + 262143) / 262144;
  EXPECT_NE(log.find("\tbitfield\t" + std::to_string((pieces + 7) / 8) + "\t0"), std::string::npos) << log;
}

// A clip task that knows only the film's hash and the clip's name (size 0,
// not an HTTP task) learns the clip's place from the media server's answer
// to its name, fetches the clip's pieces and serves exactly the clip's bytes:
// the film's data file under its own name, and a clip that starts and ends
// inside pieces of the film (the stand-in's clips list).
// The last 3000 characters of a log.
std::string tail(const std::string& text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }

TEST_F(OnDemandE2E, ABareHashClipPlaysByteForByte) {
  struct Case {
    std::string name;
    uint64_t offset;
    uint64_t length;
  };
  const Case middle{"middle \xC3\xA9.mp4", 300000, 400000};
  ASSERT_GT(m_size, middle.offset + middle.length);
  {
    std::ofstream clips(m_testbed->state_dir() / "media" / "play" / m_hash / (m_hash + ".clips"));
    clips << "{\"" << middle.name << "\": [" << middle.offset << ", " << middle.length << "]}";
  }
  const std::string film = read_file(m_source);
  for (const Case& c : {Case{kFilmName, 0, m_size}, middle}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    fs::create_directories(home());
    start_kernel();
    Object::Ptr reply = vmkctl({"add-small-video", m_hash, c.name});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->getObject("m_add_small_video_task_resp")->getValue<int>("err_code"), 0);
    int code = -1;
    vmkctl({"manage", m_hash, "1"}, &code);
    ASSERT_EQ(code, 0);
    const std::string clip = film.substr(c.offset, c.length);
    const fs::path out = m_dir.path() / "played.bin";
    std::string played;
    ASSERT_TRUE(wait_for([&] {
      fs::remove(out);
      VM::run_command({"curl", "-s", "-f", "-m", "30", "-o", out.string(), play_url()});
      played = read_file(out);
      return played == clip;
    })) << "played " << played.size() << " bytes of " << clip.size() << "\n"
        << tail(m_testbed->read_received("media_dialect"));
    ASSERT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    m_kernel.reset();
  }
}

TEST_F(OnDemandE2E, WhileItDownloadsThePlayUrlProbesAndAMiddleRangeAnswersSoon) {
  // A longer film (17 pieces) at the only server named, the dialect's (one
  // request at a time, four a piece). Its first two pieces and those from the
  // middle on answer after 100 ms, every piece between after 1.5 s a request:
  // downloading in order would take half a minute to reach the middle, so a
  // middle Range answered while those pieces are still unasked was fetched
  // ahead for the player, however slow the machine.
  make_film(30);
  set_locator("dialect");
  const uintmax_t middle = m_size / 2;
  const uintmax_t middle_piece = middle / 262144;
  ASSERT_GT(middle_piece, 4u);
  const std::string pieces = "/play/" + m_hash + "/piece/";
  m_testbed->set_fault({pieces, VM::FaultKind::kDelay, 100, "media_dialect"});
  for (uintmax_t p = 2; p < middle_piece; ++p)
    m_testbed->set_fault(
        {pieces + std::to_string(p) + "/", VM::FaultKind::kDelay, 1500, "media_dialect"});
  start_kernel();
  add_and_start();
  ASSERT_TRUE(wait_for([this] { return progress() > 0; }));
  ASSERT_LT(progress(), 1000) << "the download must still be going";

  // The peers query lists the media server the task is downloading from.
  Object::Ptr peers = vmkctl({"query-peers", m_hash});
  ASSERT_TRUE(peers);
  EXPECT_GE(peers->getObject("m_query_peer_info_resp")->getValue<int>("peer_num"), 1)
      << peers->getObject("m_query_peer_info_resp")->getValue<int>("peer_num");

  const VM::CommandResult probe =
      VM::run_command({"ffprobe", "-v", "error", "-rw_timeout", "60000000", "-show_entries",
                       "format=duration", "-of", "default=nw=1:nk=1", play_url()});
  EXPECT_EQ(probe.exit_code, 0);
  EXPECT_GT(std::atof(probe.out.c_str()), 9.0) << probe.out;

  const std::string range = std::to_string(middle) + "-" + std::to_string(middle + 65535);
  const VM::CommandResult read =
      VM::run_command({"curl", "-s", "-m", "60", "-r", range, play_url()});
  ASSERT_EQ(read.exit_code, 0);
  ASSERT_EQ(read.out.size(), 65536u);
  EXPECT_EQ(read.out, read_file(m_source).substr(middle, 65536));
  const std::regex before_middle("\\trequest\\t[0-9a-f]{40}\\t" + std::to_string(middle_piece - 1) +
                                 "\\t");
  for (const std::string& line : dialect_requests())
    EXPECT_FALSE(std::regex_search(line, before_middle))
        << "the piece before the middle was asked before the middle Range was answered: " << line;
}

// The index boxes of the film: its top-level boxes before the media data
// (ftyp and, with +faststart, moov), as the byte count from the start.
uint64_t boxes_before_media(const std::string& film) {
  uint64_t at = 0;
  while (at + 8 <= film.size()) {
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(film[at + i]);
    if (film.compare(at + 4, 4, "mdat") == 0 || size < 8) break;
    at += size;
  }
  return at;
}

TEST_F(OnDemandE2E, AHashOnlyTaskTakesItsHeadAsMediaDataAndASeekPlayIsServed) {
  // The film's index boxes, padded to 2 MB (8 pieces) before the media data,
  // are its one head, and the dialect server could serve a gzip copy of it,
  // while media data waits 100 ms a request there. The task starts from the
  // hash alone: it settles its heads as absent before its metafile comes
  // and does not reopen the question once it has it, so the head comes as
  // media data and the copy is never asked for.
  make_film(30, "-moov_size 2000000");
  const uint64_t head = boxes_before_media(read_file(m_source));
  ASSERT_GT(head, 6 * 262144u) << "the index boxes are padded";
  {
    std::ofstream heads(m_testbed->state_dir() / "media" / "play" / m_hash / (m_hash + ".heads"));
    heads << "[[0, " << head << "]]";
  }
  set_locator("dialect");
  m_testbed->set_fault(
      {"/play/" + m_hash + "/piece/", VM::FaultKind::kDelay, 100, "media_dialect"});
  start_kernel();
  add_and_start();

  // A play that seeks: the player reads the index boxes, then the middle.
  const std::string source = read_file(m_source);
  const VM::CommandResult index =
      VM::run_command({"curl", "-s", "-m", "60", "-r", "0-" + std::to_string(head - 1), play_url()});
  ASSERT_EQ(index.exit_code, 0);
  EXPECT_TRUE(index.out == source.substr(0, head)) << "the index boxes read back differ";
  const uintmax_t middle = head + (m_size - head) / 2;
  const VM::CommandResult seek = VM::run_command(
      {"curl", "-s", "-m", "60", "-r", std::to_string(middle) + "-" + std::to_string(middle + 65535), play_url()});
  ASSERT_EQ(seek.exit_code, 0);
  EXPECT_TRUE(seek.out == source.substr(middle, 65536)) << "the range at the seek position differs";
  expect_whole_film();
  const std::string dialect = m_testbed->read_received("media_dialect");
  EXPECT_EQ(dialect.find("\theads_request"), std::string::npos) << "the heads list was asked for";
  EXPECT_EQ(dialect.find("\tabs_request\t"), std::string::npos) << "the head's copy was asked for";
}

TEST_F(OnDemandE2E, DialectOnlyLocatorStillDeliversTheWholeFilm) {
  set_locator("dialect");
  start_kernel();
  add_and_start();
  expect_whole_film();
  EXPECT_EQ(m_testbed->read_received("media").find("GET /play/"), std::string::npos)
      << "no HTTP media request with the HTTP server left out";
}

TEST_F(OnDemandE2E, AStoppedTaskLetsGoOfItsMediaServerAndARemovedOneOfItsData) {
  // One media server (both of the stand-in's speak the dialect): one link
  // to let go of, one report of it.
  set_locator("dialect");
  m_testbed->set_fault(
      {"/play/" + m_hash + "/piece/", VM::FaultKind::kDelay, 150, "media_dialect"});
  start_kernel();
  add_and_start();
  ASSERT_TRUE(wait_for([this] { return !dialect_requests().empty(); }));
  const auto closes = [this] {
    const std::string log = m_testbed->read_received("media_dialect");
    size_t n = 0;
    for (size_t at = log.find("\tclosed\t"); at != std::string::npos;
         at = log.find("\tclosed\t", at + 1))
      ++n;
    return n;
  };
  const size_t closed_before = closes();
  int code = -1;
  vmkctl({"manage", m_hash, "2"}, &code); // stop
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(wait_for([&] { return closes() > closed_before; }, std::chrono::seconds(60)))
      << "the connection to the media server stays open after the stop";
  const size_t asked = dialect_requests().size();
  for (int round_trip = 0; round_trip < 20; ++round_trip)
    vmkctl({"hello"});
  EXPECT_EQ(dialect_requests().size(), asked) << "a stopped task still asks for pieces";
  // The media-server link that ended is reported to the statistics collector
  // with the task's hash and the server's address (127.0.0.1 in host order).
  std::string upper_hash = m_hash;
  for (char& c : upper_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto ms = m_testbed->wait_received("stats", "dt=ms&", 1, std::chrono::seconds(60));
  ASSERT_EQ(ms.size(), 1u) << m_testbed->read_received("stats");
  EXPECT_NE(ms[0].find("dt=ms&ih=" + upper_hash + "&mi=2130706433&"), std::string::npos) << ms[0];

  vmkctl({"manage", m_hash, "5"}, &code); // remove with its data
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(wait_for([this] { return data_file().empty(); }, std::chrono::seconds(60)));
}

TEST_F(OnDemandE2E, AMediaServerThatDropsMidPieceIsReplacedAndTheTaskFinishes) {
  // The first piece answer is cut after 4 KiB and the connection closed.
  m_testbed->set_fault(
      {"/play/" + m_hash + "/piece/", VM::FaultKind::kDrop, 4096, "media_dialect", 1});
  start_kernel();
  add_and_start();
  expect_whole_film();
  EXPECT_NE(m_testbed->read_received("faults").find("media_dialect"), std::string::npos)
      << "the fault applied";
}

TEST_F(OnDemandE2E, AWrongPieceIsNeverStoredAndIsFetchedAgain) {
  // Every piece over the dialect, so that its requests can be counted.
  set_locator("dialect");
  m_testbed->set_fault(
      {"/play/" + m_hash + "/piece/3/", VM::FaultKind::kMalformed, 0, "media_dialect", 1});
  start_kernel();
  add_and_start();
  expect_whole_film();
  // Piece 3 failed its check once and was asked again; piece 4 was not.
  const auto asked_of = [this](int piece) {
    size_t bytes = 0;
    const std::regex request("\\trequest\\t[0-9a-f]{40}\\t" + std::to_string(piece) +
                             "\\t[0-9]+\\t([0-9]+)");
    for (const std::string& line : dialect_requests()) {
      std::smatch m;
      if (std::regex_search(line, m, request)) bytes += std::stoul(m[1]);
    }
    return bytes;
  };
  EXPECT_GE(asked_of(3), 2u * 262144u);
  EXPECT_EQ(asked_of(4), 262144u);
}

TEST_F(OnDemandE2E, ARestartResumesWithoutFetchingVerifiedPiecesAgain) {
  start_paced_download(150);
  ASSERT_TRUE(wait_for([this] { return progress() >= 300; })) << progress();
  ASSERT_EQ(m_kernel->stop(), 0) << m_kernel->output();
  const size_t before = dialect_requests().size();
  m_testbed->clear_faults();
  start_kernel();
  ASSERT_TRUE(wait_for([this] { return progress() >= 300; }, std::chrono::seconds(60)))
      << "verified pieces survive the restart: " << progress();
  const int resumed = progress();
  vmkctl({"manage", m_hash, "1"});
  expect_whole_film();

  // Each (piece, offset) asked after the restart was not one of a piece the
  // task held when it came back: the second run asks fewer than the whole.
  const std::vector<std::string> all = dialect_requests();
  std::set<std::string> pieces_after;
  std::regex request("\trequest\t[0-9a-f]{40}\t([0-9]+)\t");
  for (size_t i = before; i < all.size(); ++i) {
    std::smatch m;
    if (std::regex_search(all[i], m, request)) pieces_after.insert(m[1]);
  }
  if (resumed < 1000) {
    EXPECT_FALSE(pieces_after.empty()) << "the rest was fetched after the restart";
  }
  const size_t total_pieces = (m_size + 262143) / 262144;
  EXPECT_LE(pieces_after.size(),
            total_pieces - (total_pieces * static_cast<size_t>(resumed)) / 1000 + 1)
      << "pieces asked again after the restart: " << pieces_after.size();
}

// The locator's "http://" address names a media server like any other: the
// on-demand task speaks the media-server dialect to it (the stand-in's HTTP
// media server speaks both on one port), takes the whole film that way and
// asks it for no byte range.
TEST_F(OnDemandE2E, AnHttpLocatorAddressIsSpokenToInTheDialect) {
  set_locator("http");
  start_kernel();
  add_and_start();
  expect_whole_film();
  EXPECT_FALSE(dialect_requests().empty()) << m_testbed->read_received("media_dialect");
  const std::string media = m_testbed->read_received("media");
  EXPECT_NE(media.find("\tdialect\t-"), std::string::npos) << media.substr(0, 2000);
  EXPECT_EQ(media.find("\tGET /play/" + m_hash + "/" + kFilmName + "\t"), std::string::npos)
      << "no byte range was asked: " << media.substr(0, 2000);
}

// The server at the locator's "http://" address cuts its first piece answer
// and closes: the task connects it again in the dialect and the film
// completes, that sub-piece asked again.
TEST_F(OnDemandE2E, AServerThatClosesMidPieceIsConnectedAgainAndTheFilmCompletes) {
  set_locator("http");
  m_testbed->set_fault(
      {"/play/" + m_hash + "/piece/0/0", VM::FaultKind::kDrop, 4096, "media_dialect", 1});
  start_kernel();
  add_and_start();
  expect_whole_film();
  EXPECT_NE(m_testbed->read_received("faults").find("media_dialect"), std::string::npos)
      << "the fault applied";
  size_t first_asked = 0;
  for (const std::string& line : dialect_requests())
    first_asked += line.find("\t" + m_hash + "\t0\t0\t") != std::string::npos ? 1 : 0;
  EXPECT_GE(first_asked, 2u) << m_testbed->read_received("media_dialect");
}

// Two media servers named by the locator, one dead (nothing listens) and one
// that does not speak the dialect (a plain web server): the task takes the
// film from the good one, as the media-server control connects the listed
// servers in turn, and is never left at 0 per mille with no error meanwhile.
TEST_F(OnDemandE2E, ADeadAndAMisbehavingMediaServerBesideAGoodOneDoNotHoldTheFilm) {
  // A port nothing listens on: bound, then closed again.
  int dead_port = 0;
  {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
    dead_port = ntohs(a.sin_port);
    ::close(s);
  }
  std::string upper = m_hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path answer = m_testbed->state_dir() / "media" / "locator" / (upper + ".json");
  fs::create_directories(answer.parent_path());
  std::ofstream(answer) << R"({"return":"succ","playlist":[{"urls":["http://127.0.0.1:)" << dead_port
                        << "/play/" << m_hash << R"(","http://127.0.0.1:)" << m_testbed->port("http") << "/play/"
                        << m_hash << R"(","tcp://127.0.0.1:)" << m_testbed->port("media_dialect") << "/play/"
                        << m_hash << R"("]}]})";
  start_kernel();
  add_and_start();
  expect_whole_film();
  EXPECT_FALSE(dialect_requests().empty()) << "the film came from the good server";
}

// Two media servers named by the locator, both holding the film, one of
// them (listed first) sending every piece with its bytes inverted: pieces
// with sub-pieces of both fail their check as well as its own, so the task
// must let that server go to finish the film byte-equal from the good one.
TEST_F(OnDemandE2E, AMediaServerSendingWrongBytesBesideAGoodOneIsDroppedAndTheFilmCompletes) {
  VM::VmTestbed bad;
  ASSERT_EQ(bad.make_film(m_source), m_hash);
  bad.set_fault({"/play/" + m_hash + "/piece/", VM::FaultKind::kMalformed, 0, "media_dialect"});
  std::string upper = m_hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path answer = m_testbed->state_dir() / "media" / "locator" / (upper + ".json");
  fs::create_directories(answer.parent_path());
  std::ofstream(answer) << R"({"return":"succ","playlist":[{"urls":["tcp://127.0.0.1:)"
                        << bad.media_dialect_port() << "/play/" << m_hash
                        << R"(","tcp://127.0.0.1:)" << m_testbed->media_dialect_port() << "/play/"
                        << m_hash << R"("]}]})";
  start_kernel();
  add_and_start();
  expect_whole_film();
  EXPECT_NE(bad.read_received("faults").find("media_dialect"), std::string::npos)
      << "the bad server sent wrong pieces";
}

// A save folder that fills up mid-download stops the task with error 3 and
// a report line; once space is back the task asks its media server again
// and finishes the film.
TEST_F(OnDemandE2E, AFullSaveFolderStopsTheTaskAndOnceFreedTheFilmFinishes) {
  ScopedTmpfs save(save_dir(), m_size + (4u << 20));
  if (!save.mounted()) GTEST_SKIP() << save.why();
  fill_while_downloading(save);
}

// The save folder deleted while the film downloads: the kernel wrote on into
// a file no folder held and reported the film whole with nothing on disk.
// The task must say so (error 4), fetch what it lost again into a folder
// that exists, and finish the film byte-equal. A working file replaced by a
// folder is said the same way.
TEST_F(OnDemandE2E, DataFilesGoneWhileTheFilmDownloadsAreSaidAndTheFilmIsFetchedAgain) {
  start_paced_download(1000);
  ASSERT_TRUE(wait_for([this] { return progress() >= 300; })) << progress();
  fs::remove_all(save_dir());
  ASSERT_TRUE(wait_for([this] { return status().second == 4; }, std::chrono::seconds(60)))
      << "status " << status().first << " error " << status().second << "\n"
      << m_kernel->output();
  m_testbed->clear_faults();
  expect_whole_film();
}

TEST_F(OnDemandE2E, AWorkingDataFileReplacedByAFolderIsSaid) {
  start_paced_download(1000);
  ASSERT_TRUE(wait_for([this] { return progress() >= 300; })) << progress();
  fs::path working;
  for (const auto& e : fs::recursive_directory_iterator(save_dir()))
    if (e.is_regular_file() && e.path().filename() == kFilmName + ".fc!") working = e.path();
  ASSERT_FALSE(working.empty());
  fs::remove(working);
  fs::create_directory(working);
  ASSERT_TRUE(wait_for([this] { return status().second == 4; }, std::chrono::seconds(60)))
      << "status " << status().first << " error " << status().second << "\n"
      << m_kernel->output();
}

// The same with the home folder, where the kernel keeps the task's control
// file: while it is full the task says so, it does not run on as if nothing
// happened.
TEST_F(OnDemandE2E, AFullHomeFolderStopsTheTaskAndOnceFreedTheFilmFinishes) {
  ScopedTmpfs home_fs(home(), 64u << 20);
  if (!home_fs.mounted()) GTEST_SKIP() << home_fs.why();
  fill_while_downloading(home_fs);
}

// The home folder full before the task has its metafile: the kernel cannot
// keep the metafile its media server pushes. The failed write is reported
// to the statistics collector (a metafile record with result 3) and the
// task runs on, waiting for its metafile. The media server pushes it once
// per link, so once the folder is freed the task must ask for it again and
// finish the film, not wait at 0 per mille for good.
TEST_F(OnDemandE2E, AFullHomeFolderBeforeTheMetafileIsReportedAndOnceFreedTheFilmFinishes) {
  ScopedTmpfs home_fs(home(), 64u << 20);
  if (!home_fs.mounted()) GTEST_SKIP() << home_fs.why();
  set_locator("dialect");
  // The metafile comes 4 s after it is asked, once the folder is full.
  m_testbed->set_fault(
      {"/play/" + m_hash + "/metafile", VM::FaultKind::kDelay, 4000, "media_dialect", 1});
  m_testbed->set_fault(
      {"/play/" + m_hash + "/piece/", VM::FaultKind::kDelay, 150, "media_dialect"});
  start_kernel();
  add_and_start();
  home_fs.fill();
  const auto failed = m_testbed->wait_received("stats", "&le=3&wpt=", 1, std::chrono::seconds(60));
  ASSERT_EQ(failed.size(), 1u) << m_testbed->read_received("stats") << "\n" << m_kernel->output();
  EXPECT_NE(failed[0].find("dt=dtvmp&"), std::string::npos) << failed[0];
  EXPECT_EQ(status(), std::make_pair(1281, 0));
  EXPECT_EQ(progress(), 0);
  home_fs.free_space();
  const size_t asked = dialect_requests().size();
  m_testbed->clear_faults();
  expect_whole_film();
  EXPECT_GT(dialect_requests().size(), asked)
      << "the media server was asked again after the freeing";
}

// A finished film of 16-18 MB whose stored bytes were changed in three
// pieces far apart, with the modification time put back, so that nothing
// shows when the kernel loads it: a player reading through the damaged
// pieces gets the film's own bytes (the pieces are fetched again meanwhile,
// never served wrong), twice, and the file on disk is whole again afterwards.
TEST_F(OnDemandE2E, APlayerReadingThroughDamagedPiecesGetsTheRightBytes) {
  make_film(120);
  ASSERT_GE(m_size, 16u << 20);
  ASSERT_LE(m_size, 18u << 20);
  finish_then_damage({5, 20, 40});
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read == 0 ? "first read" : "second read");
    const VM::CommandResult whole = VM::run_command({"curl", "-s", "-m", "60", play_url()});
    EXPECT_EQ(whole.exit_code, 0) << "read " << whole.out.size() << " bytes\n"
                                  << m_kernel->output();
    EXPECT_TRUE(whole.out == read_file(m_source)) << "read " << whole.out.size() << " bytes";
  }
  expect_whole_film();
}

// The same damage with no source left to give the piece again (the media
// servers no longer hold the film, no peer has it): the player's answer
// ends after the bytes before the damaged piece, in bounded time, instead
// of waiting for good.
TEST_F(OnDemandE2E, APlayerReadingThroughADamagedPieceThatNothingCanGiveAgainGetsAClearEnd) {
  finish_then_damage({2});
  fs::remove_all(m_testbed->state_dir() / "media" / "play" / m_hash);
  const auto asked = Clock::now();
  const VM::CommandResult read = VM::run_command({"curl", "-s", "-m", "150", play_url()});
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - asked);
  EXPECT_EQ(read.exit_code, 18) << "curl: a short answer, closed by the server (28: it timed out)";
  EXPECT_LT(took.count(), 90) << "the answer ended only after " << took.count() << " s";
  EXPECT_EQ(read.out.size(), 2u * 262144u) << "every byte before the damaged piece";
  EXPECT_TRUE(read_file(m_source).compare(0, read.out.size(), read.out) == 0)
      << "no wrong byte is served";
}

// The application is killed again and again, 30 s apart, four times: each
// restarted kernel must ask its media server again (past the start-up
// share a task asks its media servers through the media-server control, the
// first 11 s after its grid is made; not after its stored pieces were all
// read again) and keep every piece it had verified, so that every life adds
// to the film however short it is, and the film finishes byte-equal. The
// media server holds every request 2 s (8 s a piece of the film's 50 or so)
// so that four lives do not finish it; then the pace is lifted. A life is
// 30 s: the first ask comes 11-20 s after a restart, and a shorter life left
// a loaded machine too little of it for the piece a life this test needs.
TEST_F(OnDemandE2E, KillsThirtySecondsApartStillLetTheFilmFinish) {
  constexpr int kKills = 4;
  constexpr auto kLife = std::chrono::seconds(30);
  make_film(90);
  // A TCP connection hands one queued message to its socket per work step
  // by default: the media server's link then asks too slowly for a piece a
  // life. Every life's kernel encodes up to 16.
  start_paced_download(2000, "tcp_send_messages=16");
  std::vector<int> at_kill;
  std::vector<int64_t> first_ask_ms;
  for (int kills = 0; kills < kKills; ++kills) {
    SCOPED_TRACE("life " + std::to_string(kills + 1));
    const auto until = Clock::now() + kLife;
    wait_for([&] { return Clock::now() >= until; }, kLife + std::chrono::seconds(5));
    const int now = progress();
    ASSERT_LT(now, 1000) << "the film finished in " << kills + 1
                         << " lives: the pace is too fast for the test";
    ASSERT_GE(now, at_kill.empty() ? 0 : at_kill.back()) << "verified pieces were lost";
    at_kill.push_back(now);
    m_kernel->kill();
    const size_t asked = dialect_requests().size();
    const auto restarted = Clock::now();
    start_kernel();
    // The restarted task asks soon; its first request is timed.
    ASSERT_TRUE(wait_for([&] { return dialect_requests().size() > asked; }, kLife))
        << "nothing asked within a life after restart " << kills + 1 << "\n"
        << m_kernel->output();
    first_ask_ms.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted).count());
    // Verified pieces survive the kill.
    ASSERT_TRUE(wait_for([&] { return progress() >= now; }, std::chrono::seconds(20)))
        << "progress " << progress() << " after a kill at " << now;
  }
  for (size_t i = 0; i < first_ask_ms.size(); ++i)
    EXPECT_LT(first_ask_ms[i], 20000)
        << "restart " << i + 1 << " asked its media server only after " << first_ask_ms[i] << " ms";
  RecordProperty("first_ask_ms", ::testing::PrintToString(first_ask_ms));
  RecordProperty("progress_at_kills", ::testing::PrintToString(at_kill));
  // The lives after the first made progress: a piece each on the whole.
  const int pieces = static_cast<int>((m_size + 262143) / 262144);
  EXPECT_GE(at_kill.back() - at_kill.front(), (kKills - 1) * 1000 / pieces - 1)
      << "progress at each kill: " << ::testing::PrintToString(at_kill);
  m_testbed->clear_faults();
  expect_whole_film();
}

} // namespace
