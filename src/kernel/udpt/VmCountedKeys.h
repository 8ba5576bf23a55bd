#pragma once
// counted_keys: how many times each key is held (a multiset of counts),
// without a heap node per key: open addressing with linear probing, slots
// moved back on removal so that no tombstones pile up. The serve queue
// counts every request it holds by number and by sub-piece, thousands a
// second: a node allocated and freed per request was a large part of
// queueing one. Not synchronised: one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Key> class counted_keys {
public:
  // Adds one hold of `key`.
  void add(Key key) {
    if ((m_used + 1) * 4 > m_slots.size() * 3) grow();
    slot& s = m_slots[find_slot(key)];
    if (s.count == 0) {
      s.key = key;
      ++m_used;
    }
    ++s.count;
  }
  // Takes one hold of `key` away (nothing when it is not held).
  void remove(Key key) {
    if (m_slots.empty()) return;
    size_t at = find_slot(key);
    if (m_slots[at].count == 0 || --m_slots[at].count > 0) return;
    --m_used;
    // Moves later slots of the probe run back into the hole, so that every
    // key stays reachable from its home slot without a tombstone.
    const size_t mask = m_slots.size() - 1;
    for (size_t next = (at + 1) & mask; m_slots[next].count != 0; next = (next + 1) & mask) {
      const size_t home = home_of(m_slots[next].key);
      // The slot may move into the hole when its home is not in (at, next].
      const bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
      if (stays) continue;
      m_slots[at] = m_slots[next];
      m_slots[next].count = 0;
      at = next;
    }
  }
  bool contains(Key key) const { return count(key) != 0; }
  int32_t count(Key key) const {
    if (m_slots.empty()) return 0;
    return m_slots[find_slot(key)].count;
  }
  // Distinct keys held.
  size_t size() const { return m_used; }

private:
  struct slot {
    Key key{};
    int32_t count = 0; // 0: empty
  };

  size_t home_of(Key key) const {
    // A multiplicative hash: request numbers and sub-piece keys are dense.
    const uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (m_slots.size() - 1);
  }
  // The slot holding `key`, or the empty slot that ends its probe run.
  size_t find_slot(Key key) const {
    const size_t mask = m_slots.size() - 1;
    size_t at = home_of(key);
    while (m_slots[at].count != 0 && m_slots[at].key != key)
      at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, slot{});
    m_used = 0;
    for (const slot& s : old) {
      if (s.count == 0) continue;
      slot& to = m_slots[find_slot(s.key)];
      to = s;
      ++m_used;
    }
  }

  std::vector<slot> m_slots; // a power of two in size, at most 3/4 used
  size_t m_used = 0;
};
