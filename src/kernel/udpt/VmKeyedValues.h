#pragma once
// keyed_values: a map from integer keys to small values without a heap node
// per key: open addressing with linear probing, slots moved back on removal
// so that no tombstones pile up. The serving side notes
// when each answered request was answered, thousands a second and tens of
// thousands held: a node allocated and freed per answer, and a scattered
// node per look-up, were much of answering one. Not synchronised: one
// thread.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Key, typename Value> class keyed_values {
public:
  // The value of `key`, or null; valid until the next set or erase.
  const Value* find(Key key) const {
    if (m_slots.empty()) return nullptr;
    const slot& s = m_slots[find_slot(key)];
    return s.used ? &s.value : nullptr;
  }
  Value* find(Key key) {
    return const_cast<Value*>(static_cast<const keyed_values&>(*this).find(key));
  }
  // Inserts `key` or replaces its value.
  void set(Key key, Value value) {
    // Half full at most: a removal walks the rest of its probe run, which
    // at three quarters ran about eight slots long.
    if ((m_used + 1) * 2 > m_slots.size()) grow();
    slot& s = m_slots[find_slot(key)];
    if (!s.used) {
      s.used = true;
      s.key = key;
      ++m_used;
    }
    s.value = value;
  }
  // Removes `key`; false when it was not held.
  bool erase(Key key) {
    if (m_slots.empty()) return false;
    size_t at = find_slot(key);
    if (!m_slots[at].used) return false;
    m_slots[at].used = false;
    --m_used;
    // Moves later slots of the probe run back into the hole, so that every
    // key stays reachable from its home slot without a tombstone.
    const size_t mask = m_slots.size() - 1;
    for (size_t next = (at + 1) & mask; m_slots[next].used; next = (next + 1) & mask) {
      const size_t home = home_of(m_slots[next].key);
      // The slot may move into the hole when its home is not in (at, next].
      const bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
      if (stays) continue;
      m_slots[at] = m_slots[next];
      m_slots[next].used = false;
      at = next;
    }
    return true;
  }
  size_t size() const { return m_used; }
  // Calls f(key, value) for every key held, in no particular order.
  template <typename F> void for_each(F f) const {
    for (const slot& s : m_slots)
      if (s.used) f(s.key, s.value);
  }

private:
  // The flag beside the key: for a 32-bit key and a 64-bit value the slot
  // takes 16 bytes, not 24 (a fast link's answered numbers fill 64 Ki).
  struct slot {
    Key key{};
    bool used = false;
    Value value{};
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
    while (m_slots[at].used && m_slots[at].key != key)
      at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, slot{});
    m_used = 0;
    for (const slot& s : old) {
      if (!s.used) continue;
      m_slots[find_slot(s.key)] = s;
      ++m_used;
    }
  }

  std::vector<slot> m_slots; // a power of two in size, at most half used
  size_t m_used = 0;
};
