#pragma once
// The condition dump: 31 categories (0 to 30), each switched by one
// configuration item read at kernel start. Callers test dump_enabled first:
//
//   if (dump_enabled(14)) dump_write(14, "init_zoded Ready|");

#include <string>

int dump_start();
bool dump_enabled(int category);
void dump_write(int category, const std::string& text);
