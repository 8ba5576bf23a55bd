/*
 * Decides which log ids are let through and hands accepted lines to a background writer. Each id
 * has a fixed priority, which enabled() compares with the current level; write() stamps a line and
 * pushes it to the CVmLogRunnable, whose run() is the thread's body. start() builds that object
 * and publishes it in m_live, which lets enabled() and write() work without the mutex. Until then
 * nothing is enabled and written lines are dropped.
 */
#include "plugin/Dump/CVmLogManager.h"

#include <system_error>
#include <utility>

#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"
#include "plugin/Dump/VmLogArchive.h"

namespace {

// Ids whose priority differs from the default 7 (2 critical, 3 error,
// 4 warning, 5 notice, 6 information, 7 debug). Ids 208 and 209 keep 7.
struct PriorityRange {
  int first;
  int last;
  int priority;
};
// Both ends of a range are included: {5, 6, 5} gives ids 5 and 6 priority 5. If ranges overlapped,
// the later one would win.
constexpr PriorityRange kPriorityRanges[] = {
    {0, 0, 2},     {5, 6, 5},       {7, 7, 6},       {8, 8, 3},       {9, 9, 5},     {10, 10, 6},
    {12, 12, 5},   {13, 13, 3},     {23, 23, 4},     {24, 25, 6},     {29, 29, 3},   {31, 31, 6},
    {51, 51, 5},   {53, 54, 5},     {55, 55, 2},     {57, 59, 2},     {61, 61, 3},   {63, 66, 5},
    {104, 104, 4}, {107, 108, 5},   {151, 152, 2},   {161, 165, 4},   {201, 207, 6}, {210, 210, 6},
    {211, 211, 4}, {301, 302, 3},   {303, 303, 6},   {401, 402, 5},   {409, 409, 4}, {415, 415, 6},
    {701, 708, 5}, {709, 709, 6},   {710, 710, 5},   {801, 802, 2},   {901, 901, 2}, {902, 902, 6},
    {903, 906, 2}, {1001, 1001, 3}, {1002, 1002, 5}, {1051, 1051, 6},
};

constexpr std::array<int8_t, CVmLogManager::kMaxId + 1> make_priority_table() {
  std::array<int8_t, CVmLogManager::kMaxId + 1> table{};
  for (auto& p : table)
    p = CVmLogManager::kDefaultPriority;
  for (const auto& range : kPriorityRanges)
    for (int id = range.first; id <= range.last; ++id)
      table[id] = static_cast<int8_t>(range.priority);
  return table;
}
// Built at compile time, so a range that reaches past kMaxId fails the build.
constexpr auto kPriorityTable = make_priority_table();

std::mutex g_log_manager_instance_mutex;
// A plain pointer, never deleted at exit: threads that are not joined (the
// resolver, the asio service, the database queue) keep writing through it
// while static destructors run. Only destroy_instance() deletes it.
CVmLogManager* g_log_manager_instance = nullptr; // guarded by g_log_manager_instance_mutex
// g_log_manager_instance once created: every log call reads it without the mutex.
std::atomic<CVmLogManager*> g_log_manager_published{nullptr};

} // namespace

CVmLogManager& CVmLogManager::instance() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished object.
  if (CVmLogManager* manager = g_log_manager_published.load(std::memory_order_acquire))
    return *manager;
  std::lock_guard<std::mutex> lock(g_log_manager_instance_mutex);
  // Tested again under the mutex: of two threads that both found no pointer, the second must use
  // the first one's manager.
  if (!g_log_manager_instance) {
    g_log_manager_instance = new CVmLogManager();
    g_log_manager_published.store(g_log_manager_instance, std::memory_order_release);
  }
  return *g_log_manager_instance;
}

void CVmLogManager::destroy_instance() {
  // Declared outside the locked block so that the destructor, which joins the thread, runs after
  // the mutex is released. With it held, a call to instance() from that thread would never return.
  // References obtained earlier are dead afterwards.
  std::unique_ptr<CVmLogManager> doomed;
  {
    std::lock_guard<std::mutex> lock(g_log_manager_instance_mutex);
    g_log_manager_published.store(nullptr, std::memory_order_release);
    doomed.reset(std::exchange(g_log_manager_instance, nullptr));
  }
}

CVmLogManager::CVmLogManager() {
  // Passing &m_level binds it, so a merged configuration update changes the level without a call
  // to set_level().
  m_level.store(config_get_int(config_item::kUploadLogPriority, &m_level), std::memory_order_relaxed);
}

CVmLogManager::~CVmLogManager() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_runnable) m_runnable->stop();
  // The thread works on the runnable through a plain pointer, so it must end before the runnable
  // is freed.
  if (m_thread.joinable()) m_thread.join();
  m_live.store(nullptr, std::memory_order_release);
  m_runnable.reset();
}

int CVmLogManager::priority(int id) {
  if (id < 0 || id > kMaxId) return kDefaultPriority;
  return kPriorityTable[static_cast<size_t>(id)];
}

bool CVmLogManager::enabled(int id) const {
  const CVmLogRunnable* runnable = m_live.load(std::memory_order_acquire);
  if (runnable == nullptr || !runnable->running()) return false;
  // Needed although priority() accepts any id: it answers 7 for unknown ones, which level 7 would
  // let through.
  if (id < 0 || id > kMaxId) return false;
  // Lower numbers are more severe. At level 3, id 8 (priority 3) passes and id 7 (priority 6) does
  // not.
  return priority(id) <= level();
}

void CVmLogManager::write(int id, const std::string& text) {
  CVmLogRunnable* runnable = m_live.load(std::memory_order_acquire);
  if (runnable == nullptr) return;
  // Only lines that reach a runnable count; upload_previous_log() passes this number on.
  m_write_count.fetch_add(1, std::memory_order_relaxed);
  // Only the low 32 bits of the clock are kept, so stamps repeat after about 49.7 days.
  runnable->push(log_data{id, static_cast<int32_t>(now_ms()), text});
}

int CVmLogManager::start(ThreadMode mode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Built once and kept when start() runs again, so the pointer in m_live stays the same until
  // destruction.
  if (!m_runnable) {
    kernel_home_ensure();
    m_runnable = std::make_unique<CVmLogRunnable>(kernel_home_dir_narrow());
    m_runnable->set_upload_action([this] { upload_previous_log(); });
    m_level.store(config_get_int(config_item::kUploadLogPriorityAtStart, &m_level), std::memory_order_relaxed);
    m_runnable->set_level(level());
    // Published last, so other threads find the upload action and the level already set.
    m_live.store(m_runnable.get(), std::memory_order_release);
  }
  if (m_runnable->running()) return 1;
  m_runnable->set_running(true);
  if (mode == ThreadMode::kThread) {
    // Assigning to a std::thread that is still joinable would end the process.
    if (m_thread.joinable()) m_thread.join(); // a thread that ended after a failed start
    try {
      CVmLogRunnable* runnable = m_runnable.get();
      m_thread = std::thread([runnable] { runnable->run(); });
    } catch (const std::system_error&) {
      // Lets a later start() try again and makes enabled() false. The result is still 0; 1 means
      // already running.
      m_runnable->set_running(false);
    }
  }
  return 0;
}

void CVmLogManager::set_level(int level) {
  // A level set before start() lasts only until then, as start() reads the configuration again.
  m_level.store(level, std::memory_order_relaxed);
  if (CVmLogRunnable* runnable = m_live.load(std::memory_order_acquire)) runnable->set_level(level);
}

void CVmLogManager::upload_previous_log() {
  // Deletes first, so that the archive made by the next call is not removed with the old ones.
  log_delete_archives();
  log_archive_and_upload(CVmLogRunnable::kPreviousLogFileName, write_count());
}
