#pragma once
// The kernel log channel: numbered messages (ids 0 to 1500) with fixed
// priorities, written when their priority is at most the configured level.
// Callers test log_enabled(id) before formatting:
//
//   if (log_enabled(901)) log_write(901, VM::format("%1%|%2%", port, value));
//
// Writers only queue; the channel's thread appends "id|text|time" lines to
// "VelmorinService.log" in the kernel home directory. Nothing here fails its
// caller: while the channel is closed every call is a cheap refusal.

#include <string>

bool log_enabled(int id);
void log_write(int id, const std::string& text);
// Opens the channel (once); 1 when it was running already, else 0.
int log_start();
// The kernel start's entry: opens the channel only when item 239
// "upload_dump" is non-zero. log_start()'s answer, or -1 when the switch is
// off (nothing opened, no file created).
int log_start_if_switched_on();
void log_set_level(int level);
// Fixed priority of a message id; 7 outside 0 to 1500.
int log_priority(int id);
// Deletes every "log_*" entry of the kernel home directory; returns 0.
int log_delete_archives();
