#include "kernel/start/VmKernel.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVmThreadPool.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmSocketIO.h"
#include "kernel/LocalIO/CVmWebServerIO.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/VmKernelFlags.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmHome.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmText.h"
#include "kernel/common/VmTime.h"
#include "foundation/VmUtf.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/source/CVmGetHttpFile.h"
#include "kernel/start/CVmDestroy.h"
#include "kernel/start/CVmInit.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kLogStartReport = 0;
constexpr int kLogListenPort = 901;

// Constructed at load and never destroyed, so a start that races process
// exit still finds it.
std::recursive_mutex& start_lock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}
bool g_started = false; // guarded by start_lock()
// Read by kernel_restart, which does not take the start lock.
std::atomic<bool> g_stopped{false};

// Item 239, read the first time it is needed and kept for the process.
bool upload_dump_on() {
  static const bool on = config_get_int(config_item::kUploadDump) != 0;
  return on;
}

std::string text_field(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// Two kernels started on one home both ran: both wrote control/ and the same
// data files, and one film ended with two control files. The first kernel
// takes an exclusive lock on the home folder itself and keeps it (the
// descriptor is never closed; the system lets go of it when the process
// ends, killed or not); a second one finds it taken and refuses to start.
// The lock used to be on a file in the home: once that file was deleted
// under a running kernel, the next one made a new file, locked it and ran
// beside the first. A folder that holds the kernel's files is not removed
// from under it, and a lock taken on a folder the path no longer names
// (swapped between the open and the lock) is not counted. False, with the
// reason on standard error, when another process holds it or it cannot be
// taken.
bool hold_home_lock() {
  const std::string home = kernel_home_dir_narrow();
  const int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "kernel start refused: cannot open the home folder %s: %s\n", home.c_str(),
                 std::strerror(errno));
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
      std::fprintf(stderr,
                   "kernel start refused: another kernel is running on the home folder %s (it "
                   "holds the folder's lock)\n",
                   home.c_str());
    else
      std::fprintf(stderr, "kernel start refused: cannot lock the home folder %s: %s\n",
                   home.c_str(), std::strerror(err));
    return false;
  }
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::stat(home.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    ::close(fd);
    std::fprintf(stderr, "kernel start refused: the home folder %s changed while it was locked\n",
                 home.c_str());
    return false;
  }
  return true; // fd stays open: the lock is held until the process ends
}

void write_start_report(int64_t t0) {
  if (!log_enabled(kLogStartReport)) return;
  CVpGlobalInfo& info = global_info();
  const auto mac = info.mac_address();
  log_write(kLogStartReport,
            VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%", now_ms_absolute() / 1000,
                       kernel_version(), local_time_string(), info.local_peer_id().to_hex(),
                       bytes_to_hex(mac.data(), mac.size()), is_active_mode(),
                       load_tasks_on_hello(), now_ms() - t0, info.ui_version()));
}

} // namespace

int32_t kernel_start(const CVmStartRecord* record) {
  const int64_t t0 = now_ms();
  if (record == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> lock(start_lock());
  if (g_started) {
    if (upload_dump_on()) write_start_report(t0);
    return -1;
  }
  // Everything below may write into the home directory, which one kernel
  // at a time may use. A refused start can be tried again once the other
  // kernel has gone.
  kernel_home_ensure();
  if (!hold_home_lock()) return -1;
  g_started = true;

  std::signal(SIGPIPE, SIG_IGN);

  CVpGlobalInfo& info = global_info();
  CVmThreadPool::instance();
  empty_service_instance();
  create_global_rate_limit();

  config_set_update_fetcher([] { VM::CVmGetHttpFile::instance().start(); });
  config_start();
  dump_start();

  info.set_mac_address(record->mac);
  info.set_local_ip(record->local_ip);
  info.set_ui_version_bytes(record->ui_version);
  info.set_client_type(record->client_type);
  info.load_persisted();
  config_set_string(config_item::kRecordIosSandboxName, string_to_wstring(text_field(record->bundle_name,
                                                                   sizeof(record->bundle_name))));
  log_delete_archives();

  {
    CVmInit init;
    if (init.run() != 0) {
      std::fprintf(stderr, "kernel start refused: the message pump cannot answer requests\n");
      return -1;
    }
  }
  CVmThreadPool::instance().start();

  if (upload_dump_on()) {
    log_start();
    write_start_report(t0);
    if (log_enabled(kLogListenPort)) {
      log_write(kLogListenPort, VM::format("%1%|%2%", info.listen_port(), info.globe_param_2()));
    }
  }
  std::printf("VelmorinService Start time_used = %d\n", static_cast<int>(now_ms() - t0));
  std::fflush(stdout);
  return 0;
}

int32_t kernel_restart() {
  // After a stop the servers are gone for good: reopening them would leave
  // sockets that no pool serves.
  if (g_stopped.load()) return 0;
  CVmThreadPool& pool = CVmThreadPool::instance();
  pool.remove_resource(CVmWebServerIO::instance());
  CVmWebServerIO::destroy_instance();
  pool.add_resource(CVmWebServerIO::instance(), CVmThreadPool::kMainListOnly);

  if (CVmSocketIO* ui = CVmSocketIO::get_instance(); ui != nullptr) pool.remove_resource(ui);
  if (CVmSocketIO* ui = CVmSocketIO::instance(); ui != nullptr) {
    pool.add_resource(ui, CVmThreadPool::kMainListOnly);
  }
  CVmNetworkStatusIndicator::instance()->restart_udp_handler();
  return 0;
}

uint16_t get_ui_socket_port() { return global_info().ui_socket_port(); }

int32_t kernel_stop() {
  std::lock_guard<std::recursive_mutex> lock(start_lock());
  if (!g_started || g_stopped.load()) return -1;
  g_stopped.store(true);
  CVmDestroy destroy;
  destroy.run();
  // The configuration store saves every 15 s; whatever changed since its last
  // save (at the first stop: the run count, peer id and MAC) is written now.
  config_save();
  return 0;
}
