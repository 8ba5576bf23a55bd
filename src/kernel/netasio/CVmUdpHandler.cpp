/*
 * Takes received datagrams through header split, parse and dispatch to the registered subjects,
 * and sends queued records one by one. A datagram that fails the split or the parse goes no
 * further. The subject list is shared by registration and routing under one lock, which stays held
 * while subjects run.
 */
#include "kernel/netasio/CVmUdpHandler.h"

#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"

int CVmUdpHandler::send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) {
  for (auto& record : records) {
    send(std::move(record));
  }
  // The moves leave null pointers behind; clearing hands the caller an empty vector.
  records.clear();
  return 0;
}

int CVmUdpHandler::add_subject(CVmSubject* subject) {
  std::lock_guard lock(m_subjects_mutex);
  m_subjects.push_back(subject);
  return 0;
}

CVmSubject* CVmUdpHandler::take_subject() {
  std::lock_guard lock(m_subjects_mutex);
  if (m_subjects.empty()) {
    return nullptr;
  }
  CVmSubject* first = m_subjects.front();
  m_subjects.erase(m_subjects.begin());
  return first;
}

int CVmUdpHandler::on_received(CVmUdpData* record) {
  if (record == nullptr) {
    return -1;
  }
  // A dropped datagram still ends the read, so batch_done runs either way.
  if (record->split_received() && record->parse() == 0) {
    dispatch(*record);
  }
  batch_done();
  return 0;
}

int CVmUdpHandler::on_received(uint8_t* bytes, size_t length, const sockaddr_in& source,
                               CVmUdpData& record) {
  if (!record.split_received(bytes, length)) {
    return 0;
  }
  // Set before dispatch so that subjects see the sender.
  record.set_address(source);
  if (record.parse() != 0) {
    return 0;
  }
  dispatch(record);
  return 0;
}

void CVmUdpHandler::batch_done() {
  std::lock_guard lock(m_subjects_mutex);
  for (CVmSubject* subject : m_subjects) {
    if (subject != nullptr) {
      subject->batch_done();
    }
  }
}

void CVmUdpHandler::dispatch(CVmUdpData& record) {
  std::lock_guard lock(m_subjects_mutex);
  for (CVmSubject* subject : m_subjects) {
    if (subject != nullptr) {
      subject->dispatch(record);
    }
  }
}
