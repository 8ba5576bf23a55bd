#pragma once
// The kernel log channel: numbered messages (ids 0 to 1500) with fixed
// priorities, written when their priority is at most the configured level.
// Callers test log_enabled(id) before formatting:
//
//   if (log_enabled(901)) log_write(901, VM::format("%1%|%2%", port, value));

#include <string>

bool log_enabled(int id);
void log_write(int id, const std::string& text);
// Opens the channel (once); 1 when it was running already, else 0.
int log_start();
void log_set_level(int level);
// Fixed priority of a message id; 7 outside 0 to 1500.
int log_priority(int id);
// Deletes every "log_*" entry of the kernel home directory; returns 0.
int log_delete_archives();
