// The condition dump's call interface: thin forwards to CVmConditionDump.
#include "plugin/Dump/VmDump.h"

#include "plugin/Dump/CVmConditionDump.h"

int dump_start() { return CVmConditionDump::instance().start(); }

bool dump_enabled(int category) { return CVmConditionDump::instance().enabled(category); }

void dump_write(int category, const std::string& text) {
  CVmConditionDump::instance().write(category, text);
}
