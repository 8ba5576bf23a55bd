#pragma once
// counted_keys: how many times each key is held (a multiset of counts),
// without a heap node per key (a keyed_values table of counts). The serve
// queue counts every request it holds by number and by sub-piece, thousands
// a second: a node allocated and freed per request was a large part of
// queueing one. Not synchronised: one thread.

#include <cstddef>
#include <cstdint>

#include "kernel/udpt/VmKeyedValues.h"

template <typename Key> class counted_keys {
public:
  // Adds one hold of `key`.
  void add(Key key) {
    if (int32_t* held = m_counts.find(key)) {
      ++*held;
    } else {
      m_counts.set(key, 1);
    }
  }
  // Takes one hold of `key` away (nothing when it is not held).
  void remove(Key key) {
    int32_t* held = m_counts.find(key);
    if (held != nullptr && --*held == 0) m_counts.erase(key);
  }
  bool contains(Key key) const { return m_counts.find(key) != nullptr; }
  int32_t count(Key key) const {
    const int32_t* held = m_counts.find(key);
    return held != nullptr ? *held : 0;
  }
  // Distinct keys held.
  size_t size() const { return m_counts.size(); }

private:
  keyed_values<Key, int32_t> m_counts; // only counts above 0
};
