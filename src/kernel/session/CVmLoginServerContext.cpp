#include "kernel/session/CVmLoginServerContext.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/VmKernelFlags.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"

namespace {

constexpr int kRecordLimit = 255; // records are built in a 256-byte buffer

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}

lsv_context_hooks& login_server_context_installed() {
  static lsv_context_hooks hooks;
  return hooks;
}

// The address as a number whose lowest byte is the first octet.
uint32_t login_server_context_first_octet_low(uint32_t network_order) {
  uint8_t b[4];
  std::memcpy(b, &network_order, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

// The all-time totals the last traffic report took, for the whole process
// (every login-server context reports from where the previous one stopped).
std::atomic<uint64_t> g_last_upload{0};
std::atomic<uint64_t> g_last_download{0};

// KiB between the previous all-time total and the meter's; the sub-KiB rest
// is not carried over: the next call starts from the meter read again.
uint32_t kib_since(std::atomic<uint64_t>& last, uint64_t (CVpGlobalInfo::*total)(int32_t)) {
  const uint64_t now = (global_info().*total)(0);
  const uint64_t before = last.load();
  // The meter starts again from 0 when the kernel restarts inside the
  // process while the last count is kept: unsigned, the difference would
  // wrap and the flux report would tell the login server of some 4 billion
  // KiB that never moved. A meter below the last count reports 0.
  const uint64_t delta = now >= before ? now - before : 0;
  last.store((global_info().*total)(0));
  return static_cast<uint32_t>(static_cast<double>(delta) / 1024.0);
}

} // namespace

void lsv_install_context_hooks(lsv_context_hooks hooks) {
  std::lock_guard<std::mutex> lock(hooks_mutex());
  login_server_context_installed() = std::move(hooks);
}

lsv_context_hooks lsv_installed_context_hooks() {
  std::lock_guard<std::mutex> lock(hooks_mutex());
  return login_server_context_installed();
}

CVmLoginServerContext::CVmLoginServerContext() : CVmLoginServerContext(lsv_installed_context_hooks()) {}

CVmLoginServerContext::CVmLoginServerContext(lsv_context_hooks hooks) : m_hooks(std::move(hooks)) {}

bool CVmLoginServerContext::active_mode() const {
  return m_hooks.active_mode ? m_hooks.active_mode() : is_active_mode();
}

void CVmLoginServerContext::send_record(const std::string& record) const {
  if (!m_hooks.report) return;
  const std::string bounded = record.substr(0, kRecordLimit);
  m_hooks.report(bounded.c_str());
}

int CVmLoginServerContext::get_local_address(sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  if (m_hooks.nat_local_address) out = m_hooks.nat_local_address();
  return 0;
}

const uint8_t* CVmLoginServerContext::get_peer_id() {
  const VM::peer id = global_info().local_peer_id();
  std::memcpy(m_peer_id.data(), id.data(), m_peer_id.size());
  return m_peer_id.data();
}

const uint8_t* CVmLoginServerContext::get_mode_flag() {
  const bool active = active_mode();
  m_mode_flag = active ? 0 : 1;
  m_remembered_mode = active;
  return &m_mode_flag;
}

bool CVmLoginServerContext::mode_changed() {
  const bool active = active_mode();
  if (active == m_remembered_mode) return false;
  m_remembered_mode = active;
  return true;
}

uint32_t CVmLoginServerContext::pack_version(const std::string& version) { return ip_from_string(version); }

uint32_t CVmLoginServerContext::get_kernel_version() { return pack_version(kernel_version()); }

uint32_t CVmLoginServerContext::get_global_param_2() { return htonl(global_info().globe_param_2()); }

const uint8_t* CVmLoginServerContext::get_mac_address() {
  m_mac = global_info().mac_address();
  return m_mac.data();
}

const uint8_t* CVmLoginServerContext::get_nat_type() {
  m_nat_type = static_cast<uint8_t>((m_hooks.nat_type ? m_hooks.nat_type() : 0) & 0xFF);
  return &m_nat_type;
}

uint32_t CVmLoginServerContext::take_upload_kib() {
  return kib_since(g_last_upload, &CVpGlobalInfo::take_upload_total);
}

uint32_t CVmLoginServerContext::take_download_kib() {
  return kib_since(g_last_download, &CVpGlobalInfo::take_download_total);
}

int CVmLoginServerContext::take_location_flux(std::map<uint16_t, uint32_t>& flux) {
  flux.clear();
  global_info().take_location_flux(flux, kLocationLimit);
  return 0;
}

int CVmLoginServerContext::clear_location_flux(std::map<uint16_t, uint32_t>& flux) {
  flux.clear();
  return 0;
}

void CVmLoginServerContext::report_login_cmd(uint32_t command, uint32_t argument) {
  send_record(VM::format("dt=login_cmd&cmd=%1%&sip=%2%", static_cast<int32_t>(command),
                         static_cast<int32_t>(argument)));
}

void CVmLoginServerContext::on_server_command(uint32_t command, uint32_t /*message_id*/, uint32_t argument,
                                              const uint8_t* /*text*/, int /*text_length*/) {
  report_login_cmd(command, argument);
  if (m_hooks.post_server_command) m_hooks.post_server_command(command, argument);
}

void CVmLoginServerContext::set_nat_extra(uint32_t value) {
  if (m_hooks.set_nat_extra) m_hooks.set_nat_extra(value);
}

int CVmLoginServerContext::set_network_status(int32_t status) {
  if (m_hooks.set_network_status) m_hooks.set_network_status(status);
  return 0;
}

int CVmLoginServerContext::report_login(int32_t spent_ms, int32_t login_type, uint32_t server_address,
                                        uint32_t rounds, int32_t reason) {
  send_record(VM::format("dt=login&tu=%1%&lm=%2%&sip=%3%&ln=%4%&re=%5%", spent_ms, login_type,
                         login_server_context_first_octet_low(server_address), rounds, reason));
  return 0;
}
