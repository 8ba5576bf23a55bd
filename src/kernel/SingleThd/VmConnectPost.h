#pragma once
// The road from a task's candidate store to the outgoing connectors. The
// connector set lives in the peer layer and installs its posting function
// here at start (the scheduling layer sits above it and must not reach into
// its internals); until then every post is refused, so a kernel without
// connectors simply makes no outgoing connections.
//
// Threads: installed once at start, before any pool runs; posted from the
// kernel thread-pool thread.

#include <cstdint>
#include <functional>

#include "kernel/Protocol/VP_PEER_LINK_NODE.h"

// request.add == 1: make and queue a connector for request.node; 0 when
// queued, -1 when none could be made. request.add == 0: drop every queued
// connector of request.info_hash.
using connect_poster = std::function<int32_t(const link_node_with_ih& request)>;

// Installs (an empty function removes) the kernel's poster.
void set_connect_poster(connect_poster poster);
// Hands the request to the installed poster; -1 when none is installed.
int32_t post_connect(const link_node_with_ih& request);
