/*
 * Asks statvfs about the documents folder and turns its block counts into bytes or whole
 * mebibytes, with 0 on failure.
 */
#include "app/Utility/VMUtility_DiskInfo.h"

#include "app/Utility/VMUtility_File.h"

#include <sys/statvfs.h>

namespace {

bool read_documents_fs(struct statvfs& vfs) {
  return ::statvfs(VMUtility_File::iOSDocumentDirectory().c_str(), &vfs) == 0;
}

} // namespace

std::uint64_t VMUtility_DiskInfo::wholeDiskCapacity() {
  struct statvfs vfs {};
  return read_documents_fs(vfs) ? wholeMebibytes(static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize) : 0;
}

std::uint64_t VMUtility_DiskInfo::freeDiskCapacity() { return wholeMebibytes(freeDiskByteCapacity()); }

std::uint64_t VMUtility_DiskInfo::freeDiskByteCapacity() {
  struct statvfs vfs {};
  // f_bavail leaves out blocks reserved for privileged users; widening before the multiplication
  // keeps the product in 64 bits.
  return read_documents_fs(vfs) ? static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize : 0;
}
