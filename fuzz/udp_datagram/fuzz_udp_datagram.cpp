// Feeds one received datagram through the handler's split, verify and
// routing steps. Whatever reaches an observer must fit the receiving body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandler.h"

namespace {

class CheckingObserver : public CVmObserver {
public:
  explicit CheckingObserver(int type) : m_type(type) {}
  int get_type() const override { return m_type; }
  int on_recv(const uint8_t* payload, const sockaddr_in&, int length, uint8_t) override {
    if (length < 0 || length > CVmUdpData::kMaxBody) std::abort();
    // Reading each byte through a volatile sink keeps the compiler from dropping the loop, so
    // AddressSanitizer can catch a length that runs past the payload's memory.
    volatile uint8_t sink = 0;
    for (int k = 0; k < length; ++k) sink = static_cast<uint8_t>(sink ^ payload[k]);
    return 0;
  }

private:
  int m_type;
};

// Stubs out the socket operations, so on_received is driven directly with no network traffic.
class NullHandler : public CVmUdpHandler {
public:
  int post_receive(CVmUdpData&) override { return 0; }
  int send(std::unique_ptr<CVmUdpData>) override { return 0; }
  int bind(sockaddr_in&) override { return 0; }
  int create_socket() override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CVmSubject subject;
  static CheckingObserver detector{1024}, sessions{2048}, reliable{4096};
  static NullHandler handler;
  // The static initializer runs on the first input only; attaching on each call would register the
  // same observers again and again.
  static const bool ready = [] {
    detector.attach(&subject);
    sessions.attach(&subject);
    reliable.attach(&subject);
    handler.add_subject(&subject);
    return true;
  }();
  (void)ready;
  CVmUdpData record(CVmUdpData::kMaxBody);
  // The copy is cut to the body's size, but m_length below keeps the full input size, so the
  // handler meets a length larger than its buffer. An empty input copies nothing and passes length
  // 0.
  const size_t n = size < record.body().size() ? size : record.body().size();
  for (size_t k = 0; k < n; ++k) record.body()[k] = data[k];
  record.m_length = static_cast<uint32_t>(size); // oversized inputs must be refused
  handler.on_received(&record);
  return 0;
}
