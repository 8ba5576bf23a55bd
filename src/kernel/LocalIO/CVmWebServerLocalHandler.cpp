#include "kernel/LocalIO/CVmWebServerLocalHandler.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/VmFormat.h"
#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "kernel/LocalIO/CVmWebServerRequestFileNameParser.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kDumpCategory = 27;

// The regular file `name` names beneath the folder open at `folder`, opened
// once and read through that descriptor, or an invalid descriptor. No
// component may be a symbolic link or "..": the check and the reads used to
// go by path, each opening the name again, so a file swapped for a link to
// a file outside the folder between them was served (to other machines
// too). Opening through the folder's descriptor, refusing links, leaves
// nothing to swap.
VM::UniqueFd open_beneath(int folder, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  open_how how{};
  how.flags = kFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return VM::UniqueFd(static_cast<int>(fd));
  // A system without openat2: one folder at a time, none of them a link.
  VM::UniqueFd at(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  size_t begin = 0;
  for (;;) {
    const size_t slash = name.find('/', begin);
    const std::string part = name.substr(begin, slash == std::string::npos ? slash : slash - begin);
    if (part == "..") return VM::UniqueFd();
    if (slash == std::string::npos)
      return VM::UniqueFd(part.empty() ? -1 : ::openat(at.get(), part.c_str(), kFlags));
    if (!part.empty() && part != ".") {
      VM::UniqueFd next(
          ::openat(at.get(), part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY));
      if (!next) return next;
      at = std::move(next);
    }
    begin = slash + 1;
  }
}

// The cache folder beneath the kernel home.
constexpr const char* kCacheBelowHome = "velmorin/cache/flashNew";

// The cache folder, opened from the kernel home down without following a
// link: only its last step was refused before, so with velmorin/cache or
// flashNew itself a link to a folder outside the home, the files there were
// served (to other machines too).
VM::UniqueFd open_cache_folder() {
  const VM::UniqueFd home(
      ::open(kernel_home_dir_narrow().c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  return home ? open_beneath(home.get(), kCacheBelowHome) : VM::UniqueFd();
}

// A file name from a request that cannot leave the cache folder: no "..",
// no leading '/', no NUL. The name may come from a header or the query as
// well as from the path, and the folder is joined to it as it stands.
bool name_stays_in_folder(const std::string& name) {
  return name.find("..") == std::string::npos && (name.empty() || name.front() != '/') &&
         name.find('\0') == std::string::npos;
}

// Exactly `length` bytes at `offset` of the open file, or -1.
int read_range(int fd, uint8_t* buffer, uint64_t offset, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}
} // namespace

std::wstring CVmWebServerLocalHandler::cache_folder() {
  return kernel_home_dir() + L"/" + string_to_wstring(kCacheBelowHome) + L"/";
}

CVmWebServerLocalHandler::CVmWebServerLocalHandler(int32_t type, int32_t sock, uint32_t id)
    : CVmWebServerHandler(type, sock, id, std::make_unique<CVmWebServerRequestFileNameParser>()),
      m_local_path(cache_folder()) {
  if (dump_enabled(kDumpCategory))
    dump_write(kDumpCategory,
               VM::format("web server local|local_path=%1%|", wstring_to_string(m_local_path)));
}

int CVmWebServerLocalHandler::recv(const std::string& text) {
  const int r = CVmWebServerHandler::recv(text);
  if (log_enabled(852)) log_write(852, VM::format("%1%|%2%", m_sock, text));
  return r;
}

bool CVmWebServerLocalHandler::is_report() const {
  return m_request->getURI().find("/report") != std::string::npos;
}

std::string CVmWebServerLocalHandler::report_text() const {
  const std::string& target = m_request->getURI();
  const auto q = target.find('?');
  return q == std::string::npos ? target : target.substr(q + 1);
}

int CVmWebServerLocalHandler::prepare() {
  if (is_report()) {
    const std::string text = report_text();
    m_content_length = static_cast<int64_t>(text.size());
    if (log_enabled(854)) log_write(854, VM::format("%1%|%2%", m_sock, text));
  } else if (m_request->has_field("file_type")) {
    const std::string file_type = m_request->field("file_type");
    if (file_type == "xml") {
      m_content_length = static_cast<int64_t>(VM::web::crossdomain_body().size());
    } else if (file_type == "js") {
      m_content_length = static_cast<int64_t>(VM::web::test_script_body().size());
    } else if (!name_stays_in_folder(m_request->field("file_name"))) {
      // Any file the process could read would otherwise be answered.
      m_content_length = -1;
    } else if (const VM::UniqueFd folder = open_cache_folder(); folder) {
      m_file = open_beneath(folder.get(), m_request->field("file_name"));
      struct stat st {};
      if (m_file && ::fstat(m_file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        m_content_length = static_cast<int64_t>(st.st_size);
      } else {
        m_file.reset();
        m_content_length = -1;
      }
      if (log_enabled(853))
        log_write(853, VM::format("%1%|%2%|%3%", m_sock, m_content_length,
                                  wstring_to_string(m_local_path) + m_request->field("file_name")));
    }
  }
  if (m_content_length != 0 && m_content_length != -1) {
    m_status = 200;
  } else {
    m_content_length = static_cast<int64_t>(VM::web::not_found_body().size());
    if (dump_enabled(kDumpCategory))
      dump_write(kDumpCategory, VM::format("|bad request|sock=%1%|", m_sock));
  }
  return 0;
}

int CVmWebServerLocalHandler::produce() {
  if (m_finished) return 0;
  if (m_status == 404) {
    append_output(VM::web::not_found_body());
    m_sent = VM::web::not_found_body().size();
  } else if (is_report()) {
    append_output(report_text());
    m_sent = static_cast<uint64_t>(m_content_length);
  } else {
    const std::string file_type = m_request->field("file_type");
    if (file_type == "xml") {
      append_output(VM::web::crossdomain_body());
      m_sent = VM::web::crossdomain_body().size();
    } else if (file_type == "js") {
      append_output(VM::web::test_script_body());
      m_sent = VM::web::test_script_body().size();
    } else {
      const uint64_t remaining = static_cast<uint64_t>(m_content_length) - m_sent;
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(remaining, kPieceBytes));
      std::vector<uint8_t> buffer(n);
      if (read_range(m_file.get(), buffer.data(), m_sent, n) != 0) {
        // The file shrank or vanished after the length went out: end the
        // connection rather than send bytes that are not the file's.
        if (dump_enabled(kDumpCategory))
          dump_write(kDumpCategory,
                     VM::format("|local file read failed|sock=%1%|offset=%2%|", m_sock, m_sent));
        m_close_connection = true;
        m_finished = true;
        return 0;
      }
      append_output(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
      m_sent += n;
    }
  }
  if (m_sent == static_cast<uint64_t>(m_content_length)) m_finished = true;
  return 0;
}
