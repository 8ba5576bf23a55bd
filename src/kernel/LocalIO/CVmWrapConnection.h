#pragma once
// The first owner of every accepted socket. It waits for the first frame and
// decides the peer from it: a UI_MSG hello (257) makes a CVmUIConnection, a
// PLAYER_MSG hello (769) a player connection. The successor is prepared here
// (started, given the socket and the bytes) and then put in the wrap's place
// by the server, which destroys the wrap without closing the socket.
//
// A peer whose first frame is anything else, is malformed or oversized is
// closed at once. The first frame is analysed only when the bytes received
// are that frame alone: a peer that sends no complete frame, or sends more
// than one frame before its first is analysed (a hello with a request in the
// same read), is closed 15 s after acceptance (kernel clock).
//
// Ownership: owned by the server; owns its successor until the server takes
// it. Thread: the pool thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "kernel/LocalIO/CVmBaseConnection.h"

class CVmWrapConnection : public CVmBaseConnection {
public:
  static constexpr int32_t kIdleLimitMs = 15000;

  // Makes the player connection; installed by the player side. Without one,
  // a player hello is refused (the socket is closed).
  using PlayerFactory = std::function<std::unique_ptr<CVmBaseConnection>()>;
  static void set_player_factory(PlayerFactory factory);

  // Records the kernel clock as the connection's creation time.
  explicit CVmWrapConnection(int32_t id);

  // Analyses the first frame once it is complete: 0 (keep waiting, or a
  // successor is ready) or -1 (close).
  int32_t process() override;
  void on_start(int32_t) override {}
  ConnectionKind type() const override { return ConnectionKind::kWrap; }

  // Decides the peer from the first complete frame; 0 with a successor ready,
  // or -1.
  virtual int32_t analyze();
  // A new connection of kind 1 (UI) or 2 (player); null for other kinds.
  virtual std::unique_ptr<CVmBaseConnection> make_connection(int32_t kind);

  bool has_successor() const { return m_successor != nullptr; }
  // Hands over the prepared successor (null when there is none).
  std::unique_ptr<CVmBaseConnection> take_successor() { return std::move(m_successor); }

private:
  const int32_t m_created;
  std::unique_ptr<CVmBaseConnection> m_successor;
};
