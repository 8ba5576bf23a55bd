#pragma once
// Where the connector set and the listener set hand every outcome (a new
// outgoing connection, an accepted one, a failed connect): the peer-add
// interface of the scheduling layer, which sits above this library and is
// installed by the kernel's start sequence. Without a sink an outcome is
// dropped, and releasing its handler closes the connection.
//
// Threads: installed at start before the pool runs; delivered on the kernel
// thread-pool thread.

#include <cstdint>
#include <functional>

#include "kernel/netasio/CVmPerHandleMsg.h"

// Takes what it keeps from the message during the call; the caller destroys
// the message afterwards. Answers 0 when the message was taken.
using connection_sink = std::function<int32_t(const CVmPerHandleMsg& message)>;

// Installs (an empty function removes) the sink.
void set_connection_sink(connection_sink sink);
// Hands the message to the installed sink; -1 when none is installed.
int32_t deliver_connection(const CVmPerHandleMsg& message);
