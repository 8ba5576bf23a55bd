#pragma once
// A peer-tracker handler that sends every message on a TCP connection of its
// own (non-blocking connect, polled with a zero time-out) and reads replies
// from the latest connection. Worker thread only.

#include <Poco/Net/StreamSocket.h>

#include <list>
#include <memory>
#include <string>

#include "kernel/tracker/CVmPeerTrackerHandler.h"

namespace ptv {

class CVmPeerTrackerTcpHandler : public CVmPeerTrackerHandler {
public:
  static constexpr size_t kReadSize = 10240;
  // A stream that never completes a message is cut off at this size.
  static constexpr size_t kMaxBuffered = 64 * 1024;

  using CVmPeerTrackerHandler::CVmPeerTrackerHandler;
  int is_udp() const override { return 0; }
  void send(const ptv_command_data& command) override;
  void run() override;
  // Appends received bytes and decodes one message from the front.
  void on_data(const uint8_t* data, size_t n);

  size_t queued() const { return m_send_queue.size(); }

private:
  void open_connection();
  void flush();
  void receive();

  std::list<ptv_command_data> m_send_queue;
  std::string m_receive_buffer;
  std::unique_ptr<Poco::Net::StreamSocket> m_socket;
};

} // namespace ptv
