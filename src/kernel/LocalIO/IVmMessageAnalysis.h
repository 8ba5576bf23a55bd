#pragma once
// The task side of the message pump: what the pump hands each request to.
// The UI analysis takes queues 0 and 4, the player analysis queue 2. The task
// modules provide both (CVmAnalyzeUIMessage, CVmAnalyzePlayerMessage); a pump
// without them refuses to start (CVmMessagePump::init_queues).
//
// Thread: called on the pool thread inside the pump's pass, with the pump's
// queue lock held; a handler may post to any queue (the lock is recursive).

#include <cstdint>

class IVmMessageAnalysis {
public:
  virtual ~IVmMessageAnalysis() = default;
  // Fills the handler table; called once when the pump sets up its queues.
  virtual int32_t register_handlers() = 0;
  // Handles one message. Takes ownership of `data` (a record made by
  // message::to_data, or the plain records of ids 3 and 4): the handler
  // frees it or posts it on, except the synchronous message of id 4, which
  // belongs to its sender. The answer is not used by the pump.
  virtual int32_t dispatch(int32_t id, void* data) = 0;
};
