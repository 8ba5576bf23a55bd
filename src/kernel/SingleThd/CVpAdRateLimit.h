#pragma once
// CVpAdRateLimit: the kernel's rate caps while the application plays an
// advertisement. limit() caps the available upload at 10240 bytes/s and the
// download limit at 30720 bytes/s, remembering only the values it replaced
// (a rate already at or below its cap is left alone); recover() puts them
// back, unless somebody changed a capped rate meanwhile, in which case that
// newer value stays and the saved one is dropped.
//
// The same save-and-replace step for the download limit serves the task
// container (decrease_download / restore_download with the caller's own
// places).
//
// Held by the task dispatcher; kernel thread-pool thread only. The global
// rates and the speed-limit type live in CVpGlobalInfo.

#include <cstdint>

class CVpAdRateLimit {
public:
  static constexpr uint32_t kUploadCap = 10240;
  static constexpr uint32_t kDownloadCap = 30720;
  static constexpr int32_t kNone = -1;

  void limit();
  void recover();
  // saved_rate := the current download limit; the speed-limit type becomes
  // io_type and io_type receives the old type; the limit is applied kept.
  void decrease_download(uint32_t limit, int32_t& saved_rate, int32_t& io_type);
  // Applies `rate` (0: unlimited) and sets the speed-limit type.
  void restore_download(int32_t rate, int32_t type);

  int32_t saved_upload() const { return m_saved_upload; }
  int32_t saved_download() const { return m_saved_download; }
  int32_t saved_type() const { return m_saved_type; }

private:
  int32_t m_saved_upload = kNone;
  int32_t m_saved_download = kNone;
  int32_t m_saved_type = kNone;
};
