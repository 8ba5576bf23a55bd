/*
 * Forwards task requests to the tracker client one at a time and hands back the client's own
 * answer. Announce and scrape look up the service host setting on every call and pair it with the
 * fixed port, while stop and query pass no address.
 */
#include "kernel/session/CVmTaskTrackerStub.h"

#include "foundation/VmFormat.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kTaskTrackerStubDumpCategory = 16;
constexpr uint16_t kServicePort = 8080;

// Runs before the client check, so a dumped request may still have been answered with -1 and never
// sent. The category test comes first to spare the hex conversion when dumping is off.
void dump_request(const char* what, const std::string& hash) {
  if (!dump_enabled(kTaskTrackerStubDumpCategory)) return;
  const VM::peer id(hash.data(), std::min<size_t>(hash.size(), VM::peer::kSize));
  dump_write(kTaskTrackerStubDumpCategory, VM::format("%1%|%2%|", what, id.to_hex()));
}
} // namespace

int CVmTaskTrackerStub::announce(const std::string& hash) {
  dump_request("task announce", hash);
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  if (m_client == nullptr) return -1;
  return m_client->announce(VM::setting_string("tracker_service_host"), kServicePort, hash);
}

int CVmTaskTrackerStub::scrape(const std::string& hash) {
  dump_request("task scrape", hash);
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  if (m_client == nullptr) return -1;
  return m_client->scrape(VM::setting_string("tracker_service_host"), kServicePort, hash);
}

int CVmTaskTrackerStub::stop(const std::string& hash) {
  dump_request("task stop", hash);
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  if (m_client == nullptr) return -1;
  return m_client->stop_task(hash);
}

int CVmTaskTrackerStub::query(const std::string& hash, tracker_common::tracker_status_record* out,
                              int max_count) {
  std::lock_guard<std::recursive_mutex> lock(m_stub_mutex);
  if (m_client == nullptr) return -1;
  return m_client->query(hash, out, max_count);
}
