#pragma once
// Data received from a remote counts as network activity: while it flows the
// kernel's thread pool must not fall into its slow mode (one pass per
// 110 ms), which the web-server listener turns on after some seconds
// without activity and without a player. The stopwatch it reads lives above
// the peer layer, so the kernel's start sequence installs the function that
// restarts it; until then (and in tests) noting activity does nothing.
//
// Threads: installed at start before the pool runs; noted on the kernel
// thread-pool thread. The installed function must be safe from any thread.

#include <functional>

void set_receive_activity_sink(std::function<void()> sink);
// Called by a peer's work step when it took received data.
void note_receive_activity();
