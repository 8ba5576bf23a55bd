#pragma once
// Upload of the previous run's log: zipped into a "log_*.zip" archive in the
// kernel home directory and sent by FTP into "clog_ios" on the log server
// (settings log_ftp_host, log_ftp_port, log_ftp_user). Archives are temporary:
// deleted after a successful upload, and by log_delete_archives() (VmLog.h)
// before every upload and at kernel start.
//
// Runs on the log channel's thread; blocks for the network. Failures are
// answered as -1 and never reported further.

#include <cstdint>
#include <string>

// Version stamped into archive names.
inline constexpr const char* kLogArchiveKernelVersion = "2.8.8.124";
inline constexpr const char* kLogArchivePrefix = "log";
inline constexpr const char* kLogUploadDirectory = "clog_ios";

// Path of a new archive: home + "/" + prefix_version_date_time_mac_ui_platform
// + ".zip", with the UTC date and time of the kernel's wall clock written
// without leading zeros (date Y M D, time h m s ms), the MAC text of item 249
// (at most 12 characters, "F0E1D2C3B4A5" when unset), the UI version (item
// 253) and the platform name (item 252). Path separators in the item texts
// become "_", so the archive stays in the home directory.
std::string log_archive_name(const std::string& prefix);

// Zips `log_file_name` (a file of the kernel home directory, stored under its
// name with deflate at the maximum level) and uploads the archive. Does
// nothing (-1) unless 3 <= write_count <= 1500000 (messages queued this run)
// and item 238 "enable_log_upload" is non-zero. 0 when uploaded.
int log_archive_and_upload(const std::string& log_file_name, uint32_t write_count);

// Uploads one local file by FTP into `remote_dir` under its file name; on
// success deletes the local file. 0, or -1 (the local file stays).
int log_upload(const std::string& archive_path, const std::string& remote_dir);
