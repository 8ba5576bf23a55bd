#pragma once
// The kernel's end of the application's loopback connection. Made by the
// wrap connection when the first frame is a UI hello (257). Each process()
// handles every complete request frame in arrival order, then sends at most
// one reply built from a result on pump queue 1.
//
// Requests go first to the command dispatcher; the rest are answered at once
// (257, 264, 270, 271, 283, 284, 296), posted to pump queue 0 as message
// records, or acted on without a reply (258, 272, 285, 291).
//
// Results go to the connection that asked, whichever connection takes them
// from the pump: a posted record carries a serial number routed through
// CVmUIReplyRoutes, and the reply built from its result is appended to the
// asking connection's output with the client's serial put back. A result
// with serial 0 (or none), which no request asked for (the login server's
// commands, a boot result, a channel's time), goes to every UI connection.
// A result for a connection that has closed is dropped.
//
// Ownership: owned by the UI socket server. Thread: the pool thread.

#include <cstdint>
#include <string>

#include "VM/UI_Kernel_MSG.pb.h"
#include "kernel/LocalIO/CVmBaseConnection.h"

class CVmUIConnection : public CVmBaseConnection {
public:
  static constexpr int32_t kProcessProbe = 16;
  static constexpr int32_t kReceiveProbe = 56;
  static constexpr int32_t kEnumReplyProbe = 58;
  static constexpr int32_t kSlowMs = 200;

  CVmUIConnection();
  ~CVmUIConnection() override;

  // Whether a UI connection with this id exists.
  static bool is_live(int32_t id);

  // Handles the requests received, then sends at most one result. Always 0:
  // a damaged frame costs the bytes it spoils, never the connection (the
  // application has no other way to reach the kernel).
  int32_t process() override;
  // With the hello's serial number: sets the statistics version and sends
  // the local-interface report for a new connection.
  void on_start(int32_t serial) override;
  ConnectionKind type() const override { return ConnectionKind::kUI; }

  // Takes every complete frame from the input buffer and handles it. Always
  // 0. A frame whose total length is below 4 (negative included) empties the
  // input buffer; one whose message length passes its frame is dropped; one
  // longer than the frame cap is dropped as its bytes arrive (never held).
  int32_t receive_requests();
  // Drops what is left of an oversized frame, then appends the rest.
  int32_t append_input(const char* data, size_t length) override;
  // Acts on one request that the dispatcher did not take. Always 0.
  int32_t handle_request(const PBSocketInterface::UI_MSG& msg);
  // Takes at most one result from pump queue 1 and appends its reply to the
  // output buffer. Always 0.
  int32_t send_next_result();

private:
  // The per-command functions of handle_request and send_result
  // (CVmUIConnection.cpp, CVmUIConnectionReplies.cpp).
  friend struct UIRequestHandlers;
  friend struct UIResultHandlers;

  static void register_live(CVmUIConnection* c, bool add);
  // The live UI connection with this id, or null.
  static CVmUIConnection* live_connection(int32_t id);
  // The serial number for a record posted for this connection's request.
  int32_t routed_serial(int32_t serial) const;
  void append_reply(const PBSocketInterface::UI_MSG_RESP& resp, const std::string& extra = {});
  // Appends a reply built from a pump result to the output of the connection
  // it answers (see above). A serial that was not routed here goes to
  // `fallback`'s connection when given (>= 0), else to this one.
  void deliver(PBSocketInterface::UI_MSG_RESP& resp, const std::string& extra, int32_t fallback = -1);
  void answer_trackers(const PBSocketInterface::UI_MSG& msg);
  void send_result(int32_t id, void* data);
  bool send_enum_result(void* data);

  uint64_t m_skip = 0; // bytes of an oversized frame still to be dropped as they arrive
};
