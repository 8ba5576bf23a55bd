/*
 * Checks the path of a datagram through the shared UDP bus: from a handler through a subject to
 * the observer of its type, and from an observer's send_to through the subject to the factory's
 * current handler. RecordingObserver and FakeHandler are the two ends and keep what reaches them,
 * so no socket is needed. Incoming records mostly go straight to CVmSubject::dispatch; one test
 * passes a framed datagram through on_received. The last tests destroy subjects and observers in
 * either order and on two threads.
 */
#include "kernel/netasio/CVmSubject.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandler.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

namespace {

// Keeps each delivery at the same index in three vectors. The payload is copied, because some
// tests look at it after the record it came from is gone.
class RecordingObserver : public CVmObserver {
public:
  explicit RecordingObserver(int type) : m_type(type) {}
  int get_type() const override { return m_type; }
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
              uint8_t scrambled) override {
    m_payloads.emplace_back(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
    m_sources.push_back(source);
    m_flags.push_back(scrambled);
    return 0;
  }
  std::vector<std::string> m_payloads;
  std::vector<sockaddr_in> m_sources;
  std::vector<uint8_t> m_flags;

private:
  int m_type;
};

// A handler that keeps what it is given.
class FakeHandler : public CVmUdpHandler {
public:
  int post_receive(CVmUdpData&) override { return 0; }
  int send(std::unique_ptr<CVmUdpData> record) override {
    m_sent.push_back(std::move(record));
    return 0;
  }
  int bind(sockaddr_in& address) override {
    address.sin_port = htons(40000);
    return 0;
  }
  int create_socket() override { return 0; }
  int stop() override {
    ++m_stops;
    return 0;
  }
  std::vector<std::unique_ptr<CVmUdpData>> m_sent;
  int m_stops = 0;
};

// Destroying the factory after each test keeps its handler, maker and selected kind out of the
// next one. m_subject is declared before the observers, so these are destroyed first and take
// themselves off a subject that still exists.
class UdpBus : public ::testing::Test {
protected:
  void TearDown() override { CVmUdpHandlerFactory::destroy_instance(); }

  // The maker returns the same object whatever kind is asked for. The fake then has three owners:
  // the returned pointer, the maker's capture and the factory's current handler.
  std::shared_ptr<FakeHandler> open_fake() {
    auto fake = std::make_shared<FakeHandler>();
    CVmUdpHandlerFactory::instance()->set_handler_maker([fake](int32_t) { return fake; });
    sockaddr_in address{};
    CVmUdpHandlerFactory::instance()->open(address);
    return fake;
  }

  // Sets payload and type field directly, so routing can be tested without framing a datagram
  // first.
  static std::unique_ptr<CVmUdpData> accepted(uint16_t type, const std::string& payload) {
    auto record = std::make_unique<CVmUdpData>(static_cast<int>(payload.size()));
    record->set_payload(reinterpret_cast<const uint8_t*>(payload.data()),
                        static_cast<int>(payload.size()));
    record->set_type_field(type);
    return record;
  }

  CVmSubject m_subject;
  RecordingObserver m_nat_detector{1024};
  RecordingObserver m_nat_sessions{2048};
  RecordingObserver m_reliable{4096};
};

TEST_F(UdpBus, RoutesByTypeBitsToTheLowestMatchingObserver) {
  ASSERT_EQ(m_nat_detector.attach(&m_subject), 0);
  ASSERT_EQ(m_nat_sessions.attach(&m_subject), 0);
  ASSERT_EQ(m_reliable.attach(&m_subject), 0);
  struct Case {
    uint16_t type;
    RecordingObserver* expected; // null: dropped
  };
  // 4096 + 1024 carries the bits of two registered types; the map is walked in ascending order and
  // the walk stops at the first match, so 1024 gets it and 4096 gets nothing. 0 and 8192 carry
  // none of the three bits.
  const Case cases[] = {
      {1024, &m_nat_detector},
      {2048, &m_nat_sessions},
      {4096, &m_reliable},
      {4096 + 1024, &m_nat_detector},
      {0, nullptr},
      {8192, nullptr},
  };
  for (const Case& c : cases) {
    for (auto* o : {&m_nat_detector, &m_nat_sessions, &m_reliable})
      o->m_payloads.clear();
    auto record = accepted(c.type, "hello");
    EXPECT_EQ(m_subject.dispatch(*record), 0);
    for (auto* o : {&m_nat_detector, &m_nat_sessions, &m_reliable}) {
      EXPECT_EQ(o->m_payloads.size(), o == c.expected ? 1u : 0u) << "type " << c.type;
    }
  }
}

TEST_F(UdpBus, AttachDetachAndPayloadLimit) {
  RecordingObserver second_sessions{2048};
  ASSERT_EQ(m_nat_sessions.attach(&m_subject), 0);
  EXPECT_EQ(second_sessions.attach(&m_subject), -1);
  // A refused observer must not keep a subject pointer, or it could send through a bus it is not
  // part of.
  EXPECT_EQ(second_sessions.subject(), nullptr);

  auto exact = accepted(2048, std::string(1450, 'a'));
  exact->set_address(sockaddr_in{AF_INET, htons(7001), {htonl(0x7F000001)}, {}});
  m_subject.dispatch(*exact);
  ASSERT_EQ(m_nat_sessions.m_payloads.size(), 1u);
  EXPECT_EQ(m_nat_sessions.m_payloads[0].size(), 1450u);
  EXPECT_EQ(m_nat_sessions.m_sources[0].sin_port, htons(7001));
  EXPECT_EQ(m_nat_sessions.m_sources[0].sin_addr.s_addr, htonl(0x7F000001));
  // Called on the observer itself, since dispatch returns 0 whatever the observer answers. 1450
  // bytes are still delivered; 1451 are refused and nothing is recorded.
  EXPECT_EQ(m_nat_sessions.on_udp_data(*accepted(2048, std::string(1451, 'a'))), -1);
  EXPECT_EQ(m_nat_sessions.m_payloads.size(), 1u);

  EXPECT_EQ(m_nat_sessions.detach(nullptr), 0);
  EXPECT_EQ(m_nat_sessions.subject(), nullptr);
  EXPECT_EQ(second_sessions.attach(&m_subject), 0);
  EXPECT_EQ(m_subject.detach(2048), &second_sessions);
  EXPECT_EQ(m_subject.detach(2048), nullptr);
}

TEST_F(UdpBus, SendingWithoutHandlerFailsAndWithOneFramesTheDatagram) {
  ASSERT_EQ(m_nat_sessions.attach(&m_subject), 0);
  const sockaddr_in to{AF_INET, htons(9000), {htonl(0x7F000001)}, {}};
  const uint8_t payload[] = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(m_nat_sessions.send_to(payload, 4, to, 0), -1);
  RecordingObserver unattached{2048};
  EXPECT_EQ(unattached.send_to(payload, 4, to, 0), -1);

  auto fake = open_fake();
  EXPECT_EQ(m_nat_sessions.send_to(payload, 4, to, 0), 0);
  ASSERT_EQ(fake->m_sent.size(), 1u);
  const CVmUdpData& sent = *fake->m_sent[0];
  EXPECT_EQ(sent.address().sin_port, htons(9000));
  // 16 bytes of header and 4 of payload. 2048 is 0x0800, so its low byte 0x00 is at offset 8 and
  // its high byte 0x08 at offset 9.
  ASSERT_EQ(sent.m_data.size(), 20u);
  EXPECT_EQ(sent.m_data.substr(16), "ping");
  EXPECT_EQ(static_cast<uint8_t>(sent.m_data[9]), 0x08); // type 2048, little-endian
  EXPECT_TRUE(udp_header_check_ok(reinterpret_cast<const uint8_t*>(sent.m_data.data())));
}

TEST_F(UdpBus, FactoryKeepsOneHandlerAndIgnoresUnknownKinds) {
  CVmUdpHandlerFactory* factory = CVmUdpHandlerFactory::instance();
  EXPECT_EQ(factory->handler_type(), 2); // until the kernel's start selects 1
  factory->set_handler_type(1);
  factory->set_handler_type(3);
  EXPECT_EQ(factory->handler_type(), 1);

  auto first = open_fake();
  sockaddr_in address{};
  auto second = std::make_shared<FakeHandler>();
  factory->set_handler_maker([second](int32_t) { return second; });
  factory->open(address);
  EXPECT_EQ(address.sin_port, htons(40000));
  EXPECT_EQ(factory->current_handler(), second);
  // All three owners must let go: the new maker replaced the capture, open replaced the current
  // handler, and reset drops the last pointer.
  std::weak_ptr<FakeHandler> first_weak = first;
  first.reset();
  EXPECT_TRUE(first_weak.expired());

  factory->remove_handler();
  EXPECT_EQ(second->m_stops, 1);
  EXPECT_EQ(factory->current_handler(), nullptr);
  EXPECT_EQ(factory->send(std::make_unique<CVmUdpData>(0)), -1);
}

TEST_F(UdpBus, HandlerOffersEachDatagramToEverySubjectInOrder) {
  CVmSubject other;
  RecordingObserver other_sessions{2048};
  ASSERT_EQ(m_nat_sessions.attach(&m_subject), 0);
  ASSERT_EQ(other_sessions.attach(&other), 0);
  FakeHandler handler;
  handler.add_subject(&m_subject);
  handler.add_subject(&other);

  CVmUdpData outgoing(3);
  outgoing.set_payload(reinterpret_cast<const uint8_t*>("abc"), 3);
  outgoing.frame_for_sending(2048, 0);
  // The buffer has full size, and m_length tells how many of its bytes the datagram fills: here 16
  // of header and 3 of payload, 19.
  CVmUdpData record(CVmUdpData::kMaxBody);
  std::copy(outgoing.m_data.begin(), outgoing.m_data.end(), record.body().begin());
  record.m_length = static_cast<uint32_t>(outgoing.m_data.size());
  EXPECT_EQ(handler.on_received(&record), 0);
  EXPECT_EQ(m_nat_sessions.m_payloads, std::vector<std::string>{"abc"});
  EXPECT_EQ(other_sessions.m_payloads, std::vector<std::string>{"abc"});
  EXPECT_EQ(handler.on_received(nullptr), -1);

  EXPECT_EQ(handler.take_subject(), &m_subject);
  EXPECT_EQ(handler.take_subject(), &other);
  EXPECT_EQ(handler.take_subject(), nullptr);
}

TEST_F(UdpBus, EitherSideMayBeDestroyedFirst) {
  {
    auto observer = std::make_unique<RecordingObserver>(2048);
    ASSERT_EQ(observer->attach(&m_subject), 0);
    observer.reset();
    EXPECT_EQ(m_subject.observer_count(), 0u);
    EXPECT_EQ(m_subject.dispatch(*accepted(2048, "late")), 0); // reaches no freed observer
  }
  {
    auto subject = std::make_unique<CVmSubject>();
    ASSERT_EQ(m_nat_sessions.attach(subject.get()), 0);
    subject.reset();
    EXPECT_EQ(m_nat_sessions.subject(), nullptr);
    const sockaddr_in to{AF_INET, htons(9000), {htonl(0x7F000001)}, {}};
    const uint8_t payload[] = {'x'};
    EXPECT_EQ(m_nat_sessions.send_to(payload, 1, to, 0), -1);
    EXPECT_EQ(m_nat_sessions.detach(nullptr), 0);
  }
  {
    // An observer whose entry was taken over by another of its type leaves
    // the newcomer attached when it goes.
    auto displaced = std::make_unique<RecordingObserver>(4096);
    ASSERT_EQ(displaced->attach(&m_subject), 0);
    // Detaching by type does not tell the observer, so displaced still points to the subject and
    // its destructor asks to be removed. detach_observer searches by pointer, not by type, and so
    // leaves m_reliable's entry alone.
    EXPECT_EQ(m_subject.detach(4096), displaced.get());
    ASSERT_EQ(m_reliable.attach(&m_subject), 0);
    displaced.reset();
    m_subject.dispatch(*accepted(4096, "kept"));
    EXPECT_EQ(m_reliable.m_payloads, std::vector<std::string>{"kept"});
  }
}

TEST_F(UdpBus, SubjectAndObserverDestroyedOnTwoThreadsAtOnce) {
  // Run under the address sanitizer this shows any access to the freed side.
  for (int round = 0; round < 200; ++round) {
    auto subject = std::make_unique<CVmSubject>();
    auto observer = std::make_unique<RecordingObserver>(1024);
    ASSERT_EQ(observer->attach(subject.get()), 0);
    // Whichever side goes first unlinks the other: the subject clears the observer's pointer, the
    // observer erases its map entry. The join must come before the round ends, because the thread
    // refers to the local observer.
    std::thread other([&] { observer.reset(); });
    subject.reset();
    other.join();
  }
}

} // namespace
