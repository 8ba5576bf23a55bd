/*
 * Holds the state and time tests common to every connection layer; age is measured from
 * construction, and posted receive buffers are handed out oldest first.
 */
#include "kernel/udpt/CVpUdpt.h"

#include "plugin/Dump/VmConfig.h"

namespace {

constexpr int kNewSynMs = 2000;

// The setting is read on the first call and kept, so a later change to it has no effect.
int64_t time_out_ms() {
  static const int value = config_get_int(config_item::kUdptTimeOut);
  return value;
}

} // namespace

CVpUdpt::CVpUdpt(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state)
    : m_set(set), m_start_time(now_ms()), m_address(address), m_port(port), m_state(state) {}

CVpUdpt::~CVpUdpt() = default;

bool CVpUdpt::is_new_syn() const { return now_ms() - m_start_time >= kNewSynMs; }

bool CVpUdpt::is_idle() const { return now_ms() - m_start_time > time_out_ms(); }

std::unique_ptr<CVpPerIOPkt> CVpUdpt::take_receive_buffer() {
  if (m_recv_buffers.empty()) return nullptr;
  auto unit = std::move(m_recv_buffers.front());
  m_recv_buffers.pop_front();
  return unit;
}
