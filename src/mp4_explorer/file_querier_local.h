#pragma once
// file_querier_local: an i_file_querier over local files, for the tools and
// tests. name1 is a folder (or empty) and name2 the file name within it; a
// file is opened per open() and closed by close(). Thread-safe.

#include <map>
#include <mutex>
#include <string>

#include "mp4_explorer/i_file_querier.h"

class file_querier_local : public i_file_querier {
public:
  ~file_querier_local() override;
  int open(const std::string& name1, const std::string& name2) override;
  void close(const std::string& name1, const std::string& name2) override;
  int read(const std::string& name1, const std::string& name2, uint64_t offset,
           uint8_t* destination, uint32_t& length) override;
  int size(const std::string& name1, const std::string& name2, uint64_t& size) override;

  static std::string path_of(const std::string& name1, const std::string& name2);

private:
  struct open_file {
    int fd = -1;
    int users = 0;
  };
  std::mutex m_mutex;
  std::map<std::string, open_file> m_files; // guarded by m_mutex
};
