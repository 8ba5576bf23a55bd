#pragma once
// VM::CVmGetHttpFile fetches the kernel's update configuration file once per
// process, on a thread of its own, into "temp_config.ini" in the kernel home
// directory. The configuration store merges that file later; the getter only
// downloads. The file is replaced whole or not at all: the body goes to a
// temporary file that is renamed into place only after a 200 answer whose
// body arrived completely.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace VM {

class CVmGetHttpFile {
public:
  // The process's getter, created on first use and never destroyed.
  static CVmGetHttpFile& instance();

  // A getter of its own (tests); the kernel uses instance().
  CVmGetHttpFile() = default;
  // Waits for the download thread, if one was started.
  ~CVmGetHttpFile();
  CVmGetHttpFile(const CVmGetHttpFile&) = delete;
  CVmGetHttpFile& operator=(const CVmGetHttpFile&) = delete;

  // Starts the one download of this getter: nothing while it runs, and
  // nothing once it has run (the thread is created once). Any thread.
  void start();
  // Blocks until the download thread, if any, has finished (tests).
  void wait();
  // True while the download runs.
  bool running() const { return m_running.load(); }

  // "http://" + the "update_host" setting + the fixed path of the file.
  static std::string update_url();
  // Kernel home directory + "/temp_config.ini".
  static std::string local_path();

  // One HTTP/1.1 GET of `url` (http only; port 80 unless given) into `path`,
  // with "Range: bytes=first-last" when 0 <= first < last. A 200 answer whose
  // body arrived whole (and is at most kMaxBodyBytes) replaces `path`; any
  // other answer leaves it untouched. Returns 0 when the exchange ran (any
  // status), -1 for an empty or unusable URL or path, a network failure, a
  // short or oversized body, or a file error; `path` is then untouched.
  static int download(const std::string& url, const std::string& path, int64_t first = -1,
                      int64_t last = -1);

  // Largest body accepted: the update file is a small text file, and a
  // runaway answer must not fill the disk.
  static constexpr int64_t kMaxBodyBytes = 4 * 1024 * 1024;

private:
  void thread_main();

  std::atomic<bool> m_running{false};
  std::mutex m_mutex;                    // guards m_thread
  std::unique_ptr<std::thread> m_thread; // created by the first start, never again
};

} // namespace VM
