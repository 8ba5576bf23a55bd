/*
 * Creates, shares and frees the two process-wide records behind one mutex. Asking for an instance
 * builds an empty record on demand; init then fills in the workers, querier, box types and cache
 * limits, starts the sweep timer and counts the user. uninit counts down and releases both records
 * with the last user, after which a new instance() call starts again with an empty toolkit.
 */
#include "mp4_explorer/mp4_toolkit.h"

#include "mp4_explorer/mp4_creater.h"
#include "mp4_explorer/mp4_outputer.h"
#include "mp4_explorer/mp4_parser.h"
#include "mp4_explorer/mp4_split.h"

namespace {

std::mutex s_mutex;
std::unique_ptr<mp4_toolkit> s_toolkit;           // guarded by s_mutex
std::unique_ptr<mp4_toolkit_parameter> s_context; // guarded by s_mutex
int s_users = 0;                                  // guarded by s_mutex

void apply_limits(mp4_toolkit_parameter& param) {
  param.content_manager.set_limits(param.params.max_entries, param.params.full_sweep_s,
                                   param.params.idle_s);
}

} // namespace

mp4_toolkit_parameter* mp4_toolkit_parameter_instance() {
  std::lock_guard<std::mutex> lock(s_mutex);
  if (!s_context) s_context = std::make_unique<mp4_toolkit_parameter>();
  return s_context.get();
}

void mp4_toolkit_parameter_destroy() {
  std::unique_ptr<mp4_toolkit_parameter> context;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    context = std::move(s_context);
  }
  // Destroyed outside the lock: the timer joins its thread first, then the
  // cache drops its records.
}

mp4_toolkit* mp4_toolkit::instance() {
  std::lock_guard<std::mutex> lock(s_mutex);
  if (!s_toolkit) s_toolkit = std::make_unique<mp4_toolkit>();
  return s_toolkit.get();
}

int mp4_toolkit::init(mp4_toolkit* holder, i_file_querier* querier,
                      const mp4_toolkit_param_block* params) {
  // Fetched before the lock is taken, because this call locks s_mutex itself and a std::mutex must
  // not be locked twice by one thread.
  mp4_toolkit_parameter* param = mp4_toolkit_parameter_instance();
  std::lock_guard<std::mutex> lock(s_mutex);
  if (params != nullptr) param->params = *params;
  apply_limits(*param);
  param->querier = querier;
  // Workers are made only once per holder, so pointers handed out earlier stay valid across later
  // init calls.
  if (holder != nullptr && !holder->m_parser) {
    holder->m_creater = std::make_unique<mp4_creater>();
    holder->m_parser = std::make_unique<mp4_parser>();
    holder->m_outputer = std::make_unique<mp4_outputer>();
    holder->m_split = std::make_unique<mp4_split>();
  }
  build_box_type_table(param->box_types);
  const vmk::ktimeval period(param->params.sweep_period_s, 0);
  if (!param->timer.running()) {
    param->timer.initialize();
    param->sweep_timer_id =
        param->timer.schedule(&param->content_manager, vmk::ktimeval(0, 0), period);
  } else if (params != nullptr) {
    // A running timer keeps its schedule unless the caller brought new limits.
    param->timer.reset_interval(param->sweep_timer_id, period);
  }
  ++s_users;
  return 0;
}

int mp4_toolkit::uninit() {
  // Both records are moved into these locals so that their destructors run after the mutex is
  // released. Locals die in reverse order: the context with its timer and cache goes first, then
  // the workers.
  std::unique_ptr<mp4_toolkit> toolkit;
  std::unique_ptr<mp4_toolkit_parameter> context;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    // The count stops at 0, so a surplus call does not go negative; it frees whatever instance()
    // has created since.
    if (s_users > 0) --s_users;
    if (s_users > 0) return 0;
    toolkit = std::move(s_toolkit);
    context = std::move(s_context);
  }
  return 0;
}

int mp4_toolkit::users() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_users;
}

// Null for a null holder and also before init has filled the holder; the three getters below
// behave the same way.
i_mp4_parser* mp4_toolkit::parser(mp4_toolkit* holder) {
  return holder != nullptr ? holder->m_parser.get() : nullptr;
}
i_mp4_creater* mp4_toolkit::creater(mp4_toolkit* holder) {
  return holder != nullptr ? holder->m_creater.get() : nullptr;
}
i_mp4_outputer* mp4_toolkit::outputer(mp4_toolkit* holder) {
  return holder != nullptr ? holder->m_outputer.get() : nullptr;
}
i_mp4_spliter* mp4_toolkit::spliter(mp4_toolkit* holder) {
  return holder != nullptr ? holder->m_split.get() : nullptr;
}
