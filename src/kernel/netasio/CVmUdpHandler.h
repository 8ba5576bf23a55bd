#pragma once
// Owner of the shared UDP socket: sends the records observers hand it and
// routes received datagrams through its registered subjects. Concrete kinds
// drive the socket (CVmPocoUdpHandler: the socket reactor). Handlers are
// held by CVmUdpHandlerFactory, which is how the rest of the kernel reaches
// them.

#include <netinet/in.h>

#include <memory>
#include <mutex>
#include <vector>

class CVmSubject;
class CVmUdpData;

class CVmUdpHandler {
public:
  virtual ~CVmUdpHandler() = default;

  // Starts a receive into `record` where the kind needs one.
  virtual int post_receive(CVmUdpData& record) = 0;
  // Takes the record and sends its data string as one datagram to its
  // endpoint, now or later. Must not block: called under the factory lock.
  virtual int send(std::unique_ptr<CVmUdpData> record) = 0;
  // Takes every record of `records` (left empty) as send() would, in order;
  // a kind that queues takes them under one lock.
  virtual int send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records);
  // Binds the socket; `address` (IPv4, network byte order) is in-out and
  // holds the port actually bound on return. 0 or -1.
  virtual int bind(sockaddr_in& address) = 0;
  // 0 or -1.
  virtual int create_socket() = 0;
  virtual int close() { return 0; }
  virtual int stop() { return 0; }

  // 0; appends under the subject lock.
  int add_subject(CVmSubject* subject);
  // Removes and returns the first subject, or null.
  CVmSubject* take_subject();

  // For every datagram read: splits off the header, verifies it and offers
  // the record to every subject in registration order, then ends the read
  // (batch_done). -1 for a null record, else 0 (also when the datagram is
  // dropped). The record stays the caller's. Runs on the handler's I/O
  // thread.
  int on_received(CVmUdpData* record);
  // The same for one datagram of a read of several, `length` bytes from
  // `source` in a buffer of the handler's own; `record` is the handler's
  // receiving record, given the header and lent the payload, which is
  // unscrambled where it lies. The read is not ended: the handler calls
  // batch_done() once its datagrams are routed.
  int on_received(uint8_t* bytes, size_t length, const sockaddr_in& source, CVmUdpData& record);
  // Tells every subject's observers that the datagrams of a read are routed.
  void batch_done();

private:
  // Offers a split record to every subject.
  void dispatch(CVmUdpData& record);

  std::recursive_mutex m_subjects_mutex;
  std::vector<CVmSubject*> m_subjects; // guarded by m_subjects_mutex
};
