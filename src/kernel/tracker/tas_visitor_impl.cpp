/*
 * Puts the visitor interface on top of a reactor and manages the process-wide instance. Announce,
 * scrape and stop calls only queue a request, so their 0 means queued, not carried out.
 */
#include "kernel/tracker/tas_visitor_impl.h"

#include <mutex>

namespace tracker_common {
namespace {
std::mutex g_tas_visitor_impl_instance_mutex;
std::unique_ptr<tas_visitor_impl>
    g_tas_visitor_impl_instance; // guarded by g_tas_visitor_impl_instance_mutex
} // namespace

i_task_visitor* i_task_visitor::instance() {
  std::lock_guard lock(g_tas_visitor_impl_instance_mutex);
  if (!g_tas_visitor_impl_instance)
    g_tas_visitor_impl_instance = std::make_unique<tas_visitor_impl>();
  return g_tas_visitor_impl_instance.get();
}

void i_task_visitor::destroy_instance() {
  // Taken out under the lock but stopped after it is released, so the lock is not held while the
  // reactor stops. Pointers obtained earlier from instance() are invalid afterwards, and a later
  // instance() call creates a new client.
  std::unique_ptr<tas_visitor_impl> taken;
  {
    std::lock_guard lock(g_tas_visitor_impl_instance_mutex);
    taken = std::move(g_tas_visitor_impl_instance);
  }
  if (taken) taken->stop();
}

tas_visitor_impl::tas_visitor_impl() : m_reactor(std::make_unique<reactor>()) {}

// May follow an explicit stop, so the reactor's stop has to bear repeated calls.
tas_visitor_impl::~tas_visitor_impl() { stop(); }

int tas_visitor_impl::start(i_task_receiver* receiver, i_task_queryer* queryer) {
  return m_reactor->start(receiver, queryer);
}

int tas_visitor_impl::stop() {
  m_reactor->stop();
  return 0;
}

// Host and port are ignored; the hash alone is queued.
int tas_visitor_impl::announce(const std::string&, uint16_t, const std::string& hash) {
  m_reactor->post(hash, kRequestAnnounce);
  return 0;
}

int tas_visitor_impl::scrape(const std::string&, uint16_t, const std::string& hash) {
  m_reactor->post(hash, kRequestScrape);
  return 0;
}

int tas_visitor_impl::stop_task(const std::string& hash) {
  m_reactor->post(hash, kRequestStop);
  return 0;
}

int tas_visitor_impl::query(const std::string& hash, tracker_status_record* out, int n) {
  return m_reactor->query(hash, out, n);
}

int tas_visitor_impl::set_trackers(const tracker_list_info_t& list) {
  m_reactor->add_trackers(list);
  return 0;
}

} // namespace tracker_common
