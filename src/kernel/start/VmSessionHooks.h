#pragma once
// Wires the server sessions and NAT traversal to the modules above them:
// the NAT detector's start hooks (login-server client, peer-tracker login),
// the login-server and agent-server contexts' hooks (NAT information,
// network status, the message pump, the statistics reporter, traversal),
// and the play-stall commands the tasks send to the login-server session.
// Called once by the kernel start sequence before any of those starts.

void install_session_hooks();
