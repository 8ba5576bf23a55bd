#pragma once
// A long-lived kernel service that works in small non-blocking steps. The
// thread pool's single thread calls run() on every registered resource on
// each pass; run() must return without blocking. Resources are not owned by
// the pool.

#include <cstdint>

class CVmThreadResource {
public:
  virtual ~CVmThreadResource() = default;
  // One step of the service. The pool ignores the result.
  virtual int32_t run() = 0;
};
