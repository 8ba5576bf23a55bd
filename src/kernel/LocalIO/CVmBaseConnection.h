#pragma once
// The base of every connection of the UI socket server: the wrap connection
// that waits for a first frame, the UI connection and the player connection.
// A connection holds the bytes received and not yet consumed (input) and the
// frames waiting for the server to send (output), and knows its socket (id).
//
// Ownership: the server (CVmSocketIO) owns its connections and their sockets.
// Destroying a connection frees its buffers and never closes the socket; only
// the server closes sockets. Thread: the pool thread that runs the server.

#include <cstddef>
#include <cstdint>
#include <string>

// What type() answers.
enum class ConnectionKind : int32_t { kWrap = 0, kUI = 1, kPlayer = 2 };

class CVmBaseConnection {
public:
  CVmBaseConnection() = default;
  virtual ~CVmBaseConnection() = default;
  CVmBaseConnection(const CVmBaseConnection&) = delete;
  CVmBaseConnection& operator=(const CVmBaseConnection&) = delete;

  // Consumes the input buffer, appending any replies to the output buffer.
  // Returns 0, or -1 to have the server close the connection.
  virtual int32_t process() = 0;
  // Called once by the server when the connection takes over a socket from
  // the wrap connection; the argument's meaning is the kind's own.
  virtual void on_start(int32_t arg) = 0;
  virtual ConnectionKind type() const = 0;
  // Appends received bytes to the input buffer; returns 0.
  virtual int32_t append_input(const char* data, size_t length);
  // Moves the output buffer behind the bytes of `out` and clears it; returns 0.
  virtual int32_t take_output(std::string& out);

  void set_id(int32_t id) { m_id = id; }
  // The connection's socket, -1 until set.
  int32_t id() const { return m_id; }

  const std::string& input() const { return m_input; }
  const std::string& output() const { return m_output; }

protected:
  std::string m_output; // frames waiting to be taken by the server
  std::string m_input;  // bytes received and not yet consumed
  int32_t m_id = -1;
};
