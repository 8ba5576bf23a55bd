#pragma once
// A service on the shared UDP port: receives the datagrams of one message
// type from the subject it is attached to, and sends through that subject.
// Observers are singletons of their services and usually outlive their
// attachment; one destroyed while attached detaches itself, so its subject
// never reaches it again. A derived observer that may receive datagrams
// while it is being destroyed detaches in its own destructor, before its
// on_recv stops being callable.
//
// on_recv runs on the UDP handler's I/O thread while the handler holds its
// subject lock: it must not block, send, or attach/detach anything; services
// copy what they need into a queue of their own and return.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CVmSubject;
class CVmUdpData;

class CVmObserver {
public:
  // Detaches from the subject it is attached to, if any.
  virtual ~CVmObserver();

  // The message type this observer receives (1024, 2048, 4096).
  virtual int get_type() const = 0;

  // Frames `length` payload bytes for this observer's type (scrambled when
  // row_count > 0) and hands the datagram to the subject for `destination`
  // (IPv4, network byte order). 0 handed over; -1 when not attached or no
  // UDP handler exists (nothing is sent, nothing leaks). Any thread.
  virtual int send_to(const uint8_t* bytes, int length, const sockaddr_in& destination,
                      int row_count);
  // The record send_to would hand over, framed for this observer's type;
  // null for a negative length. Any thread.
  std::unique_ptr<CVmUdpData> frame(const uint8_t* bytes, int length,
                                    const sockaddr_in& destination, int row_count) const;
  // The same for a payload given in two parts (`head` then `body`), each
  // copied once, straight to its place in the datagram.
  std::unique_ptr<CVmUdpData> frame(const uint8_t* head, int head_length, const uint8_t* body,
                                    int body_length, const sockaddr_in& destination,
                                    int row_count) const;
  // Hands framed records over in one step (the writer is woken once); the
  // vector is left empty. 0, or -1 as send_to when nothing can be sent.
  int send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records);

  // Attaches to `subject`; 0, or -1 when that subject already routes this
  // type to another observer (the subject pointer is left as it was).
  virtual int attach(CVmSubject* subject);
  // Detaches this observer's type from the subject it is attached to; 0.
  virtual int detach(CVmSubject* subject);

  // Delivers an accepted datagram: -1 (nothing delivered) when its payload is
  // above 1450 bytes, else calls on_recv with the record's bytes and returns 0.
  virtual int on_udp_data(CVmUdpData& record);

  // A received payload of this observer's type: the bytes (valid for the
  // call only), the sender (port and address in network byte order), the
  // length and the header's scrambled flag.
  virtual int on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
                      uint8_t scrambled) = 0;
  // The datagrams of one read of the port are all delivered (same thread as
  // on_recv): an observer that gathers what on_recv hands it may pass it on
  // here, in one step for the whole read.
  virtual void on_batch_done() {}

  CVmSubject* subject() const { return m_subject.load(); }
  // Called by a subject that is being destroyed. REQUIRES: link_mutex() held.
  void forget_subject(CVmSubject* subject) { m_subject.compare_exchange_strong(subject, nullptr); }
  // Serialises the destruction of either side with attach and detach, so a
  // subject and an observer destroyed on two threads never reach each other
  // freed. Never held while a datagram is dispatched.
  static std::mutex& link_mutex();

private:
  std::atomic<CVmSubject*> m_subject{nullptr};
};
