#pragma once
// A peer-tracker handler whose messages go as datagrams from the shared UDP
// socket; replies reach it through the worker's table. Worker thread only.

#include "kernel/tracker/CVmPeerTrackerHandler.h"

namespace ptv {

class CVmPeerTrackerUdpHandler : public CVmPeerTrackerHandler {
public:
  using CVmPeerTrackerHandler::CVmPeerTrackerHandler;
  void connect() override;
  int is_udp() const override { return 1; }
  void send(const ptv_command_data& command) override;
};

} // namespace ptv
