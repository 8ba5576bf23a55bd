#pragma once
// vm::k_fstream: a binary file stream opened by a wide-character path, and the
// small file functions of the MP4 toolkit. Wide paths become UTF-8 through the
// project's codec (no locale is touched).

#include <cstdint>
#include <fstream>
#include <string>

namespace vm {

class k_fstream : public std::fstream {
public:
  using std::fstream::open;
  void open(const std::wstring& path, std::ios_base::openmode mode);
};

// The narrow form of a wide path (UTF-8).
std::string narrow_path(const std::wstring& path);

} // namespace vm

// Opens binary for input (read only) or input and output; -1 when not open.
int fstream_open(vm::k_fstream& stream, const std::wstring& path, bool read_only);
// Writes n bytes at position; n, or -1 when the seek or the write fails.
int64_t fstream_write_at(vm::k_fstream& stream, const void* bytes, uint64_t position,
                         uint64_t n);
int fstream_close(vm::k_fstream& stream);
// Creates (mode 0664) or opens the file and sets its length to size; when the
// length cannot be set the file is removed. 0 / -1.
int create_sized_file(const std::wstring& path, uint64_t size);
