#include "plugin/Dump/CVmConditionDump.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <system_error>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"

namespace {

// Tags of categories 0 to 30, as they appear in the dump.
constexpr const char* kTags[CVmConditionDump::kCategoryCount] = {
    "[connector component]",
    "[udpt component]",
    "[peer component]",
    "[bufmgr component]",
    "[dat component]",
    "[nat detector component]",
    "[tracker visitor component]",
    "[kernel component]",
    "[rpc component]",
    "[listen component]",
    "[hs component]",
    "[taskmgr component]",
    "[reporter component]",
    "[nattraversal component]",
    "[time componet]",
    "[ui_op_componet]",
    "[tracker component]",
    "[bs component]",
    "[agentd component]",
    "[login server component]",
    "[file component]",
    "[httppeer component]",
    "[network_speed]",
    "[location visitor component]",
    "[ncsi component]",
    "[ptv component]",
    "[live component]",
    "[web server component]",
    "[tuner visitor component]",
    "[netasio component]",
    "[http visitor component]",
};

bool valid(int category) { return category >= 0 && category < CVmConditionDump::kCategoryCount; }

std::mutex g_instance_mutex;
// A plain pointer, never deleted at exit: threads that are not joined (the
// resolver, the asio service, the database queue) keep writing through it
// while static destructors run. Only destroy_instance() deletes it.
CVmConditionDump* g_condition_dump_instance = nullptr; // guarded by g_instance_mutex
std::atomic<CVmConditionDump*> g_published{nullptr};

} // namespace

CVmConditionDump& CVmConditionDump::instance() {
  if (CVmConditionDump* dump = g_published.load(std::memory_order_acquire)) return *dump;
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_condition_dump_instance) {
    g_condition_dump_instance = new CVmConditionDump();
    g_published.store(g_condition_dump_instance, std::memory_order_release);
  }
  return *g_condition_dump_instance;
}

void CVmConditionDump::destroy_instance() {
  std::unique_ptr<CVmConditionDump> doomed;
  {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    g_published.store(nullptr, std::memory_order_release);
    doomed.reset(std::exchange(g_condition_dump_instance, nullptr));
  }
}

std::string CVmConditionDump::tag(int category) {
  return valid(category) ? kTags[category] : std::string();
}

CVmConditionDump::~CVmConditionDump() { stop(); }

int CVmConditionDump::start(ThreadMode mode) {
  std::lock_guard<std::mutex> lock(m_start_mutex);
  if (m_writer) return 0;
  bool any = false;
  for (int category = 0; category < kCategoryCount; ++category) {
    const bool on = config_get_int(kFirstItem + category, config_item::kFirstDumpSwitch.def) != 0;
    m_switches[category].store(on);
    any = any || on;
  }
  if (!any) return 0;
  kernel_home_ensure();
  m_writer = std::make_unique<CVmLogWriter>(
      string_to_wstring(kernel_home_dir_narrow() + "/" + kFileName), kLoggerName);
  m_stopped.store(false);
  if (mode == ThreadMode::kThread) {
    try {
      m_thread = std::thread([this] { run(); });
      m_has_thread.store(true);
    } catch (const std::system_error&) {
      // Without a thread the file gains nothing; standard output still works.
      m_stopped.store(true);
    }
  }
  return 0;
}

bool CVmConditionDump::enabled(int category) const {
  return valid(category) && m_switches[category].load(std::memory_order_relaxed);
}

void CVmConditionDump::write(int category, const std::string& text) {
  if (!valid(category)) return;
  std::string line =
      VM::format("%1%:%2%time=%3%|", kTags[category], text, static_cast<int32_t>(now_ms()));
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  line.pop_back();
  // Nothing would ever drain the queue of a dump that is not running.
  if (!running()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.push_back(std::move(line));
}

void CVmConditionDump::run_pass() {
  if (!m_writer) return;
  if (m_batch.size() > kMaxWaiting) {
    m_batch.clear();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending.size() > kMaxWaiting) {
      m_pending.clear();
      return;
    }
    m_batch.splice(m_batch.end(), m_pending);
  }
  for (size_t written = 0; written < kLinesPerPass && !m_batch.empty(); ++written) {
    m_writer->write(m_batch.front(), kLinePriority);
    m_batch.pop_front();
  }
}

void CVmConditionDump::run() {
  while (!m_stopped.load()) {
    sleep_ms(kPassMs, &m_stopped);
    if (m_stopped.load()) break;
    // An exception out of a thread's function ends the process (the
    // application with it): a dump file that cannot be written or a failed
    // allocation costs one pass of dump lines, not the process.
    try {
      run_pass();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "condition dump: pass failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "condition dump: pass failed\n");
    }
  }
}

void CVmConditionDump::stop() {
  std::lock_guard<std::mutex> lock(m_start_mutex);
  m_stopped.store(true);
  // Joined in full: the thread leaves its sleep within one step once stopped,
  // and must not outlive the object it works on.
  if (m_thread.joinable()) m_thread.join();
  m_has_thread.store(false);
  m_writer.reset();
}
