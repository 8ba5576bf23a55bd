#include "kernel/udpt/CCongestionWindow.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/VmClock.h"
#include "kernel/udpt/CVpUdptStatics.h"
#include "kernel/udpt/minireq_info.h"

namespace {

std::unique_ptr<CVpPacket> request(uint32_t seq, uint32_t piece, uint32_t midx,
                                   uint32_t length = 16384) {
  minireq_info r;
  r.piece = piece;
  r.length = length;
  r.midx = midx;
  r.set_check();
  uint8_t data[minireq_info::kSize];
  r.write(data);
  auto p = std::make_unique<CVpPacket>(5, 1, 1, seq);
  p->set_payload(data, minireq_info::kSize);
  return p;
}

class Window : public ::testing::Test {
protected:
  Window()
      : m_scoped(m_clock), m_window(
                               [this](CVpPacket& p) {
                                 m_sent.push_back(p.m_sequence);
                                 return 0;
                               },
                               &m_meter) {}
  std::vector<uint32_t> front_sequences() const {
    std::vector<uint32_t> out;
    // The number kept beside each request is the one it carries.
    for (const auto& e : m_window.list()) {
      EXPECT_EQ(e.sequence, e.packet->m_sequence);
      out.push_back(e.sequence);
    }
    return out;
  }
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped;
  CVpUdptStatics m_meter;
  std::vector<uint32_t> m_sent;
  CCongestionWindow m_window;
};

TEST_F(Window, TimeOutBoundFollowsRoundTrip) {
  const std::pair<int32_t, int64_t> cases[] = {{0, 600}, {350, 700}, {500, 800}, {2000, 800}};
  for (const auto& [rtt, bound] : cases)
    EXPECT_EQ(CCongestionWindow::timeout_for(rtt), bound) << rtt;
}

TEST_F(Window, AgingRepeatsTheOverTakenFirstRequestEverySecondDetection) {
  for (uint32_t s = 0; s < 13; ++s)
    m_window.add(request(s, 1, s), false);
  // Answers up to first + 6 (half of 13 is 6) never age the first request.
  for (uint32_t s = 1; s <= 6; ++s)
    EXPECT_TRUE(m_window.acknowledge(s));
  EXPECT_TRUE(m_sent.empty());
  // +7 repeats it at once (age 1) and moves it to the back.
  EXPECT_TRUE(m_window.acknowledge(7));
  EXPECT_EQ(m_sent, std::vector<uint32_t>{0});
  EXPECT_EQ(m_window.list().back().packet->m_sequence, 0u);
  EXPECT_EQ(m_window.list().back().sequence, 0u);
  EXPECT_EQ(m_window.list().back().packet->m_age, 1);
  EXPECT_EQ(m_meter.aging_resends(), 1u);
  // An answer below the first request's number never ages it.
  EXPECT_FALSE(m_window.acknowledge(0xFFFFFFF0u));
  EXPECT_EQ(m_sent.size(), 1u);
}

TEST_F(Window, TimeOutRepeatsOnlyTheFirstSubPieceAndTheSecondPassTheRest) {
  for (uint32_t s = 0; s < 3; ++s)
    m_window.add(request(s, 1, s), false);
  for (uint32_t s = 3; s < 5; ++s)
    m_window.add(request(s, 2, s - 3), false);
  m_clock.advance(601);
  m_window.timeout_pass(0);
  EXPECT_EQ(m_sent, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(m_window.timeout_resends(), 3u);
  m_clock.advance(400);
  m_window.one_second_pass();
  EXPECT_EQ(m_sent, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  // Clear with another length removes nothing; with the right one, piece 1.
  m_window.clear(1, 0, 100);
  EXPECT_EQ(m_window.size(), 5u);
  m_window.clear(1, 0, 16384);
  EXPECT_EQ(front_sequences(), (std::vector<uint32_t>{3, 4}));
}

// The one-second pass repeats exactly the requests last sent more than a
// second ago, however the list came to hold them: added at different times,
// repeated by aging, emptied and filled again, on the 32-bit clock.
TEST_F(Window, OneSecondPassRepeatsEachRequestASecondAfterItsLastSend) {
  struct Step {
    int64_t advance;
    std::vector<uint32_t> repeated;
  };
  m_window.add(request(0, 1, 0), false); // t = 0
  m_clock.advance(600);
  m_window.add(request(1, 1, 1), false); // t = 600
  m_window.add(request(2, 1, 2), false);
  const Step steps[] = {{401, {0}}, {500, {}}, {100, {1, 2}}, {400, {}}, {1, {0}}};
  for (const Step& s : steps) {
    m_sent.clear();
    m_clock.advance(s.advance);
    m_window.one_second_pass();
    EXPECT_EQ(m_sent, s.repeated) << s.advance;
  }
  // Emptied, then a request added later is repeated a second after its add.
  for (uint32_t seq = 0; seq < 3; ++seq)
    EXPECT_TRUE(m_window.acknowledge(seq));
  m_clock.advance(5000);
  m_window.add(request(3, 2, 0), false);
  m_sent.clear();
  m_clock.advance(1000);
  m_window.one_second_pass();
  EXPECT_TRUE(m_sent.empty());
  m_clock.advance(1);
  m_window.one_second_pass();
  EXPECT_EQ(m_sent, std::vector<uint32_t>{3});
}

} // namespace
