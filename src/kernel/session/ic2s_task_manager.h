#pragma once
// The heart of a session client: one endpoint to one server, the bytes
// received but not yet cut into messages, an inbox of cut messages keyed by
// the task that awaits them, the tasks, and the 16-bit sequence counter.
//
// A client derives from it, supplies its header routines (length peek,
// scramble, unscramble), files received messages (on_message) and runs its
// tasks (start_tasks, step, stop_tasks). Everything here runs on the
// client's thread (initialize, run_once); the framework takes no lock, a
// client that adds entry points for other threads guards them itself.
//
// Messages are 16 to 256 bytes and start with the 16-byte server header;
// one pass reads at most 1024 bytes, so the receive buffer stays below
// 1280 bytes.

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kernel/session/ic2s_net_io.h"
#include "kernel/session/ic2s_task.h"

class ic2s_task_manager {
public:
  static constexpr int kMinMessage = 16;
  static constexpr int kMaxMessage = 256;
  static constexpr int kReceiveChunk = 1024;

  using task_map = std::map<int, std::unique_ptr<ic2s_task>>;

  ic2s_task_manager();
  virtual ~ic2s_task_manager();
  ic2s_task_manager(const ic2s_task_manager&) = delete;
  ic2s_task_manager& operator=(const ic2s_task_manager&) = delete;

  // Opens the endpoint on the client's server address; 0 or -1.
  virtual int open() = 0;
  // Replaces the endpoint by a new, unopened one: kind 2 stream, any other
  // kind datagram. Returns it (owned by the manager).
  virtual ic2s_net_io* create_io(int kind);
  // Replaces the endpoint by `io` (may be null: no endpoint); returns it.
  ic2s_net_io* set_io(std::unique_ptr<ic2s_net_io> io);
  // Moves the inbox message under `key` into `out`; 0, or -1 when none.
  virtual int take_reply(int key, std::vector<uint8_t>& out);
  // The next sequence number: 1 first, wrapping after 65535 to 0.
  virtual uint16_t next_sequence();
  // The client's header routines. scramble/unscramble work in place and
  // answer the covered length (0 or less: failed); get_length reads the
  // total length from a received message's first 8 bytes.
  virtual int scramble(uint8_t* bytes, int length) = 0;
  virtual int unscramble(uint8_t* bytes, int length) = 0;
  virtual uint32_t get_length(const uint8_t* bytes) = 0;
  // Takes one unscrambled message (its covered part).
  virtual int on_message(const uint8_t* bytes, int length) = 0;
  // The client's task logic; step answers the pass (-1 ends the thread).
  virtual int start_tasks() = 0;
  virtual int step() = 0;
  virtual int stop_tasks() = 0;

  // The endpoint's send (the address is not used: the endpoint sends to the
  // server it was opened on); -1 without an endpoint.
  int send(const uint8_t* bytes, int length, const sockaddr_in& address);

  // start_tasks(); 0.
  int initialize();
  // One pass: receive_and_cut(), then step()'s answer.
  int run_once();
  // stop_tasks(); 0.
  int stop();

  // Reads what the endpoint has (at most 1024 bytes) and cuts every complete
  // message; -1 when nothing was read or a cut failed, else 0.
  int receive_and_cut();
  // Cuts the first message of the receive buffer (which holds at least 16
  // bytes): -1 when its announced length is outside 16-256 (the buffer is
  // discarded) or it is not complete yet; 0 when it was handed on or
  // dropped for failing to unscramble.
  int cut_message();

  // Files `bytes` in the inbox under `key` unless a message is already
  // waiting there; 0 when filed, -1 when dropped.
  int put_reply(int key, const uint8_t* bytes, int length);

  // Puts `task` under `key` (a task already there is deleted first).
  ic2s_task& add_task(int key, std::unique_ptr<ic2s_task> task);
  // Deletes the task at `position`; the position after it.
  task_map::iterator remove_task(task_map::iterator position);
  // Empties the inbox and deletes every task; 0.
  int clear();

  task_map& tasks() { return m_tasks; }
  const std::map<int, std::vector<uint8_t>>& inbox() const { return m_inbox; }
  ic2s_net_io* net_io() const { return m_net_io.get(); }
  const std::vector<uint8_t>& receive_buffer() const { return m_receive_buffer; }

private:
  task_map m_tasks;
  std::map<int, std::vector<uint8_t>> m_inbox;
  std::unique_ptr<ic2s_net_io> m_net_io;
  std::vector<uint8_t> m_receive_buffer;
  uint16_t m_sequence = 0;
  std::array<uint8_t, kReceiveChunk> m_scratch{};
};
