/*
 * Checks the traffic meter on a manual clock: packets are counted in, time is moved on, a sample
 * is taken and the rates are read back. The expected figures follow from 1400 bytes a packet and a
 * retransmit rate in thousandths, so 50 packets in 5 s, 5 of them resent, give 14000 bytes/s,
 * 12600 of it valid, and a rate of 100.
 */
#include "kernel/udpt/CVpUdptStatics.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"

namespace {

class Statics : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  // Declared after m_clock, so it is built on a finished clock and destroyed before it.
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(Statics, UploadSamplesRatesAveragesAndQuietSamples) {
  CVpUdptStatics s;
  // The first sample of a new record reports 0 everywhere; the next one
  // with traffic spans the quiet time as well.
  m_clock.advance(5000);
  s.sample_upload();
  s.sample_download();
  EXPECT_EQ(s.get_upload(), 0);
  EXPECT_EQ(s.get_download(), 0);
  EXPECT_EQ(s.get_avg_valid_upload(), 0);

  struct Step {
    uint32_t sent, retransmitted;
    int64_t advance;
    int32_t retransmit_rate, upload, valid_upload, avg_valid, avg_rate, peak;
  };
  // The averages are means over the samples with traffic: the last row gives (12600 + 12600 +
  // 14000) / 3 = 13066 and (100 + 100 + 0) / 3 = 66. The quiet row reads 0 but does not enter
  // them.
  const Step steps[] = {
      {50, 5, 0, 100, 14000, 12600, 12600, 100, 12600},
      {50, 5, 5000, 100, 14000, 12600, 12600, 100, 12600},
      {0, 0, 5000, 0, 0, 0, 0, 0, 12600},
      {100, 0, 5000, 0, 14000, 14000, 13066, 66, 14000}, // over 10 s
  };
  s.add_sent(50);
  s.add_retransmit(5);
  m_clock.advance(5000); // 10 s since the record was made
  s.sample_upload();
  EXPECT_EQ(s.get_retransmit_rate(), 100);
  EXPECT_EQ(s.get_upload(), 7000);
  EXPECT_EQ(s.get_valid_upload(), 6300);

  CVpUdptStatics t;
  for (const Step& step : steps) {
    for (uint32_t k = 0; k < step.sent; ++k) t.add_sent();
    for (uint32_t k = 0; k < step.retransmitted; ++k) t.add_retransmit();
    m_clock.advance(step.advance == 0 ? 5000 : step.advance);
    t.sample_upload();
    EXPECT_EQ(t.get_retransmit_rate(), step.retransmit_rate);
    EXPECT_EQ(t.get_upload(), step.upload);
    EXPECT_EQ(t.get_valid_upload(), step.valid_upload);
    EXPECT_EQ(t.get_avg_valid_upload(), step.avg_valid);
    EXPECT_EQ(t.get_avg_retransmit_rate(), step.avg_rate);
    EXPECT_EQ(t.get_peak_valid_upload(), step.peak);
  }
}

TEST_F(Statics, DownloadAndConnectDeltas) {
  CVpUdptStatics s;
  s.add_received(25);
  m_clock.advance(2500);
  s.sample_download();
  EXPECT_EQ(s.get_download(), 14000);
  m_clock.advance(5000);
  s.sample_download();
  EXPECT_EQ(s.get_download(), 0);

  s.add_connect(3);
  s.add_connect_succ(1);
  // The two connect figures are plain counts since the previous sample_deltas(), not divided by
  // time.
  s.sample_deltas();
  EXPECT_EQ(s.get_init_connect_rate(), 3);
  EXPECT_EQ(s.get_succ_connect_rate(), 1);
  s.add_connect(2);
  s.sample_deltas();
  EXPECT_EQ(s.get_init_connect_rate(), 2);
  EXPECT_EQ(s.get_succ_connect_rate(), 0);
}

TEST_F(Statics, AveragesStayRightOverALongSteadyUpload) {
  // A day of 5-second samples at about 10 MB/s: the sums outgrow 32 bits.
  CVpUdptStatics s;
  for (int k = 0; k < 17280; ++k) {
    // 36000 x 1400 / 5 = 10080000 bytes/s; a sum of such samples passes INT32_MAX at the 214th.
    s.add_sent(36000);
    m_clock.advance(5000);
    s.sample_upload();
  }
  EXPECT_EQ(s.get_valid_upload(), 10080000);
  EXPECT_EQ(s.get_avg_valid_upload(), 10080000);
}

} // namespace
