#include "plugin/Dump/CVmLogWriter.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/Message.h>

#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"

namespace {

constexpr int kFailureLinePriority = 5;

std::string remove_stale_file(const std::wstring& path) {
  std::string narrow = wstring_to_string(path);
  std::error_code ec;
  // Only a regular file is ours to delete; a directory or device at the path
  // makes the writes fail and be counted instead.
  if (std::filesystem::is_regular_file(narrow, ec)) std::filesystem::remove(narrow, ec);
  return narrow;
}

} // namespace

CVmLogWriter::CVmLogWriter(const std::wstring& path, std::string name)
    : m_path(remove_stale_file(path)), m_name(std::move(name)),
      m_channel(new Poco::FileChannel(m_path)) {
  try {
    m_channel->open();
  } catch (const Poco::Exception&) {
    // The channel retries the open on every write; those failures are counted.
  } catch (const std::exception&) {
  }
}

CVmLogWriter::~CVmLogWriter() {
  const uint32_t failures = failure_count();
  if (failures > 0)
    write(VM::format("[write log faild count]:count=%1%", failures), kFailureLinePriority);
  try {
    m_channel->close();
  } catch (...) {
  }
}

void CVmLogWriter::write(const std::string& text, int priority) {
  if (priority > level()) return;
  try {
    m_channel->log(Poco::Message(m_name, text, static_cast<Poco::Message::Priority>(priority)));
  } catch (...) {
    m_failures.fetch_add(1, std::memory_order_relaxed);
  }
}

void CVmLogWriter::set_level(int level) { m_level.store(level, std::memory_order_relaxed); }
