#pragma once
// The kernel's entry points for its host (the application, vmkerneld).
//
// kernel_start() brings the whole kernel up once per process and returns; from
// then on the kernel lives on its own threads until the process ends.

#include <cstdint>

#include "kernel/start/CVmStartRecord.h"

// Starts the kernel from the record: 0 when this call started it, -1 when it
// had been started before (the record is then ignored), record is null or
// the start sequence refused (a reason on standard error; the pool thread is
// not started and the kernel cannot be started again), or another kernel
// runs on the same home folder (it holds a lock on the folder itself; a
// reason on standard error, and this start may be tried again). A started
// kernel holds that lock until its process ends.
// Any thread; concurrent callers are serialised and all but one get -1. The
// record is read during the call only. Prints the line
// "VelmorinService Start time_used = N" (N in milliseconds) to standard output
// on success.
int32_t kernel_start(const CVmStartRecord* record);

// Recreates the web server's listening socket, reopens the UI socket server
// and the UDP handler when the host finds the kernel unreachable; returns 0.
// REQUIRES: kernel_start() has returned 0.
int32_t kernel_restart();

// The UI socket server's port (host byte order) as last stored; 0 when none.
uint16_t get_ui_socket_port();

// Runs the kernel's stop sequence once (final reports, module threads, the
// pool thread, the local servers) so that a host can exit cleanly. 0 when it
// ran, -1 when the kernel is not started or was stopped before. The kernel
// cannot be started again in the same process. The configuration store, log
// and dump threads keep running: hosts end the process afterwards.
int32_t kernel_stop();
