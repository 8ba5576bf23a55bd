#pragma once
// Watches the download of a virtual task's metafile: it is "ready" once a
// metafile is stored. The grid's HTTP sources deliver the file; checking and
// storing it needs the metafile parser and is added with the download
// scheduling. Pool thread.

#include <string>

class CVmVmpSubTask {
public:
  virtual ~CVmVmpSubTask() = default;
  void restart(const std::wstring& url) {
    m_url = url;
    m_done = false;
  }
  bool is_ready() const { return m_done && !m_stored_path.empty(); }
  const std::wstring& stored_path() const { return m_stored_path; }
  void set_stored_path(const std::wstring& path) {
    m_stored_path = path;
    m_done = true;
  }

private:
  bool m_done = true;
  std::wstring m_stored_path;
  std::wstring m_url;
};
