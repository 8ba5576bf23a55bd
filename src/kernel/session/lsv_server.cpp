/*
 * Reads the login server's host and port from the settings and builds its socket address.
 */
#include "kernel/session/lsv_server.h"

#include "foundation/VmSettings.h"
#include "kernel/session/c2s_value_store.h"

namespace {
constexpr uint16_t kDefaultPort = 8080;
} // namespace

std::string lsv_server_host() { return VM::setting_string("login_server_host"); }

uint16_t lsv_server_port() {
  const long long port = VM::setting_int("login_server_port", kDefaultPort);
  // Checked before narrowing, as 65616 would otherwise wrap to 80.
  return port > 0 && port <= 0xFFFF ? static_cast<uint16_t>(port) : kDefaultPort;
}

sockaddr_in lsv_server_address(uint16_t port) { return c2s_make_address(lsv_server_host(), port); }
