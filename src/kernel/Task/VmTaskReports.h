#pragma once
// The statistics records of the task layer beyond the send seam of
// VmTaskReport.h: the rejected task URL record with its spelled-out name,
// the metafile and description fetch reports with their log lines, the
// play-halt and task-flush records, and the login-server stall command.
// Records are built in fixed-size buffers: a text longer than the buffer is
// cut at its end, never overrun. Any thread; none of these throws.

#include <cstdint>
#include <functional>
#include <string>

#include "kernel/Task/VmTaskReport.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmPeer.h"

// `text` cut to at most capacity - 1 bytes: what a zeroed buffer of
// `capacity` bytes holds after a bounded print.
std::string report_bounded(std::string text, size_t capacity);

// The NAT type ("nt") and the public IPv4 address (network order, 0 when not
// known) that NAT detection found.
int32_t report_nat_type();
uint32_t report_public_ip();

// "dt=urlerr&type=%d&hash=%s&content=%s", cut at 255 characters.
// "dt=shop&type=%d&path=%s&p1=%d&p2=%d", sent for type 1 only (a task's
// response folder could not be made); cut at 1023 characters.
void report_shop(int32_t type, const std::wstring& path, int32_t p1, int32_t p2);
void report_url_error(int32_t type, const std::wstring& hash_text, const std::wstring& content);

// Fetch reports of the seed files with their log lines (id 403): kind 0
// metafile ("dt=dtvmp"), kind 1 description ("dt=dtjs"); other kinds send
// and log nothing. The hash text is accepted for the callers' convenience
// and not sent.
void report_seed_fetch_ok(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server,
                          double seconds, const std::string& hash_hex = {});
void report_seed_write_error(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server,
                             double seconds, int32_t error, const std::string& hash_hex = {});
void report_seed_check_fail(int32_t kind, int32_t wait_ms, const std::wstring& url, uint32_t server,
                            double seconds, int32_t check_value, const std::string& hash_hex = {});
void report_seed_timeout(int32_t kind, const std::wstring& url, uint32_t server, double seconds,
                         int32_t wait_ms, const std::string& hash_hex = {});

// "dt=play_halt&ih=..&hc=..&hta=..&tpt=..&tt=..&nt=.."; the reporter adds pvs.
void report_play_halt(const std::string& hash_hex, uint32_t count, uint32_t time_ms, uint32_t play_ms,
                      int32_t tt, int32_t nat_type);
// "dt=task_flush&ih=..&ud=..&uu=..&td=..&tu=..&nt=.." (KB); the reporter adds pvs.
void report_task_flush(const std::string& hash_hex, uint64_t udp_down_kb, uint64_t udp_up_kb,
                       uint64_t tcp_down_kb, uint64_t tcp_up_kb, int32_t nat_type);

// A stall for the login-server session (command kind 1, the stall in whole
// seconds, the download rate in KB/s). The session installs the sink that
// queues it; without one the command is dropped.
using login_command_sink = std::function<void(int32_t kind, const VM::peer& hash, uint32_t seconds, uint32_t rate)>;
void set_login_command_sink(login_command_sink sink);
void task_send_login_command(int32_t kind, const VM::peer& hash, uint32_t seconds, uint32_t rate);
