#pragma once
// The kernel's call interface for the application: plain functions, callable
// from any thread, each building one UI_MSG and handing it to a transport.
// Replies never come back through these functions: every UI_MSG_RESP goes to
// the callback registered with set_mobile_callback_fun_ptr, on the
// transport's thread.
//
// Transport argument: -1 the shared-memory transport, 0 nothing (the message
// is built and dropped), any other value (the application passes 1) the
// socket transport. A slot without a transport makes the call a no-op.
// Every sending function answers 0. Hashes are 20-byte strings, except for
// add_small_video_task (40 hexadecimal characters).

#include <cstdint>
#include <list>
#include <string>

#include "common/SocketInterface/CVmUIInterfaceIO.h"

namespace VmUIInterface {

inline constexpr int32_t kTransportSharedMemory = -1;
inline constexpr int32_t kTransportNone = 0;
inline constexpr int32_t kTransportSocket = 1;
inline constexpr int64_t kDefaultSyncWaitMs = 2000;

// --- management ---
// type 0: creates (if needed) and initialises the socket transport and
// registers the callback; type 1: the same with the shared-memory transport.
// Answers 0 even when initialisation failed, and -1 for any other type.
int32_t set_mobile_callback_fun_ptr(VmUIReplyCallback callback, int32_t type);
// The socket transport's failure flag: 1 once a send or receive failed.
int32_t is_kernel_active();
// keep 0: replaces the socket transport with a new one (reading the kernel's
// current port) and registers the callback; then sends a hello.
int32_t re_start_kernel(VmUIReplyCallback callback, int32_t keep);
// The last serial number stamped by any transport.
int32_t get_msg_send_serial_num();
// Frees a reply at the end of its delivery (the transport owns replies; kept
// for callers written against the interface).
void free_reply(PBSocketInterface::UI_MSG_RESP* reply);

// Fixed kernel port for a client in another process (0: read in-process).
void set_kernel_port(uint16_t port);
// The wait of the waiting calls (hello, manage_task with wait); 2000 ms.
void set_sync_wait_ms(int64_t ms);
// Destroys every transport (tests and tools at exit).
void shutdown();

// --- requests ---
int32_t send_hello_msg(int32_t transport);
int32_t add_live_task(const std::wstring& url, const std::wstring& save_path, int32_t file_store_type,
                      int64_t available_memory, int32_t transport);
int32_t add_virtual_task(const std::wstring& url, const std::wstring& save_path, int32_t ui_param,
                         int32_t file_store_type, int64_t available_memory, int32_t transport);
// A clip known only by its film's hash and its name: the kernel asks the
// media servers where the clip lies in the film (size 0 here; the server's
// answer gives the kernel its place and length).
int32_t add_small_video_task(const std::string& hash_hex, const std::wstring& media_name, int32_t transport);
int32_t query_task_info(int32_t transport);
int32_t query_task_info_by_hashes(const std::list<std::string>& hashes, int32_t transport);
int32_t query_tracker_info(const std::string& hash, int32_t transport);
int32_t query_peer_info(const std::string& hash, int32_t transport);
int32_t manage_task(const std::string& hash, int32_t code, int32_t value, bool wait, int32_t transport);
int32_t set_globe_param(int32_t param, int32_t value, int32_t transport);
int32_t get_globe_param(int32_t param, int32_t transport);
int32_t set_net_type(int32_t type, int32_t transport);
int32_t report_sth(const std::wstring& text);
int32_t report_sth_with_hash(const std::string& hash, const std::wstring& text);
int32_t get_mp4_info(const std::string& hash, int32_t file_index, int64_t q_time);
int32_t set_mp4_time_pos(const std::string& hash, int32_t file_index, int64_t q_time, int32_t transport);

// Sends any request as built by the caller (tools): stamps the serial and
// posts it with its extra bytes. Answers the serial number, or -1 when the
// selected transport does not exist.
int32_t send_raw(PBSocketInterface::UI_MSG& message, const std::string& extra, int32_t transport);

} // namespace VmUIInterface
