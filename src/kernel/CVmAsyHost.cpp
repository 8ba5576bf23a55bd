/*
 * Resolves host names on one background thread and keeps the addresses in a cache. A push queues
 * the name and sets an event; the thread wakes, takes one name per pass, resolves it and stores
 * the result, which a lookup then reads without waiting for the resolver. m_mutex guards queue and
 * cache, m_event_mutex the event flag; where both are held, m_mutex is taken first.
 */
#include "kernel/CVmAsyHost.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kDumpHosts = 7;

void dump_hosts(const std::string& text) {
  if (dump_enabled(kDumpHosts)) dump_write(kDumpHosts, text);
}

std::mutex g_instance_mutex;
std::unique_ptr<CVmAsyHost> g_instance; // guarded by g_instance_mutex

} // namespace

// An empty resolver falls back to resolve_host.
CVmAsyHost::CVmAsyHost(Resolver resolver)
    : m_resolver(resolver ? std::move(resolver) : Resolver(resolve_host)) {}

// Joins the thread first: destroying a std::thread that is still joinable ends the process.
CVmAsyHost::~CVmAsyHost() { stop(); }

// Creation and start happen under the lock, so concurrent first callers get the same running
// object. The reference is good only until destroy_instance; a later call builds a new object with
// an empty cache.
CVmAsyHost& CVmAsyHost::instance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_instance) {
    g_instance = std::make_unique<CVmAsyHost>();
    g_instance->start();
  }
  return *g_instance;
}

void CVmAsyHost::destroy_instance() {
  std::unique_ptr<CVmAsyHost> doomed;
  {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    doomed = std::move(g_instance);
  }
  // Destroyed outside the lock: the join may take up to one resolution.
}

void CVmAsyHost::start() {
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  // A second start while the thread exists does nothing.
  if (m_thread.joinable()) return;
  // An earlier stop leaves the flag set, and the new thread would exit at once.
  m_stop.store(false);
  m_thread = std::thread([this] { thread_main(); });
}

// The flag is set before the event, so a thread woken by it sees the stop. Calling it again is
// harmless, as a joined thread is no longer joinable.
void CVmAsyHost::stop() {
  m_stop.store(true);
  set_event();
  std::lock_guard<std::mutex> lock(m_thread_mutex);
  if (m_thread.joinable()) m_thread.join();
}

void CVmAsyHost::set_event() {
  std::lock_guard<std::mutex> lock(m_event_mutex);
  m_event_set = true;
  m_event_cv.notify_all();
}

void CVmAsyHost::wait_event() {
  std::unique_lock<std::mutex> lock(m_event_mutex);
  m_event_cv.wait(lock, [this] { return m_event_set || m_stop.load(); });
}

// Dropping the cached address makes lookup answer -1 until the new result is in; it is also needed
// because resolve_next does not overwrite an entry. The queue is not searched for duplicates.
int32_t CVmAsyHost::push(const std::wstring& name) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string narrow = wstring_to_string(name);
    dump_hosts(VM::format("[host analyse]push host|%1%|", narrow));
    if (auto it = m_cache.find(name); it != m_cache.end()) {
      dump_hosts(VM::format("[host analyse]update host|%1%|", narrow));
      m_cache.erase(it);
    }
    m_queue.push_back(name);
  }
  set_event();
  return 0;
}

// Only reads the cache and queues nothing. Addresses with the top bit set also come out negative,
// so a negative value alone does not mean a miss.
int32_t CVmAsyHost::lookup(const std::wstring& name) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_cache.find(name);
  return it == m_cache.end() ? -1 : static_cast<int32_t>(it->second);
}

int32_t CVmAsyHost::on_network_status(int32_t status) {
  if (status == 0) return 0;
  for (const std::wstring& host : preset_hosts())
    push(host);
  return 0;
}

bool CVmAsyHost::resolve_next() {
  std::wstring name;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_queue.empty()) {
      // Reset under the queue lock, so that a push cannot slip in between
      // seeing the queue empty and clearing its wake-up.
      std::lock_guard<std::mutex> event_lock(m_event_mutex);
      m_event_set = false;
      return false;
    }
    name = std::move(m_queue.front());
    m_queue.pop_front();
  }
  const std::string narrow = wstring_to_string(name);
  // Called with no lock held, so a slow resolution does not block push or lookup. The name has
  // already left the queue: if this throws, it is not retried.
  const uint32_t address = m_resolver(narrow);
  dump_hosts(
      VM::format("[host analyse]get host ip|%1%|%2%|", narrow, static_cast<int32_t>(address)));
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_cache.emplace(name, address); // a result already cached stays
  return true;
}

size_t CVmAsyHost::queued() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_queue.size();
}

std::vector<std::wstring> CVmAsyHost::preset_hosts() {
  std::vector<std::wstring> hosts;
  const std::string list = VM::setting_string("resolver_preset_hosts");
  size_t pos = 0;
  // For " a, ,b" the tokens are " a", " " and "b"; trimming leaves "a" and "b", and the blank one
  // is skipped. An empty list makes one pass and adds nothing.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string token = list.substr(pos, comma - pos);
    const auto b = token.find_first_not_of(" \t");
    if (b != std::string::npos) {
      token = token.substr(b, token.find_last_not_of(" \t") - b + 1);
      hosts.push_back(string_to_wstring(token));
    }
    pos = comma + 1;
  }
  return hosts;
}

void CVmAsyHost::thread_main() {
  while (!m_stop.load()) {
    // An exception out of a thread's function ends the process (the
    // application with it): a failed allocation or a resolver library that
    // throws on a strange name costs one lookup, not the process.
    try {
      // Returns at once while names are left, since the event is cleared only when resolve_next
      // finds the queue empty.
      wait_event();
      if (m_stop.load()) break;
      resolve_next();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "host resolver: step failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "host resolver: step failed with a non-standard exception\n");
    }
    // Outside the try block, so a failed step is followed by the pause too.
    sleep_ms(kPassPauseMs, &m_stop);
  }
}

// The first call of this or asy_host_lookup creates the shared resolver and starts its thread.
int32_t asy_host_push(const std::wstring& name) { return CVmAsyHost::instance().push(name); }

int32_t asy_host_lookup(const std::wstring& name) { return CVmAsyHost::instance().lookup(name); }
