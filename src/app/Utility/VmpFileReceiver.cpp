/*
 * Writes a response body to an existing file through one stdio stream, opened on prepare and
 * closed on completion. A failed write closes the stream and makes completion fail.
 */
#include "app/Utility/VmpFileReceiver.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

VmpError fileError(const std::string& what, int err) {
  return VmpError{kVmpFileErrorDomain, err, what + ": " + std::strerror(err)};
}

} // namespace

bool VmpFileReceiver::prepareReadBody(VmpHttpRequest&) {
  struct stat st {};
  // The file must already be there: fopen would create a missing one, but this refuses first,
  // without setting m_error.
  if (::stat(m_filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Opening again in "wb" mode would empty the file.
  if (m_stream) return true;
  m_stream.reset(std::fopen(m_filePath.c_str(), m_mode == Mode::kAppend ? "ab" : "wb"));
  if (!m_stream) {
    m_error = fileError("open " + m_filePath, errno);
    return false;
  }
  return true;
}

int64_t VmpFileReceiver::appendData(std::string_view data) {
  if (!m_stream) return 0;
  const size_t written = std::fwrite(data.data(), 1, data.size(), m_stream.get());
  if (written < data.size()) {
    // Saved before later calls can change errno.
    const int err = errno;
    m_bytesReaded += static_cast<int64_t>(written);
    m_streamFailed = true;
    m_error = fileError("write " + m_filePath, err != 0 ? err : EIO);
    m_stream.reset();
    return static_cast<int64_t>(written);
  }
  m_bytesReaded += static_cast<int64_t>(written);
  return static_cast<int64_t>(written);
}

bool VmpFileReceiver::appendBytesCompleted(VmpHttpRequest&) {
  if (m_streamFailed) return false;
  if (m_stream) {
    const bool flushed = std::fflush(m_stream.get()) == 0 && !std::ferror(m_stream.get());
    const int err = errno;
    // Released so that fclose's result can be checked; the owner's deleter would drop it.
    std::FILE* file = m_stream.release();
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) {
      m_error = fileError("close " + m_filePath, err != 0 ? err : EIO);
      return false;
    }
  }
  return true;
}
