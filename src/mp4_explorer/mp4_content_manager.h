#pragma once
// mp4_content_manager: the cache of parsed files, keyed by name1 + name2.
// Lookups share the read/write lock, inserts and sweeps take it exclusively.
// The toolkit's timer runs the sweep (run) on its thread once per period.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "mp4_explorer/krwlock.h"
#include "mp4_explorer/ktimer.h"
#include "mp4_explorer/mp4_content.h"

class mp4_content_manager : public vmk::ktask {
public:
  mp4_content_manager();

  // The cached record or empty; a hit sets the record's last use to now.
  std::shared_ptr<mp4_content_t> find(const std::string& key);
  // Sets the record's last use to now and caches it unless its key is
  // cached already (the older record then stays).
  void insert(const std::shared_ptr<mp4_content_t>& record);
  // The sweep. Runs only when the cache holds more than max_entries or a full
  // sweep is due (more than full_sweep_s since the last); it then keeps the
  // first max_entries entries in key order that were used within idle_s.
  void expire_contents(int64_t now);
  void run(int64_t now) override { expire_contents(now); }

  void set_limits(uint32_t max_entries, uint32_t full_sweep_s, uint32_t idle_s);
  size_t size();
  void clear();

private:
  vmk::linuxns::krwlock m_lock;
  std::map<std::string, std::shared_ptr<mp4_content_t>> m_entries; // guarded by m_lock
  int64_t m_last_full_sweep;                                       // guarded by m_lock
  uint32_t m_max_entries = 3000;                                   // guarded by m_lock
  uint32_t m_full_sweep_s = 7200;                                  // guarded by m_lock
  uint32_t m_idle_s = 60;                                          // guarded by m_lock
};
