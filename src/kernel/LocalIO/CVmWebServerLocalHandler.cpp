#include "kernel/LocalIO/CVmWebServerLocalHandler.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/VmFormat.h"
#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "kernel/LocalIO/CVmWebServerRequestFileNameParser.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/common/VmFile.h"
#include "kernel/common/VmRawFile.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kDumpCategory = 27;

// Size of a regular file, -1 for anything else.
int64_t regular_file_size(const std::wstring& path) {
  if (is_regular_file(path) != 0) return -1;
  return file_size(path);
}

// A file name from a request that cannot leave the cache folder: no "..",
// no leading '/', no NUL. The name may come from a header or the query as
// well as from the path, and the folder is joined to it as it stands.
bool name_stays_in_folder(const std::string& name) {
  return name.find("..") == std::string::npos && (name.empty() || name.front() != '/') &&
         name.find('\0') == std::string::npos;
}

// The file `name` names in `folder` with every symbolic link followed, or
// nothing when that leaves the folder. A link put in the cache folder let
// the server answer any file the process could read, to other machines
// too; the name itself passes name_stays_in_folder.
std::optional<std::wstring> resolved_in_folder(const std::wstring& folder,
                                               const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::canonical(wstring_to_string(folder), ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(root / name, ec);
  if (ec) return std::nullopt;
  const auto [in_root, in_file] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (in_root != root.end() || in_file == file.end()) return std::nullopt;
  return string_to_wstring(file.string());
}

// Exactly `length` bytes at `offset`, or -1.
int read_file_range(const std::wstring& path, uint8_t* buffer, uint64_t offset, uint32_t length) {
  raw_file file(wstring_to_string(path));
  if (file.open(std::ios_base::in) != 0) return -1;
  return file.read_at(buffer, static_cast<int64_t>(offset), length);
}
} // namespace

std::wstring CVmWebServerLocalHandler::cache_folder() {
  return kernel_home_dir() + L"/velmorin/cache/flashNew/";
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
    } else if (const auto file = resolved_in_folder(m_local_path, m_request->field("file_name"))) {
      m_file_path = *file;
      m_content_length = regular_file_size(m_file_path);
      if (log_enabled(853))
        log_write(853, VM::format("%1%|%2%|%3%", m_sock, m_content_length,
                                  wstring_to_string(m_file_path)));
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
      if (read_file_range(m_file_path, buffer.data(), m_sent, n) != 0) {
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
