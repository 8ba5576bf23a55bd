/*
 * Finds a tracker list by resolving two host names, giving each new address a task and stepping
 * the tasks in passes half a second apart. Running tasks can ask for a new resolution or for the
 * saved list, which also serves when no task is left after 30 seconds. Each list taken in gets the
 * next version number under m_lock, so readers can tell that it changed. The first list from a
 * server ends the search: the tasks are deleted and the stop flag is set, while the object lives
 * on to serve readers until stop() joins the thread and destroys it.
 */
#include "kernel/tracker/CVmLocationVisitor.h"

#include <arpa/inet.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kDumpCategory = 23;
constexpr int64_t kLocationVisitorPassMs = 500;
constexpr int32_t kFallbackAfterMs = 30000;
constexpr int kListedAddresses = 5;
constexpr int kRecordEntries = 15;

std::mutex g_instance_mutex;
std::unique_ptr<CVmLocationVisitor> g_instance; // guarded by g_instance_mutex
// Item 121, read on the first run of any locator and kept for the process;
// -1 until then.
std::atomic<int> g_disable_local{-1};

int32_t clock32() { return static_cast<int32_t>(now_ms()); }

// The dump puts the category's tag in front of every line itself.
void dump(const std::string& text) {
  if (dump_enabled(kDumpCategory)) dump_write(kDumpCategory, text);
}

} // namespace

CVmLocationVisitor* CVmLocationVisitor::instance() {
  std::lock_guard lock(g_instance_mutex);
  // The constructor is private, so std::make_unique could not call it.
  if (!g_instance) g_instance.reset(new CVmLocationVisitor());
  return g_instance.get();
}

int CVmLocationVisitor::start() {
  m_stop_flag = false;
  m_resolve_first = true;
  m_resolve_second = true;
  m_start_ms = clock32();
  // The flags above are set before the thread exists, so its first pass sees them. With a joinable
  // thread only the reset takes place; assigning over one would end the process.
  if (m_thread.joinable()) return 0;
  try {
    m_thread = std::thread([this] { thread_main(); });
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

void CVmLocationVisitor::forget_process_items() { g_disable_local.store(-1); }

int CVmLocationVisitor::stop() {
  std::unique_ptr<CVmLocationVisitor> taken;
  {
    std::lock_guard lock(g_instance_mutex);
    // The instance leaves the global under the lock but is joined outside it, so callers of
    // instance() do not wait for the thread. Pointers obtained earlier are dangling once this
    // method returns.
    taken = std::move(g_instance);
  }
  if (!taken) return 0;
  if (taken->m_thread.joinable()) {
    taken->m_stop_flag = true;
    taken->m_thread.join();
  }
  taken->delete_tasks();
  return 0;
}

int CVmLocationVisitor::get_list_version() {
  std::lock_guard lock(m_lock);
  return m_current.version;
}

int CVmLocationVisitor::get_tracker_list(tracker_list_info_t& out) {
  std::lock_guard lock(m_lock);
  out = m_current;
  return 0;
}

void CVmLocationVisitor::thread_main() {
  while (!m_stop_flag) {
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tracker-list locator pass failed: %s\n", e.what());
    }
    sleep_ms(kLocationVisitorPassMs, &m_stop_flag);
  }
}

void CVmLocationVisitor::step() {
  // Resolving comes first, so a task made in this pass also gets its first step in it.
  if (m_resolve_first || m_resolve_second) resolve_servers();
  run_tasks();
}

void CVmLocationVisitor::resolve_servers() {
  // The last argument is the url number in the record: 0 for the first host, 3 for the second.
  // add_saved_server writes 1.
  resolve_server(VM::setting_string("tracker_locator_host_1"), m_resolve_first,
                 static_cast<uint16_t>(VM::setting_int("tracker_locator_port_1", 8080)), 0);
  resolve_server(VM::setting_string("tracker_locator_host_2"), m_resolve_second,
                 static_cast<uint16_t>(VM::setting_int("tracker_locator_port_2", 8000)), 3);
}

void CVmLocationVisitor::resolve_server(const std::string& host, bool& flag, uint16_t port,
                                        int url_code) {
  if (!flag) return;
  std::vector<uint32_t> addresses;
  // The flag stays set when no address was found, so the next pass tries the name again.
  if (resolve_host_all(host, addresses) == 0) return;
  flag = false;
  std::string listed;
  std::string dumped;
  int fresh = 0;
  for (uint32_t address : addresses) {
    // The set holds host-order addresses of both hosts and of earlier resolutions. An address
    // shared by both hosts therefore gets one task, with the port of the host resolved first.
    if (!m_known_addresses.insert(ntohl(address)).second) continue;
    m_tasks.push_back(std::make_unique<CVmTlrTask>(ntohl(address), port));
    if (fresh < kListedAddresses) listed += VM::format("&ip%1%=%2%", fresh, address);
    dumped += VM::format("ip%1%=%2%|", fresh, ip_to_string(address));
    ++fresh;
  }
  if (fresh == 0) return;
  // The record has five address fields whatever was found, the dump line lists all. Seven new
  // addresses give ipn=5 with ip0 to ip4 in the record and ipn=7 in the dump; two give ip2 to ip4
  // as 0.
  const int in_record = std::min(fresh, kListedAddresses);
  for (int i = in_record; i < kListedAddresses; ++i) listed += VM::format("&ip%1%=0", i);
  const int32_t elapsed = clock32() - m_start_ms;
  report_record(VM::format("dt=tls_dns&url=%1%&tu=%2%&ipn=%3%%4%", url_code, elapsed, in_record, listed).c_str());
  dump(VM::format("lv dns success|url=%1%|tu=%2%|ipn=%3%|%4%", url_code, elapsed, fresh, dumped));
}

void CVmLocationVisitor::run_tasks() {
  int disable_local = g_disable_local.load();
  if (disable_local < 0) {
    disable_local = config_get_int(config_item::kDisableLocalTrs);
    g_disable_local.store(disable_local);
  }
  for (auto it = m_tasks.begin(); it != m_tasks.end();) {
    CVmTlrTask& task = **it;
    const int result = task.step();
    if (result == CVmStateMachine::kResultList) {
      // Held until the return below, so readers wait while the list is saved and reported.
      std::lock_guard lock(m_lock);
      const int version = m_version + 1;
      m_current = task.list();
      m_version = version;
      // Copying the task's list overwrites the version field, so the number is written after the
      // copy.
      m_current.version = version;
      if (disable_local == 0) {
        m_store.save_list(m_current);
        m_store.save_server(task.ip(), task.port());
      }
      report_list(task.ip());
      // Destroys the object that task refers to and invalidates the iterator, so task.ip() is used
      // before this and the loop is left at once.
      delete_tasks();
      m_stop_flag = true;
      return;
    }
    if (result == CVmStateMachine::kResultRunning) {
      if (task.take_resolve_request()) {
        m_resolve_first = true;
        m_resolve_second = true;
      }
      if (task.take_local_request()) m_use_local = true;
      ++it;
      continue;
    }
    // A task with another result is dropped, but its address stays known, so a later resolution
    // does not bring it back.
    it = m_tasks.erase(it);
  }
  if (m_tasks.empty() && clock32() - m_start_ms > kFallbackAfterMs) m_use_local = true;
  // The saved list is taken only while no list is held, so it cannot replace a server's answer.
  if (m_use_local && disable_local == 0 && m_version == 0) {
    {
      std::lock_guard lock(m_lock);
      if (m_store.load_list(m_current) == 0) {
        ++m_version;
        m_current.version = m_version;
      }
    }
    // The saved server is tried even when the saved list could not be loaded.
    add_saved_server();
    m_use_local = false;
  }
}

void CVmLocationVisitor::add_saved_server() {
  uint32_t ip = 0;
  uint16_t port = 0;
  if (m_store.load_server(ip, port) != 0) return;
  if (!m_known_addresses.insert(ip).second) {
    dump("add_local_tls_faild|ip already exists|");
    return;
  }
  m_tasks.push_back(std::make_unique<CVmTlrTask>(ip, port));
  std::string record = VM::format("dt=tls_dns&url=1&tu=0&ipn=1&ip0=%1%", htonl(ip));
  for (int i = 1; i < kListedAddresses; ++i) record += VM::format("&ip%1%=0", i);
  report_record(record.c_str());
  dump(VM::format("lv dns success|url=local|ipn=1|ip0=%1%|", ip_to_string(htonl(ip))));
}

void CVmLocationVisitor::report_list(uint32_t ip) {
  const uint32_t server = htonl(ip);
  for (int i = 1; i <= m_current.count && i <= kTrackerListMax; ++i) {
    const tracker_list_t& group = m_current.lists[static_cast<size_t>(i - 1)];
    std::string record = VM::format("dt=trs&wsip=%1%&snum=%2%&tlnum=%3%&index=%4%&ipn=%5%", server,
                                    m_current.version, m_current.count, i, group.count);
    std::string line = VM::format("trs info|sip=%1%|ipn=%2%|", ip_to_string(server), group.count);
    // The record has 15 address fields, 0 beyond the group's count; the dump line has only the
    // real entries.
    for (int k = 0; k < kRecordEntries; ++k) {
      const uint32_t entry = k < group.count ? htonl(group.entries[static_cast<size_t>(k)].ip) : 0;
      record += VM::format("&ip%1%=%2%", k, entry);
      if (k < group.count) line += VM::format("ip%1%=%2%|", k, ip_to_string(entry));
    }
    report_record(record.c_str());
    dump(line);
  }
}

void CVmLocationVisitor::delete_tasks() {
  // Both are cleared together: an address left in the set would get no task from a later
  // resolution.
  m_tasks.clear();
  m_known_addresses.clear();
}
