/*
 * Swaps the process-wide upload and download limits for fixed caps and later swaps the old values
 * back. Each direction has its own saved value, with kNone meaning nothing to restore, so
 * recover() without an earlier limit() changes no rate.
 */
#include "kernel/SingleThd/CVpAdRateLimit.h"

#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kDumpRates = 11;

} // namespace

void CVpAdRateLimit::limit() {
  CVpGlobalInfo& info = global_info();
  const uint32_t up = info.available_max_uprate();
  // Zero means no limit, so it is capped too: 0 or 50000 becomes 10240, while 8000 stays and
  // nothing is saved. A repeated call finds 10240, which is not above the cap, and so keeps the
  // first saved value.
  if (up == 0 || up > kUploadCap) {
    m_saved_upload = static_cast<int32_t>(info.available_max_uprate());
    info.set_global_max_uprate(kUploadCap, CVpGlobalInfo::Keep::kOn);
  }
  const uint32_t down = info.download_rate_limit();
  if (down == 0 || down > kDownloadCap) decrease_download(kDownloadCap, m_saved_download, m_saved_type);
}

void CVpAdRateLimit::recover() {
  CVpGlobalInfo& info = global_info();
  if (m_saved_upload != kNone) {
    // Only a rate still exactly at the cap counts as ours. A saved 0 differs from kNone, so having
    // no limit is restored as well.
    if (info.available_max_uprate() == kUploadCap) {
      info.set_global_max_uprate(static_cast<uint32_t>(m_saved_upload), CVpGlobalInfo::Keep::kOn);
    }
    m_saved_upload = kNone;
  }
  if (m_saved_download != kNone) {
    // If the limit is now 50000, say, neither the rate nor the type is put back.
    if (info.download_rate_limit() == kDownloadCap) {
      restore_download(m_saved_download, m_saved_type);
      if (dump_enabled(kDumpRates)) {
        dump_write(kDumpRates,
                   VM::format("[limit download rate]|recovery the download rate from adv recovery|rate=%1%|",
                              m_saved_download));
      }
    }
    if (dump_enabled(kDumpRates)) {
      dump_write(kDumpRates, "[limit download rate]|after recovery the download rate from adv recovery|");
    }
    m_saved_download = kNone;
    m_saved_type = kNone;
  }
}

void CVpAdRateLimit::decrease_download(uint32_t limit, int32_t& saved_rate, int32_t& io_type) {
  CVpGlobalInfo& info = global_info();
  saved_rate = static_cast<int32_t>(info.download_rate_limit());
  // The old type is held in a local because io_type is both input and output: it must be applied
  // before it is overwritten.
  const int32_t old_type = info.get_speed_limit_type();
  info.set_speed_limit_type(io_type);
  io_type = old_type;
  info.apply_download_limit(limit, CVpGlobalInfo::Keep::kOn);
  if (dump_enabled(kDumpRates)) {
    dump_write(kDumpRates,
               VM::format("[limit download rate]|decrease download rate for adv recovery|old rate=%1%|limit=%2%|"
                          "old type=%3%|",
                          saved_rate, limit, old_type));
  }
}

void CVpAdRateLimit::restore_download(int32_t rate, int32_t type) {
  CVpGlobalInfo& info = global_info();
  info.apply_download_limit(static_cast<uint32_t>(rate), CVpGlobalInfo::Keep::kOff);
  info.set_speed_limit_type(type);
}
