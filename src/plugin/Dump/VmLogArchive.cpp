/*
 * Packs one log file of the kernel home directory into a zip and sends it by FTP.
 * log_archive_and_upload checks its conditions before touching the disk, takes a path from
 * log_archive_name, writes the zip there and hands it to log_upload. A failure while zipping
 * removes the partial archive, while a failed upload leaves the finished one on disk. Nothing here
 * retries such leftovers; log_delete_archives clears them by the "log_" that begins their names.
 */
#include "plugin/Dump/VmLogArchive.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <Poco/Net/FTPClientSession.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmSettings.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr size_t kMacChars = 12;
constexpr uint32_t kMinWriteCount = 3;
constexpr uint32_t kMaxWriteCount = 1500000;
// The log server's account password; host, port and account are settings.
constexpr const char* kFtpPassword = "QorTuLenWipD";
constexpr size_t kUploadChunk = 256;

// An item's text as one file-name component.
std::string name_part(const std::wstring& text) {
  std::string part = wstring_to_string(text);
  std::replace_if(
      part.begin(), part.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  return part;
}

} // namespace

int log_delete_archives() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Gathered first and removed after the walk, because it is unspecified whether a directory
  // iterator notices entries deleted under it. A home directory that cannot be opened sets ec,
  // which ends the loop with nothing gathered.
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(kernel_home_dir_narrow(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().rfind("log_", 0) == 0) doomed.push_back(it->path());
  }
  std::sort(doomed.begin(), doomed.end());
  for (const auto& path : doomed)
    fs::remove(path, ec); // a non-empty folder stays
  return 0;
}

std::string log_archive_name(const std::string& prefix) {
  const int64_t wall = now_ms_absolute();
  int64_t seconds = wall / 1000;
  int64_t millis = wall % 1000;
  // Integer division truncates toward zero, so a wall time before 1970 leaves a negative
  // remainder: -1 ms splits into 0 s and -1 ms, corrected here to -1 s and 999 ms.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);

  const std::wstring mac = config_get_wstring(config_item::kRecordMacAddress).substr(0, kMacChars);
  std::string name = prefix;
  name += "_";
  name += kLogArchiveKernelVersion;
  name += "_" + std::to_string(utc.tm_year + 1900) + std::to_string(utc.tm_mon + 1) +
          std::to_string(utc.tm_mday);
  name += "_" + std::to_string(utc.tm_hour) + std::to_string(utc.tm_min) +
          std::to_string(utc.tm_sec) + std::to_string(millis);
  name += "_" + name_part(mac);
  name += "_" + name_part(config_get_wstring(config_item::kRecordUiVersion));
  name += "_" + name_part(config_get_wstring(config_item::kRecordPlatformName));
  name += ".zip";
  return kernel_home_dir_narrow() + "/" + name;
}

int log_archive_and_upload(const std::string& log_file_name, uint32_t write_count) {
  if (write_count < kMinWriteCount || write_count > kMaxWriteCount) return -1;
  if (config_get_int(config_item::kEnableLogUpload) == 0) return -1;

  const std::string archive = log_archive_name(kLogArchivePrefix);
  try {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    Poco::Zip::Compress zip(out, true);
    zip.addFile(Poco::Path(kernel_home_dir_narrow() + "/" + log_file_name),
                Poco::Path(log_file_name), Poco::Zip::ZipCommon::CM_DEFLATE,
                Poco::Zip::ZipCommon::CL_MAXIMUM);
    zip.close();
    out.close();
    // Closing flushes the last bytes, and an ofstream records a failure there in its state without
    // throwing. Throwing here sends a full disk through the same cleanup as a zip error.
    if (!out) throw std::ios_base::failure("archive not written");
  } catch (...) {
    // A half-written archive is worth nothing to the server.
    std::error_code ec;
    std::filesystem::remove(archive, ec);
    return -1;
  }
  return log_upload(archive, kLogUploadDirectory);
}

int log_upload(const std::string& archive_path, const std::string& remote_dir) {
  try {
    std::ifstream in(archive_path, std::ios::binary);
    if (!in) return -1;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in) return -1;

    const long long port = VM::setting_int("log_ftp_port", 21);
    if (port <= 0 || port > 65535) return -1;
    // Opened on a constructed session: a refused login then still closes the
    // control connection (the opening constructor leaks it).
    Poco::Net::FTPClientSession session;
    session.open(VM::setting_string("log_ftp_host"), static_cast<Poco::UInt16>(port),
                 VM::setting_string("log_ftp_user"), kFtpPassword);
    // A refusal throws, so a missing remote directory ends in the outer catch before any file is
    // created on the server.
    session.setWorkingDirectory(remote_dir);
    std::ostream& upload =
        session.beginUpload(std::filesystem::path(archive_path).filename().string());
    char chunk[kUploadChunk];
    std::streamoff copied = 0;
    // The size taken at opening fixes how much is sent: 600 bytes go as 256, 256 and 88, and an
    // empty file skips the loop.
    while (copied < size) {
      const auto want =
          static_cast<std::streamsize>(std::min<std::streamoff>(kUploadChunk, size - copied));
      in.read(chunk, want);
      if (in.gcount() != want) return -1; // a short copy is no upload; the session closes
      upload.write(chunk, want);
      if (!upload) return -1;
      copied += want;
    }
    // Ends the data connection and throws unless the server confirms the transfer, so the local
    // file is deleted only after that confirmation.
    session.endUpload();
    in.close();
    std::error_code ec;
    std::filesystem::remove(archive_path, ec);
    try {
      session.close();
    } catch (...) {
      // The file is on the server; a failed goodbye changes nothing.
    }
    return 0;
  } catch (...) {
    return -1;
  }
}
