#pragma once
// Between relay records (the agent server's wire form) and the NAT session
// manager's proxy messages: a connect request goes out as a record through
// the agent-server client; every record the agent server delivers becomes a
// proxy message queued at the manager.

#include <cstdint>

#include "kernel/nat/proxy_message.h"
#include "kernel/session/CVpProxyCall.h"

namespace VM {
class nat_sessions;
}

// A new relay record from a proxy message: kind byte 3, the word after the
// result 1, the relay command, result 0.
CVpProxyCall proxy_call_from_proxy_message(const VM::proxy_message& message, int64_t relay_command);
// Sends the message as a relay record through the agent-server client
// towards `remote`; the message's sn.
int64_t proxy_call_send_connect(const VM::proxy_message& message, int64_t relay_command, const VM::nataddr& remote);
// A relay record delivered by the agent server, as a proxy message (relay
// result 1 reads as 0).
VM::proxy_message proxy_call_to_proxy_message(const CVpProxyCall& record);
// The agent-server client's hook: queues the record at `manager` (the
// kernel's manager when null).
void proxy_call_on_connect_user(const CVpProxyCall& record, VM::nat_sessions* manager = nullptr);
