/*
 * Helpers that check and store seed files, derive backup addresses and build the kernel's folder
 * paths. Each works from its arguments, the settings and the kernel home, and keeps nothing
 * between calls. Writing does not look at the checksum, so a caller that needs verified content
 * runs the check itself first. Both backup builders go through one host substitution, which reads
 * the settings afresh on each call.
 */
#include "kernel/Task/VmTaskFileUtil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "VM/VmTorrentParser.h"
#include "foundation/VmHome.h"
#include "foundation/VmSettings.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskUrl.h"
#include "kernel/common/CVmSha1Engine.h"
#include "kernel/common/VmFile.h"
#include "kernel/fcb/VmFileIo.h"
#include "plugin/Dump/VmDump.h"

int32_t write_seed_file(const std::wstring& path, const char* data, size_t length) {
  std::string target = wstring_to_string(path);
  std::string temp = target + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "w+b");
  if (!f) {
    // errno is saved at once, because building and writing the dump line may change it.
    int32_t e = errno;
    if (dump_enabled(8))
      dump_write(8, "file open fail|path=" + target + "|err=" + std::to_string(e) + "|");
    return e ? e : -1;
  }
  // The first failure wins: later steps still run, so the stream is closed, but they set a code
  // only while error is 0. EIO stands in when errno is 0, so a failure never returns 0.
  int32_t error = 0;
  if (length > 0 && (!data || std::fwrite(data, 1, length, f) != length))
    error = errno ? errno : EIO;
  if (std::fflush(f) != 0 && !error)
    error = errno ? errno : EIO;
  if (std::fclose(f) != 0 && !error)
    error = errno ? errno : EIO;
  if (!error && std::rename(temp.c_str(), target.c_str()) != 0)
    error = errno ? errno : EIO;
  if (error) {
    std::remove(temp.c_str());
    if (dump_enabled(8))
      dump_write(8, "file write fail|path=" + target + "|err=" + std::to_string(error) + "|");
  }
  return error;
}

int32_t make_json_url(const std::wstring& key, const std::wstring& hash_text, std::wstring& url) {
  return build_torrent_list_address(key, hash_text, url);
}

namespace {
std::wstring replace_host(std::wstring url, const std::string& from, const std::string& to, bool last) {
  std::wstring f = string_to_wstring(from), t = string_to_wstring(to);
  // An empty search text matches at position 0 (or at the end for rfind), so without this return
  // the new host would be inserted into the address.
  if (f.empty())
    return url;
  size_t pos = last ? url.rfind(f) : url.find(f);
  if (pos != std::wstring::npos)
    url.replace(pos, f.size(), t);
  return url;
}
} // namespace

std::wstring make_seed_backup_url(const std::wstring& url) {
  std::wstring out = url;
  size_t pos = out.rfind(L".vmp");
  if (pos != std::wstring::npos)
    out.replace(pos, 4, L".gif");
  return replace_host(out, VM::setting_string("seed_host"), VM::setting_string("seed_backup_host"), false);
}

std::wstring make_json_backup_url(const std::wstring& url) {
  std::string base = VM::setting_string("metadata_url_base");
  size_t scheme = base.find("://");
  std::string host = scheme == std::string::npos ? base : base.substr(scheme + 3);
  host = host.substr(0, host.find(':'));
  return replace_host(url, host, VM::setting_string("metadata_backup_host"), true);
}

int32_t move_seed_file(const std::wstring& from, const std::wstring& to) {
  return file_rename(from, to) == 0 ? 0 : -1;
}

VM::peer peer_from_text(const std::string& text) {
  uint8_t bytes[20] = {'0'};
  std::copy_n(text.data(), std::min<size_t>(text.size(), 20), bytes);
  return VM::peer(bytes, 20);
}

// A lone "%" is taken as literal text: "100%" stays as it is, while "a%20b%20c" is decoded.
std::wstring url_decode_name(const std::wstring& name) {
  size_t first = name.find(L'%');
  if (first == std::wstring::npos || first == name.rfind(L'%'))
    return name;
  return string_to_wstring(url_decode_utf8(wstring_to_string(name)));
}

std::wstring json_ret_name(const char* text, size_t length) {
  if (!text)
    return {};
  json_flat_map m;
  if (json_flatten_text(std::string(text, length), m) != 0)
    return {};
  auto it = m.find(".ret.name");
  return it == m.end() ? std::wstring() : L"\\" + string_to_wstring(it->second);
}

bool seed_file_check(const char* data, size_t length) {
  // Shorter than 40 bytes there is no checksum to read; 40 bytes are the
  // checksum of an empty content.
  if (!data || length < 40)
    return false;
  // For 100 bytes the tail is bytes 60 to 99 and the digest covers bytes 0 to 59. Both sides are
  // upper-cased, so the case of either does not matter.
  std::string tail(data + length - 40, 40);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::toupper(c); });
  CVmSha1Engine sha;
  sha.update(data, length - 40);
  std::string digest = sha.hex_digest();
  std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::toupper(c); });
  bool ok = digest == tail;
  if (dump_enabled(8))
    dump_write(8, ok ? "check file ok|" : "check file fail");
  return ok;
}

// Negative lengths are dropped before the cast, which would turn -1 into a huge unsigned number.
uint64_t torrent_total_length(const VM::torrent_file& torrent) {
  uint64_t total = 0;
  for (const auto& [path, length] : torrent.m_files)
    total += length > 0 ? static_cast<uint64_t>(length) : 0;
  return total;
}

std::wstring kernel_serv_dir() { return kernel_home_dir() + L"/velmorin/serv/"; }

// The doubled slashes are part of the returned text, so comparing it as a string with a
// single-slash path to the same folder fails.
std::wstring get_control_directory() {
  const std::wstring path = double_slashes(kernel_home_dir()) + L"//velmorin//control//";
  if (is_directory(path) == -1) {
    int error = 0;
    FileSystem::make_directories(path, error);
  }
  return path;
}

bool url_has_crt(const std::wstring& url) { return !url.empty() && url.find(L"crt=1") != std::wstring::npos; }
