#pragma once
// raw_file: a file on a narrow path read and written with positioned I/O
// (pread/pwrite), for piece data and control files. One holder owns it;
// releasing or destroying the holder closes the descriptor. A raw_file is not
// synchronised: one thread at a time (positioned I/O itself needs no shared
// file offset, so separate raw_files on one path may be used concurrently).
//
// Open modes are stream mode bits: out adds create (permission 0666 before
// the umask), trunc adds truncate, app adds append; in|out opens for reading
// and writing, out alone for writing, anything else for reading.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <memory>
#include <string>

#include "foundation/VmUniqueFd.h"

class raw_file {
public:
  explicit raw_file(std::string path) : m_path(std::move(path)) {}

  // Opens (closing any earlier descriptor first); 0 or -1.
  int open(std::ios_base::openmode mode);
  // 0 only when exactly `size` (> 0) bytes were read at `offset`, else -1.
  int read_at(void* buffer, int64_t offset, size_t size);
  // 0 only when exactly `size` bytes were written at `offset`, else -1.
  int write_at(const void* data, int64_t offset, size_t size);
  // Closes the descriptor when open; 0.
  int close();

  bool is_open() const { return m_fd.valid(); }
  const std::string& path() const { return m_path; }

private:
  const std::string m_path;
  VM::UniqueFd m_fd;
};

using raw_file_holder = std::unique_ptr<raw_file>;

// A holder of a closed raw file on the path.
raw_file_holder raw_file_create(const std::string& path);
raw_file_holder raw_file_create_wide(const std::wstring& path);

// The raw_file operations through a holder; an empty holder gives -1.
int raw_file_open(const raw_file_holder& holder, std::ios_base::openmode mode);
int raw_file_read_at(const raw_file_holder& holder, void* buffer, int64_t offset, size_t size);
int raw_file_write_at(const raw_file_holder& holder, const void* data, int64_t offset, size_t size);
int raw_file_close(raw_file& file);
// Closes and frees the raw file; the holder becomes empty.
void raw_file_release(raw_file_holder& holder);
