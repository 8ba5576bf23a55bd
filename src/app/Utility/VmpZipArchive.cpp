/*
 * Writes a zip archive through minizip, from single files or whole folder trees. addDirectory
 * gathers and sorts the files, then passes each to addFile, which checks the entry name, opens an
 * entry, copies the file in chunks and closes the entry. close() finishes the archive and nulls
 * the shared zipFile handle, after which addFile refuses and the destructor has nothing left to
 * close.
 */
#include "app/Utility/VmpZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

struct VmpZipArchive::Handle {
  zipFile zf = nullptr;
  // Covers an archive dropped without close(). The result of zipClose is lost here, so a caller
  // that must know whether the archive was completed calls close() first.
  ~Handle() {
    if (zf) zipClose(zf, nullptr);
  }
};

namespace {

struct ZipArchiveFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Closes the entry being written, whatever path leaves addFile.
class EntryCloser {
public:
  explicit EntryCloser(zipFile zf) : m_zf(zf) {}
  ~EntryCloser() { close(); }
  bool close() {
    if (!m_zf) return true;
    const int rc = zipCloseFileInZip(m_zf);
    // Cleared even when the close failed, so the destructor does not close the same entry twice.
    m_zf = nullptr;
    return rc == ZIP_OK;
  }
  EntryCloser(const EntryCloser&) = delete;
  EntryCloser& operator=(const EntryCloser&) = delete;

private:
  zipFile m_zf;
};

} // namespace

VmpZipArchive::VmpZipArchive(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}

VmpZipArchive::~VmpZipArchive() = default;

std::unique_ptr<VmpZipArchive> VmpZipArchive::create(const std::string& path) {
  auto handle = std::make_unique<Handle>();
  handle->zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!handle->zf) return nullptr;
  return std::unique_ptr<VmpZipArchive>(new VmpZipArchive(std::move(handle)));
}

bool VmpZipArchive::isSafeEntryName(const std::string& name) {
  // minizip gets the name through c_str(), so an embedded NUL would store a shorter name than the
  // one checked.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  // Compares whole components: "a/../b" is refused, while "a..b/c" passes.
  for (const auto& part : fs::path(name)) {
    if (part == ".." || part == ".") return false;
  }
  return name.back() != '/';
}

bool VmpZipArchive::addFile(const std::string& file_path, const std::string& entry_name) {
  if (!m_handle->zf || !isSafeEntryName(entry_name)) return false;
  struct stat st {};
  if (::stat(file_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::unique_ptr<std::FILE, ZipArchiveFileCloser> in(std::fopen(file_path.c_str(), "rb"));
  if (!in) return false;

  zip_fileinfo info{};
  std::tm local{};
  const std::time_t mtime = st.st_mtime;
  if (::localtime_r(&mtime, &local)) {
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  }
  // Sizes from 4294967295 up do not fit the 32-bit zip fields, and the choice must be made before
  // any data is written.
  const int zip64 = st.st_size >= 0xffffffffLL ? 1 : 0;
  if (zipOpenNewFileInZip64(m_handle->zf, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK) {
    return false;
  }
  EntryCloser entry(m_handle->zf);
  std::vector<char> buffer(64 * 1024);
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
    if (zipWriteInFileInZip(m_handle->zf, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) return false;
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  if (std::ferror(in.get())) return false;
  // Closed explicitly because the last compressed bytes are written here, and the destructor would
  // drop a failure.
  return entry.close();
}

bool VmpZipArchive::addDirectory(const std::string& folder, const std::string& prefix) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) return false;
  bool ok = true;
  std::vector<fs::path> files;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    // Tested first because is_regular_file follows links and would accept a link to a file.
    if (it->is_symlink(ec)) continue;
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end()); // stable archive order
  for (const auto& file : files) {
    // addFile stands left of && so that the remaining files are still added after one fails. With
    // prefix "logs/", the file "a/b.txt" below the folder becomes "logs/a/b.txt".
    ok = addFile(file.string(), prefix + fs::relative(file, folder, ec).generic_string()) && ok;
  }
  return ok;
}

bool VmpZipArchive::close() {
  if (!m_handle->zf) return true;
  const int rc = zipClose(m_handle->zf, nullptr);
  m_handle->zf = nullptr;
  return rc == ZIP_OK;
}
