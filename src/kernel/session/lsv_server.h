#pragma once
// Where the login-server session logs in: the configured login-server host
// and port (settings "login_server_host", "login_server_port").

#include <netinet/in.h>

#include <cstdint>
#include <string>

// The configured host name (or dotted address).
std::string lsv_server_host();
// The configured port, host order; 8080 when the setting is not a port.
uint16_t lsv_server_port();
// The server's socket address for `port` (host order): the host resolved now
// (blocking), address 0 when it does not resolve.
sockaddr_in lsv_server_address(uint16_t port);
