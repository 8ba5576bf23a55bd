#pragma once
// One file of a task as the application and the web server see it: its name,
// download progress per mille and length in bytes. Built by piece storage for
// metafile tasks and by the virtual task from its parts. A plain value.

#include <cstdint>
#include <string>

struct CSubFileInfo {
  std::wstring name;
  uint32_t progress = 0; // stored pieces * 1000 / pieces of the file; 0 for none
  uint64_t length = 0;

  CSubFileInfo() = default;
  CSubFileInfo(std::wstring n, uint32_t p, uint64_t l) : name(std::move(n)), progress(p), length(l) {}
};
