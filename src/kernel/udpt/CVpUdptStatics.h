#pragma once
// Counters of the reliable-UDP transport and the rates sampled from them.
// Every connection keeps one; the connection set keeps one more (the global
// meter) into which connections add the same events. Data is counted in
// minipieces, each taken as 1400 bytes. Counting is atomic; sampling and
// reading happen on the connection set's thread.

#include <atomic>
#include <cstdint>

class CVpUdptStatics {
public:
  static constexpr int32_t kMinipieceBytes = 1400;

  CVpUdptStatics();
  virtual ~CVpUdptStatics() = default;
  CVpUdptStatics(const CVpUdptStatics&) = delete;
  CVpUdptStatics& operator=(const CVpUdptStatics&) = delete;

  // Counting: each adds n and answers the new value.
  uint32_t add_sent(uint32_t n = 1) { return m_sent += n; }
  uint32_t add_retransmit(uint32_t n = 1) { return m_retransmitted += n; }
  uint32_t add_received(uint32_t n = 1) { return m_received += n; }
  uint32_t add_connect(uint32_t n = 1) { return m_connects += n; }
  uint32_t add_connect_succ(uint32_t n = 1) { return m_connect_succs += n; }
  uint32_t add_passive(uint32_t n = 1) { return m_passive += n; }
  uint32_t add_req_sent(uint32_t n = 1) { return m_req_sent += n; }
  uint32_t add_immediate_send(uint32_t n = 1) { return m_immediate += n; }
  uint32_t add_aging_resend(uint32_t n = 1) { return m_aging += n; }
  uint32_t add_timeout_resend(uint32_t n = 1) { return m_timeout += n; }

  // Upload rates over the time since the last sample with traffic.
  void sample_upload();
  void sample_download();
  // Connect attempts and successes since the previous call.
  void sample_deltas();

  int32_t get_upload() const { return m_upload; }
  int32_t get_valid_upload() const { return m_valid_upload; }
  int32_t get_retransmit_rate() const { return m_retransmit_rate; }
  int32_t get_download() const { return m_download; }
  int32_t get_avg_retransmit_rate() const { return m_avg_retransmit_rate; }
  int32_t get_avg_valid_upload() const { return m_avg_valid_upload; }
  int32_t get_peak_valid_upload() const { return m_peak_valid_upload; }
  int32_t get_init_connect_rate() const { return m_init_connect_rate; }
  int32_t get_succ_connect_rate() const { return m_succ_connect_rate; }

  uint32_t sent() const { return m_sent; }
  uint32_t retransmitted() const { return m_retransmitted; }
  uint32_t received() const { return m_received; }
  uint32_t connects() const { return m_connects; }
  uint32_t connect_succs() const { return m_connect_succs; }
  uint32_t passive() const { return m_passive; }
  uint32_t req_sent() const { return m_req_sent; }
  uint32_t immediate_sends() const { return m_immediate; }
  uint32_t aging_resends() const { return m_aging; }
  uint32_t timeout_resends() const { return m_timeout; }

private:
  std::atomic<uint32_t> m_sent{0};
  uint32_t m_sent_last = 0;
  std::atomic<uint32_t> m_retransmitted{0};
  uint32_t m_retransmitted_last = 0;
  std::atomic<uint32_t> m_received{0};
  uint32_t m_received_last = 0;
  int32_t m_retransmit_rate = 0;
  int32_t m_upload = 0;
  int32_t m_valid_upload = 0;
  int32_t m_download = 0;
  int32_t m_avg_retransmit_rate = 0;
  int32_t m_avg_valid_upload = 0;
  // Wide: a 32-bit sum of per-sample rates overflows within hours of steady
  // upload, and the averages would turn negative.
  int64_t m_retransmit_rate_sum = 0;
  int64_t m_valid_upload_sum = 0;
  int32_t m_upload_samples = 0;
  int32_t m_peak_valid_upload = 0;
  std::atomic<uint32_t> m_connects{0};
  uint32_t m_connects_last = 0;
  int32_t m_init_connect_rate = 0;
  std::atomic<uint32_t> m_connect_succs{0};
  uint32_t m_connect_succs_last = 0;
  int32_t m_succ_connect_rate = 0;
  std::atomic<uint32_t> m_passive{0};
  std::atomic<uint32_t> m_req_sent{0};
  std::atomic<uint32_t> m_immediate{0};
  std::atomic<uint32_t> m_aging{0};
  std::atomic<uint32_t> m_timeout{0};
  int64_t m_upload_time;
  int64_t m_download_time;
};
