/*
 * Keeps a process-wide list of published services in place of a network announcement. Publishing
 * stores a copy of the record under the object's address, stopping or destroying the object
 * removes it, and published hands out copies taken under the mutex.
 */
#include "platform/NetService.h"

#include "platform/PlatformLog.h"

#include <algorithm>
#include <mutex>

namespace platform::foundation {

namespace {

std::mutex& netServiceMutex() {
  // Never deleted, so a service destroyed during static destruction can still lock it; the list
  // below is kept the same way.
  static auto* m = new std::mutex();
  return *m;
}

// Guarded by netServiceMutex(); one entry per published service object.
std::vector<std::pair<const NetService*, NetService::Record>>& netServiceRegistry() {
  static auto* r = new std::vector<std::pair<const NetService*, NetService::Record>>();
  return *r;
}

} // namespace

NetService::NetService(std::string domain, std::string type, std::string name, std::uint16_t port)
    : m_record{std::move(domain), std::move(type), std::move(name), port} {}

// Entries are keyed by address, so this one must go before the address can be reused.
NetService::~NetService() { stop(); }

void NetService::publish() {
  {
    std::lock_guard lock(netServiceMutex());
    auto& r = netServiceRegistry();
    // Publishing again replaces the old entry and moves it to the end of the list.
    r.erase(std::remove_if(r.begin(), r.end(), [this](const auto& e) { return e.first == this; }), r.end());
    r.emplace_back(this, m_record);
  }
  m_published = true;
  PlatformLog::diagnostic("netservice: published " + m_record.type + " port " +
                          std::to_string(m_record.port));
}

void NetService::stop() {
  if (!m_published) return;
  m_published = false;
  std::lock_guard lock(netServiceMutex());
  auto& r = netServiceRegistry();
  r.erase(std::remove_if(r.begin(), r.end(), [this](const auto& e) { return e.first == this; }), r.end());
}

// Changes only this object's record; the list shows the new port after the next publish.
void NetService::set_port(std::uint16_t port) { m_record.port = port; }

std::vector<NetService::Record> NetService::published() {
  std::lock_guard lock(netServiceMutex());
  std::vector<Record> out;
  for (const auto& e : netServiceRegistry()) out.push_back(e.second);
  return out;
}

} // namespace platform::foundation
