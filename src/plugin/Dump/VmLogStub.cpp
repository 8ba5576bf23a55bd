// Placeholder until the log channel and condition dump land: both refuse.
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

bool log_enabled(int) { return false; }
void log_write(int, const std::string&) {}
int log_start() { return 0; }
void log_set_level(int) {}
int log_priority(int) { return 7; }
int log_delete_archives() { return 0; }
int dump_start() { return 0; }
bool dump_enabled(int) { return false; }
void dump_write(int, const std::string&) {}
