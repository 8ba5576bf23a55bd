#pragma once
// The live-mode operations of a task's grid, beside its IPeers face: the
// chunk window the grid schedules in and the chunks the task freed. A grid
// that serves live tasks implements both faces; a live task asks its grid
// for this face and skips the calls when the grid has none.

#include <cstdint>

class ILivePeers {
public:
  virtual ~ILivePeers() = default;
  // The window of the channel's first chunk list: (first sequence, count,
  // 2400, 0, first chunk sequence, 0).
  virtual void set_live_window(uint32_t first, uint32_t count, uint32_t span, uint32_t a, uint32_t first_chunk,
                               uint32_t b) = 0;
  virtual void on_chunk_freed(uint32_t seq) = 0;
  // The grid's peers pool joins or leaves the global rate limit's registry.
  // While a live pool is registered the kernel runs in live mode and the
  // on-demand tasks are held; a live pool leaving switches back to
  // on-demand mode. The pool joins when the grid is made and leaves when it
  // is deleted; a live task also takes it out at its stop and puts it back
  // when it starts again. 0, or -1 when it was already in (or out).
  virtual int32_t register_rate_limit() = 0;
  virtual int32_t unregister_rate_limit() = 0;
};
