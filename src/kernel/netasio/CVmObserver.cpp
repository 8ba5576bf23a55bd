/*
 * Builds framed datagram records for the attached subject to send, and turns received records into
 * on_recv calls. Attaching, detaching and destruction change the link to the subject under
 * link_mutex(), while the sending paths only load the atomic pointer.
 */
#include "kernel/netasio/CVmObserver.h"

#include <vector>

#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"

int CVmObserver::send_to(const uint8_t* bytes, int length, const sockaddr_in& destination,
                         int row_count) {
  CVmSubject* subject = m_subject.load();
  // A negative length is refused here because frame() would answer null, and that must not reach
  // the subject.
  if (subject == nullptr || length < 0) {
    return -1;
  }
  return subject->send(frame(bytes, length, destination, row_count));
}

std::unique_ptr<CVmUdpData> CVmObserver::frame(const uint8_t* bytes, int length,
                                               const sockaddr_in& destination,
                                               int row_count) const {
  if (length < 0) {
    return nullptr;
  }
  // The whole payload goes in as the head; the null body has length 0, so it is never read.
  return frame(bytes, length, nullptr, 0, destination, row_count);
}

std::unique_ptr<CVmUdpData> CVmObserver::frame(const uint8_t* head, int head_length,
                                               const uint8_t* body, int body_length,
                                               const sockaddr_in& destination,
                                               int row_count) const {
  if (head_length < 0 || body_length < 0) {
    return nullptr;
  }
  // A sending record has no receiving body: its bytes live in m_data only,
  // the header's room first, so nothing is moved to put the header there.
  auto record = CVmUdpData::sending_record();
  std::string& data = record->m_data;
  // Each length is widened before adding, so two large ints cannot overflow, and the appends below
  // need no reallocation.
  data.reserve(static_cast<size_t>(head_length) + static_cast<size_t>(body_length) +
               CVmUdpData::kHeaderSize);
  data.assign(CVmUdpData::kHeaderSize, '\0');
  if (head_length > 0)
    data.append(reinterpret_cast<const char*>(head), static_cast<size_t>(head_length));
  if (body_length > 0)
    data.append(reinterpret_cast<const char*>(body), static_cast<size_t>(body_length));
  record->set_address(destination);
  // Comes last: the call is given no bytes, so the payload must already sit behind the header's
  // room.
  record->frame_in_room(get_type(), row_count);
  return record;
}

int CVmObserver::send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) {
  CVmSubject* subject = m_subject.load();
  if (subject == nullptr) {
    // Frees the unsent records, so the caller finds the vector empty on failure too.
    records.clear();
    return -1;
  }
  return subject->send_batch(records);
}

CVmObserver::~CVmObserver() {
  std::lock_guard links(link_mutex());
  // The exchange clears the link as it reads it, so after an earlier detach() this finds null and
  // the subject is not called again.
  if (CVmSubject* subject = m_subject.exchange(nullptr)) {
    subject->detach_observer(this);
  }
}

std::mutex& CVmObserver::link_mutex() {
  static std::mutex* s_mutex = new std::mutex(); // observers may be destroyed at exit
  return *s_mutex;
}

int CVmObserver::attach(CVmSubject* subject) {
  std::lock_guard links(link_mutex());
  if (subject == nullptr || subject->attach(this) != 0) {
    return -1;
  }
  m_subject = subject;
  return 0;
}

int CVmObserver::detach(CVmSubject*) {
  std::lock_guard links(link_mutex());
  // The stored subject is used and the argument ignored; a repeated call finds null and still
  // returns 0.
  if (CVmSubject* subject = m_subject.exchange(nullptr)) {
    subject->detach_observer(this);
  }
  return 0;
}

int CVmObserver::on_udp_data(CVmUdpData& record) {
  const size_t length = record.payload_size();
  // A payload of exactly kMaxBody bytes passes. The bound also keeps the later cast to int
  // lossless.
  if (length > static_cast<size_t>(CVmUdpData::kMaxBody)) {
    return -1;
  }
  // The record's own bytes (or those it lends): nothing changes them during
  // the call, and a copy cost an allocation per datagram.
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_port = record.address().sin_port;
  source.sin_addr = record.address().sin_addr;
  // The result of on_recv is dropped: 0 from here means delivered, not that the service accepted
  // the data.
  on_recv(record.payload(), source, static_cast<int>(length), record.scrambled_flag());
  return 0;
}
