#pragma once
// The media-server locator (the tuner) as the tuner visitor proxy sees it:
// it asks the service's locator servers for media servers that carry a task
// and hands what it finds back through iTunerBroker, on its own thread.

#include <cstdint>
#include <string>

#include "kernel/tracker/tracker_common.h"

class iTunerBroker {
public:
  virtual ~iTunerBroker() = default;
  // hash: 20 raw bytes. The notify record is valid only during the call.
  virtual int on_peer_list(const std::string& hash, const tracker_common::announce_notify_t& notify,
                           int32_t group_flag, uint16_t group_rank) = 0;
};

class iTunerVisitor {
public:
  virtual ~iTunerVisitor() = default;
  // Starts the locator's thread. REQUIRES: broker outlives the locator.
  virtual int start(iTunerBroker* broker) = 0;
  virtual int stop() = 0;
  virtual int add_task(const std::string& hash, int32_t value) = 0;
  virtual int remove_task(const std::string& hash) = 0;
};
