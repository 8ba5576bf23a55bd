#pragma once
// What the NAT detector's task manager sees of the world: the shared UDP
// port (send, received answers), the network status, and the published
// record, the kernel's own VM::nataddr that the rest of the kernel reads
// through the NAT interface. It also starts the services that wait for the
// NAT situation (login-server client, peer-tracker login) through hooks the
// start sequence installs.
//
// The record has its own lock: the detector thread replaces it while any
// kernel thread copies it, aligns its port or sets its extra value.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "kernel/natdetector/nataddr.h"

// Services above the detector that it starts once it knows the NAT
// situation; each may be empty (nothing happens). Installed by the start
// sequence before the detector starts; called on the detector thread.
struct nat_detector_hooks {
  // Starts the login-server client (it starts only once).
  std::function<void()> start_login_server;
  // Drives the peer-tracker login; called on every pass.
  std::function<void()> login_peer_tracker;
  // Asks the peer tracker to log in again (a NAT type was decided).
  std::function<void()> relogin_peer_tracker;
};
void nat_detector_install_hooks(nat_detector_hooks hooks);

class IVmNatContext {
public:
  // The record starts as the empty value with the local address filled.
  IVmNatContext();
  virtual ~IVmNatContext() = default;
  IVmNatContext(const IVmNatContext&) = delete;
  IVmNatContext& operator=(const IVmNatContext&) = delete;

  // Sends a whole scrambled message as one datagram; the transport's result
  // (0 handed over, -1 refused).
  virtual int send(const uint8_t* message, int length, const sockaddr_in& destination) = 0;
  // A public address of this client as a remote peer saw it (network order).
  virtual void set_peer_address(uint32_t address, uint16_t port) = 0;
  virtual int32_t on_network_status(int32_t status) = 0;
  // 0 and the oldest received answer body with its sender; -1 when none.
  virtual int pop_message(std::string& body, sockaddr_in& sender) = 0;

  VM::nataddr get_nat_addr() const;
  // Replaces the whole record, extra value included.
  void set_nat_addr(const VM::nataddr& record);
  // Replaces the record by a detection result, whole: the extra value is
  // the result's (0) until its writer sets it again.
  void publish(const VM::nataddr& result);
  // Writes `port` (network order) into the record's public address.
  void align(uint16_t port);
  void set_extra(uint64_t extra);
  bool has_extra() const;

  // The shared UDP socket's local address and port into `out` and into the
  // record's local address.
  void update_local_address(sockaddr_in& out);

  void start_login_server();
  void login_peer_tracker();
  void relogin_peer_tracker();

private:
  mutable std::mutex m_record_mutex;
  VM::nataddr m_record; // guarded by m_record_mutex
};
