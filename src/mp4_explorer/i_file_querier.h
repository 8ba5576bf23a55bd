#pragma once
// i_file_querier: where the MP4 toolkit gets file bytes. A file is named by
// two texts passed through unchanged (the kernel passes the info hash and the
// task's file path), so a file can be parsed from piece storage while it is
// still downloading. Implementations must allow calls from any parsing thread.

#include <cstdint>
#include <string>

class i_file_querier {
public:
  virtual ~i_file_querier() = default;
  // 0 on success.
  virtual int open(const std::string& name1, const std::string& name2) = 0;
  virtual void close(const std::string& name1, const std::string& name2) = 0;
  // Reads up to `length` bytes at `offset`; `length` becomes the bytes
  // delivered. 0 on success.
  virtual int read(const std::string& name1, const std::string& name2, uint64_t offset,
                   uint8_t* destination, uint32_t& length) = 0;
  virtual int size(const std::string& name1, const std::string& name2, uint64_t& size) = 0;
};
