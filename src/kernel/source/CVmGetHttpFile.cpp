#include "kernel/source/CVmGetHttpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include "foundation/VmHome.h"
#include "foundation/VmHttpResponse.h"
#include "foundation/VmSettings.h"

namespace VM {
namespace {

constexpr const char* kUpdatePath = "/vpupdate/INI/config_update_velplayer.txt";
constexpr const char* kLocalName = "temp_config.ini";
constexpr size_t kBlockBytes = 8192;
// Bounds every connect, send and receive, so a silent server cannot hold the
// download thread for ever.
const Poco::Timespan kTimeout(30, 0);

// A temporary file beside the target, removed unless it was renamed into place.
class TempFile {
public:
  explicit TempFile(const std::string& target) : m_name(target + ".XXXXXX") {
    m_fd = ::mkstemp(m_name.data());
  }
  ~TempFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed) ::unlink(m_name.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return m_fd >= 0; }

  bool write(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(m_fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Flushes, closes and renames over `target`.
  bool commit(const std::string& target) {
    // mkstemp creates 0600 and the file keeps it: widened to 0644, it was
    // the one kernel file other local accounts could read whatever the mask.
    if (::fsync(m_fd) != 0) return false;
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) return false;
    if (std::rename(m_name.c_str(), target.c_str()) != 0) return false;
    m_committed = true;
    return true;
  }

private:
  std::string m_name;
  int m_fd = -1;
  bool m_committed = false;
};

// The client session with access to the bytes after the response head, so a
// chunked body can be decoded here: the library's chunked stream ends quietly
// when the connection drops, which would pass a cut body off as whole.
class UpdateSession : public Poco::Net::HTTPClientSession {
public:
  using Poco::Net::HTTPClientSession::HTTPClientSession;

  // One line without its line end; false at end of connection or past `cap`.
  bool read_line(std::string& line, size_t cap = 1024) {
    line.clear();
    for (;;) {
      const int c = get();
      if (c == std::char_traits<char>::eof()) return false;
      if (c == '\n') break;
      if (line.size() >= cap) return false;
      line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // Up to n body bytes; 0 at end of connection.
  int read_some(char* buffer, std::streamsize n) { return read(buffer, n); }
};

// Hands each data block of a chunked body to `sink`; true only when the
// closing zero-size chunk arrived and every block was taken.
bool read_chunked(UpdateSession& session, const std::function<bool(const char*, size_t)>& sink) {
  std::vector<char> block(kBlockBytes);
  std::string line;
  for (;;) {
    if (!session.read_line(line)) return false;
    const std::string digits = line.substr(0, line.find(';'));
    size_t size = 0;
    size_t used = 0;
    for (char c : digits) {
      if (c == ' ' || c == '\t') continue;
      const int v = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
      if (v < 0 || ++used > 8) return false;
      size = size * 16 + static_cast<size_t>(v);
    }
    if (used == 0) return false;
    if (size == 0) {
      // Trailer lines up to the empty one; the body is complete already.
      while (session.read_line(line) && !line.empty()) {
      }
      return true;
    }
    while (size > 0) {
      const std::streamsize want =
          static_cast<std::streamsize>(size < block.size() ? size : block.size());
      const int n = session.read_some(block.data(), want);
      if (n <= 0) return false;
      if (!sink(block.data(), static_cast<size_t>(n))) return false;
      size -= static_cast<size_t>(n);
    }
    if (!session.read_line(line) || !line.empty()) return false;
  }
}

} // namespace

CVmGetHttpFile& CVmGetHttpFile::instance() {
  static CVmGetHttpFile* s_instance = new CVmGetHttpFile();
  return *s_instance;
}

CVmGetHttpFile::~CVmGetHttpFile() { wait(); }

std::string CVmGetHttpFile::update_url() {
  return "http://" + setting_string("update_host") + kUpdatePath;
}

std::string CVmGetHttpFile::local_path() { return kernel_home_dir_narrow() + "/" + kLocalName; }

void CVmGetHttpFile::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running.load() || m_thread) return;
  m_running.store(true);
  m_thread = std::make_unique<std::thread>([this] { thread_main(); });
}

void CVmGetHttpFile::wait() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_thread && m_thread->joinable()) m_thread->join();
}

void CVmGetHttpFile::thread_main() {
  try {
    kernel_home_ensure();
    download(update_url(), local_path());
  } catch (...) {
    // The update is best effort; the store keeps the profile it has.
  }
  m_running.store(false);
}

int CVmGetHttpFile::download(const std::string& url, const std::string& path, int64_t first,
                             int64_t last) {
  if (url.empty() || path.empty()) return -1;
  try {
    const Poco::URI uri(url);
    if (uri.getScheme() != "http" || uri.getHost().empty()) return -1;
    std::string target = uri.getPathAndQuery();
    if (target.empty()) target = "/";

    UpdateSession session(uri.getHost(), uri.getPort());
    session.setTimeout(kTimeout);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    if (0 <= first && first < last) {
      request.set("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
    }
    session.sendRequest(request);
    VmHttpResponse response;
    std::istream& body = session.receiveResponse(response);
    if (response.code() != 200) return 0;

    const bool chunked = response.getChunkedTransferEncoding();
    const int64_t expected = !chunked && response.hasContentLength()
                                 ? response.getContentLength64()
                                 : Poco::Net::HTTPMessage::UNKNOWN_CONTENT_LENGTH;
    if (expected > kMaxBodyBytes) return -1;
    TempFile temp(path);
    if (!temp.ok()) return -1;
    int64_t received = 0;
    const auto sink = [&](const char* data, size_t size) {
      received += static_cast<int64_t>(size);
      return received <= kMaxBodyBytes && temp.write(data, size);
    };
    if (chunked) {
      if (!read_chunked(session, sink)) return -1;
    } else {
      std::vector<char> block(kBlockBytes);
      while (body) {
        body.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = body.gcount();
        if (n <= 0) break;
        if (!sink(block.data(), static_cast<size_t>(n))) return -1;
      }
      if (body.bad()) return -1;
      // A connection dropped before Content-Length bytes arrived ends the body
      // stream quietly; only the count tells it from a whole file.
      if (expected != Poco::Net::HTTPMessage::UNKNOWN_CONTENT_LENGTH && received != expected)
        return -1;
    }
    return temp.commit(path) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

} // namespace VM
