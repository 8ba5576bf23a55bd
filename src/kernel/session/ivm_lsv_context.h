#pragma once
// Everything the login-server session asks of the rest of the kernel and
// tells it, in one interface: the values its requests carry, the traffic for
// its flux reports, the server's commands, the login reply's extra value,
// the network status and the login statistics. The session calls it on its
// own thread (and, for the last flux report, on the thread that stops it).

#include <netinet/in.h>

#include <cstdint>
#include <map>

class ivm_lsv_context {
public:
  virtual ~ivm_lsv_context() = default;

  // The kernel's local IPv4 socket address as NAT detection knows it; 0.
  virtual int get_local_address(sockaddr_in& out) = 0;
  // The kernel's 20-byte peer id (valid until the next call).
  virtual const uint8_t* get_peer_id() = 0;
  // 0 in active mode, 1 otherwise; remembers the mode it answered for.
  virtual const uint8_t* get_mode_flag() = 0;
  // True once per change of the mode since it was last remembered.
  virtual bool mode_changed() = 0;
  // The kernel version's four numbers as four bytes in written order.
  virtual uint32_t get_kernel_version() = 0;
  virtual const uint8_t* get_client_code() = 0;
  // Global parameter 2, its bytes big-endian in memory.
  virtual uint32_t get_global_param_2() = 0;
  // The 6-byte MAC address (valid until the next call).
  virtual const uint8_t* get_mac_address() = 0;
  // The NAT type's low byte.
  virtual const uint8_t* get_nat_type() = 0;
  // KiB uploaded / downloaded since the previous call.
  virtual uint32_t take_upload_kib() = 0;
  virtual uint32_t take_download_kib() = 0;
  // Replaces `flux` by at most ten per-location download byte counts (the
  // largest), emptying the kernel's record of them; 0.
  virtual int take_location_flux(std::map<uint16_t, uint32_t>& flux) = 0;
  virtual int clear_location_flux(std::map<uint16_t, uint32_t>& flux) = 0;
  // A server command relayed by a heartbeat answer: reported and handed to
  // the application.
  virtual void on_server_command(uint32_t command, uint32_t message_id, uint32_t argument, const uint8_t* text,
                                 int text_length) = 0;
  virtual void set_nat_extra(uint32_t value) = 0;
  virtual int set_network_status(int32_t status) = 0;
  // One login outcome as a "dt=login" record; 0.
  virtual int report_login(int32_t spent_ms, int32_t login_type, uint32_t server_address, uint32_t rounds,
                           int32_t reason) = 0;
};
