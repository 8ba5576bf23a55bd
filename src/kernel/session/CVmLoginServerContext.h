#pragma once
// The login-server session's view of the kernel (ivm_lsv_context). Values
// owned by the kernel core (peer id, MAC, versions, global parameter 2,
// meters, location flux) are read directly; what lives in modules above the
// session (NAT detection, network status, the message pump, the statistics
// reporter) is reached through hooks that the kernel's start sequence
// installs (lsv_install_context_hooks). A hook not installed does nothing
// and reads as zero.
//
// Owned by the login-server visitor; called on the session thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "kernel/session/ivm_lsv_context.h"

struct lsv_context_hooks {
  // The local socket address and the NAT type of the current NAT information.
  std::function<sockaddr_in()> nat_local_address;
  std::function<int32_t()> nat_type;
  // Hands the login reply's extra value to NAT detection.
  std::function<void(uint32_t)> set_nat_extra;
  // The network-status indicator's set_network_status.
  std::function<void(int32_t)> set_network_status;
  // Posts one server command (command -> argument) to the application.
  std::function<void(uint32_t command, uint32_t argument)> post_server_command;
  // Sends one finished "dt=" record to the statistics reporter.
  std::function<void(const char* record)> report;
  // The kernel's mode switch; unset: the build's own.
  std::function<bool()> active_mode;
};

// Installs the hooks that contexts created from now on use. Any thread.
void lsv_install_context_hooks(lsv_context_hooks hooks);
lsv_context_hooks lsv_installed_context_hooks();

class CVmLoginServerContext : public ivm_lsv_context {
public:
  static constexpr uint8_t kClientCode = 201;
  static constexpr size_t kLocationLimit = 10;

  // Takes the hooks installed at construction.
  CVmLoginServerContext();
  explicit CVmLoginServerContext(lsv_context_hooks hooks);

  int get_local_address(sockaddr_in& out) override;
  const uint8_t* get_peer_id() override;
  const uint8_t* get_mode_flag() override;
  bool mode_changed() override;
  uint32_t get_kernel_version() override;
  const uint8_t* get_client_code() override { return &m_client_code; }
  uint32_t get_global_param_2() override;
  const uint8_t* get_mac_address() override;
  const uint8_t* get_nat_type() override;
  uint32_t take_upload_kib() override;
  uint32_t take_download_kib() override;
  int take_location_flux(std::map<uint16_t, uint32_t>& flux) override;
  int clear_location_flux(std::map<uint16_t, uint32_t>& flux) override;
  void on_server_command(uint32_t command, uint32_t message_id, uint32_t argument, const uint8_t* text,
                         int text_length) override;
  void set_nat_extra(uint32_t value) override;
  int set_network_status(int32_t status) override;
  int report_login(int32_t spent_ms, int32_t login_type, uint32_t server_address, uint32_t rounds,
                   int32_t reason) override;

  // Sends "dt=login_cmd&cmd=..&sip=.." for a server command.
  void report_login_cmd(uint32_t command, uint32_t argument);

  // Packs a dotted version text as four bytes in written order (all bits
  // set when it is not four numbers).
  static uint32_t pack_version(const std::string& version);

private:
  bool active_mode() const;
  void send_record(const std::string& record) const;

  const lsv_context_hooks m_hooks;
  bool m_remembered_mode = false;
  uint8_t m_mode_flag = 1;
  uint8_t m_nat_type = 0;
  uint8_t m_client_code = kClientCode;
  std::array<uint8_t, 20> m_peer_id{};
  std::array<uint8_t, 6> m_mac{};
  // All-time meter totals at the previous take_*_kib call.
};
