/*
 * Turns running event counters into rates by comparing each with its value at the previous sample.
 * Upload, download and connect figures are sampled separately, each with its own saved values, so
 * one call does not disturb the others.
 */
#include "kernel/udpt/CVpUdptStatics.h"

#include "foundation/VmClock.h"

namespace {

// Needs a positive elapsed time; both callers check for it before dividing.
int32_t per_second(uint32_t bytes, int64_t elapsed_ms) {
  const float seconds = static_cast<float>(elapsed_ms) / 1000.0f;
  return static_cast<int32_t>(static_cast<float>(bytes) / seconds);
}

} // namespace

CVpUdptStatics::CVpUdptStatics() : m_upload_time(now_ms()), m_download_time(now_ms()) {}

void CVpUdptStatics::sample_upload() {
  const int64_t now = now_ms();
  const int64_t elapsed = now - m_upload_time;
  // Read once, because counting may go on meanwhile: a second read for m_sent_last could swallow
  // events missing from d. The unsigned difference stays right when the counter wraps.
  const uint32_t sent = m_sent;
  const uint32_t d = sent - m_sent_last;
  if (elapsed > 0 && d != 0) {
    const uint32_t retransmitted = m_retransmitted;
    const uint32_t r = retransmitted - m_retransmitted_last;
    m_sent_last = sent;
    m_retransmitted_last = retransmitted;
    // In thousandths: 5 resends among 200 sent give 25. Over 2000 ms the valid rate is then 195 *
    // 1400 / 2 = 136500 bytes per second.
    m_retransmit_rate = static_cast<int32_t>(1000u * r / d);
    m_valid_upload = per_second((d - r) * kMinipieceBytes, elapsed);
    if (m_valid_upload > m_peak_valid_upload) m_peak_valid_upload = m_valid_upload;
    m_upload = per_second(d * kMinipieceBytes, elapsed);
    m_upload_time = now;
    m_valid_upload_sum += m_valid_upload;
    m_retransmit_rate_sum += m_retransmit_rate;
    ++m_upload_samples;
    // Each sample weighs the same, however long it lasted.
    m_avg_valid_upload = static_cast<int32_t>(m_valid_upload_sum / m_upload_samples);
    m_avg_retransmit_rate = static_cast<int32_t>(m_retransmit_rate_sum / m_upload_samples);
  } else if (d == 0) {
    // A quiet sample: the sums and the sample time stay, so the next sample
    // spans the whole quiet time.
    m_retransmit_rate = 0;
    m_valid_upload = 0;
    m_upload = 0;
    m_avg_valid_upload = 0;
    m_avg_retransmit_rate = 0;
  }
}

void CVpUdptStatics::sample_download() {
  const int64_t now = now_ms();
  const int64_t elapsed = now - m_download_time;
  if (elapsed <= 0) return;
  const uint32_t received = m_received;
  m_download = per_second((received - m_received_last) * kMinipieceBytes, elapsed);
  m_received_last = received;
  m_download_time = now;
}

void CVpUdptStatics::sample_deltas() {
  const uint32_t connects = m_connects;
  m_init_connect_rate = static_cast<int32_t>(connects - m_connects_last);
  m_connects_last = connects;
  const uint32_t succs = m_connect_succs;
  m_succ_connect_rate = static_cast<int32_t>(succs - m_connect_succs_last);
  m_connect_succs_last = succs;
}
