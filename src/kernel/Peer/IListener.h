#pragma once
// IListener: a source of incoming peer connections owned by the listener
// set (CVmListeners), held by std::shared_ptr.

#include <netinet/in.h>

#include <cstdint>

class IListener {
public:
  virtual ~IListener() = default;
  // Called on every pass of the listener set (kernel thread-pool thread).
  virtual int32_t run() = 0;
  // Starts listening: 0, or a negative value on failure.
  virtual int32_t listen(const sockaddr_in& local) = 0;
};
