#pragma once
// Plain-language lines about stored data a person should hear of: a damaged
// control file dropped or rebuilt, stored pieces that failed their check, a
// task stopped because its data or control file cannot be written, and its
// recovery. Each line goes to standard error ("storage: ..."), to the dump
// channel (category 8) and to the log channel (id 461) when they are on,
// and to the sink a test installed. Any thread.

#include <functional>
#include <string>

namespace FileSystem {

void storage_report(const std::string& text);
// Installs a sink that sees every line (empty function: none). For tests.
void set_storage_report_sink(std::function<void(const std::string&)> sink);

} // namespace FileSystem
