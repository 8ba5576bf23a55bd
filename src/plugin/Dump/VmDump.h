#pragma once
// The condition dump: 31 categories (0 to 30), each switched by one
// configuration item (206 + category) read at kernel start. Callers test
// dump_enabled first:
//
//   if (dump_enabled(14)) dump_write(14, "init_zoded Ready|");
//
// A line "tag:texttime=ms|" goes to standard output at once and to
// "VelmorinService.diagnose" in the kernel home directory through the dump's
// thread. Nothing here fails its caller.

#include <string>

// Reads the switches and, when any is on, opens the file and starts the
// thread (once). Returns 0.
int dump_start();
bool dump_enabled(int category);
void dump_write(int category, const std::string& text);
