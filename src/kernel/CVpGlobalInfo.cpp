/*
 * Holds the kernel's process-wide state: its identity, rate limits, traffic meters, peer counts
 * and seeding statistics. load_persisted() reads the configuration, builds the peer id from the
 * MAC address and the port offset and sets the first upload limit, so the MAC address has to be
 * set before it and the listening port after it. The identity, flux maps and seeding data are
 * guarded by m_info_mutex, the two token buckets by m_bucket_mutex and the two meters by
 * m_meter_mutex, while limits and peer counts are atomics. Callers reach the one instance through
 * global_info().
 */
#include "kernel/CVpGlobalInfo.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"
#include "foundation/VmText.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmPeerId.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// Configuration items read or written here.

constexpr int kDumpRates = 11;
constexpr int kLogListenPort = 902;

// A direction has to carry more than this many bytes before save_peak_speeds() stores its maximum,
// so that a short run does not replace a useful value.
constexpr uint64_t kPeakSaveMinBytes = 1048576;
constexpr uint64_t kHistoryUploadCeiling = 102400;
constexpr uint32_t kSavedMsNatType = 3;

// Every connect is counted in the active-mode counters: the kernel always
// runs in active mode.
constexpr bool kActiveMode = true;

void dump_rates(const std::string& text) {
  if (dump_enabled(kDumpRates)) dump_write(kDumpRates, text);
}

std::wstring upper_hex_wide(const uint8_t* bytes, size_t n) { return bytes_to_hex_wide(bytes, n); }

// The millisecond clock cut to 32 bits. It wraps after about 49.7 days, so differences have to be
// taken in unsigned arithmetic, as stat_seed_upload_on_unchoke() does.
int32_t global_info_clock32() { return static_cast<int32_t>(now_ms()); }

// The stable sort keeps equal amounts in map order, so on a tie the lower location number comes
// first.
std::vector<std::pair<uint16_t, uint32_t>> largest_first(const std::map<uint16_t, uint32_t>& flux) {
  std::vector<std::pair<uint16_t, uint32_t>> entries(flux.begin(), flux.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return entries;
}

// Hands over at most `limit` entries, the largest ones, and empties the source. What does not fit
// is dropped and not kept for the next call: with limit 2 and amounts 50, 80, 50 for locations 1,
// 2, 3, locations 2 and 1 are handed over and 3 is lost. insert() does not overwrite, so a
// location already present in `out` keeps its old amount.
void take_flux(std::map<uint16_t, uint32_t>& flux, std::map<uint16_t, uint32_t>& out,
               size_t limit) {
  if (flux.size() > limit) {
    const auto entries = largest_first(flux);
    out.insert(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(limit));
  } else {
    out.insert(flux.begin(), flux.end());
  }
  flux.clear();
}

} // namespace

// The kernel's own version serves as the UI version until one of the setters replaces it.
CVpGlobalInfo::CVpGlobalInfo() { set_ui_version(kernel_full_version()); }

void CVpGlobalInfo::set_mac_address(const uint8_t* mac6) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  if (mac6 == nullptr) {
    m_mac.fill(0);
    return;
  }
  std::memcpy(m_mac.data(), mac6, m_mac.size());
}

std::array<uint8_t, 6> CVpGlobalInfo::mac_address() const {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  return m_mac;
}

// A non-null pointer must have kVersionBytes readable bytes behind it, since all of them are
// copied whether or not a NUL comes earlier. Null leaves the version empty.
void CVpGlobalInfo::set_ui_version_bytes(const char* bytes32) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  m_version.fill(0);
  if (bytes32 != nullptr) std::memcpy(m_version.data(), bytes32, kVersionBytes);
}

void CVpGlobalInfo::set_ui_version(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  m_version.fill(0);
  // Copying one byte less than the array holds leaves a NUL from fill() at the end; longer text is
  // cut.
  std::memcpy(m_version.data(), text.data(), std::min(text.size(), kVersionBytes - 1));
}

std::string CVpGlobalInfo::ui_version() const {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  // set_ui_version_bytes() may fill the array without a NUL. find() then returns the end, and the
  // whole array becomes the string.
  const auto end = std::find(m_version.begin(), m_version.end(), '\0');
  return std::string(m_version.begin(), end);
}

std::string CVpGlobalInfo::platform_name() const {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  return m_platform_name;
}

VM::peer CVpGlobalInfo::local_peer_id() const {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  return m_local_peer_id;
}

// The order of steps matters: the NAT type and port offset are stored before the peer id is built
// from them, and the id is complete before it is published under the lock. The lock is taken only
// around member updates, so no configuration call in this method runs while it is held.
void CVpGlobalInfo::load_persisted() {
  const std::array<uint8_t, 6> mac = mac_address();
  config_set_string(config_item::kRecordMacAddress, upper_hex_wide(mac.data(), mac.size()));

  const std::string platform = ::platform_name(client_type());
  {
    std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
    m_platform_name = platform;
  }
  config_set_string(config_item::kRecordPlatformName, string_to_wstring(platform));
  config_set_string(config_item::kRecordUiVersion, string_to_wstring(ui_version()));

  // Run bookkeeping: the previous run's length when it ended cleanly.
  const int64_t now_s = now_ms_absolute() / 1000;
  const int64_t started = config_get_int(config_item::kVelStartupTime, static_cast<int>(now_s));
  const int64_t terminated = config_get_int(config_item::kVelTerminateTime);
  // A run that did not end cleanly leaves an end time older than its start and adds nothing. Start
  // 1000 and end 1600 add 600 seconds; start 2000 with 1600 still stored from an earlier run adds
  // none.
  if (started <= terminated) {
    const int64_t total = config_get_int(config_item::kVelmorinRunningTime) + (terminated - started);
    config_set_int(config_item::kVelmorinRunningTime, static_cast<int>(total));
  }
  // Overwritten only now, because the comparison above needs the start of the previous run.
  config_set_int(config_item::kVelStartupTime, static_cast<int>(now_s));
  config_set_int(config_item::kVelmorinRunningCount, config_get_int(config_item::kVelmorinRunningCount) + 1);

  m_last_nat_type.store(static_cast<uint32_t>(config_get_int(config_item::kLastNatType)));
  m_max_upload_peers.store(static_cast<uint32_t>(config_get_int(config_item::kMaxUploadPeerCount)));

  // Seeded from the kernel clock. Kernels on one host share its MAC address
  // and may draw alike; a harness that runs several gives each its own
  // listening-port offset (item 182), which keeps their peer ids apart.
  std::mt19937 random(static_cast<uint32_t>(now_ms()));
  std::uniform_int_distribution<int> fresh(0, 2147483647);
  // The draw is an argument and so happens even when the item is set. A configured port offset
  // therefore does not shift the random numbers drawn after it; the same holds for the region
  // below.
  m_port_offset.store(static_cast<uint32_t>(config_get_int(config_item::kListeningPort, fresh(random))));

  const int traits = config_get_int(config_item::kEnableF124PeerTraits);
  m_download_speed_class.store(
      compute_speed_class(static_cast<uint32_t>(config_get_int(config_item::kMaxDownloadSpeed2))));
  m_upload_history_max.store(static_cast<uint32_t>(config_get_int(config_item::kMaxUploadSpeed2)));
  const int region = config_get_int(config_item::kIpRegion, fresh(random));
  const int peer_track = config_get_int(config_item::kEnablePeerTrack);

  const auto r1 = static_cast<uint32_t>(fresh(random));
  const auto r2 = static_cast<uint32_t>(fresh(random));
  // The checksum is updated last, once the other fields have their final values.
  peer_id_t id;
  id.set_mac(mac.data(), mac.size())
      .set_port(m_port_offset.load())
      .apply_random(r1, r2, traits != 0, false)
      .set_flag4(true)
      .set_flag12()
      .set_version(kPeerIdVersion)
      .set_region_and_nat(static_cast<uint32_t>(region), m_last_nat_type.load())
      .set_flag11(peer_track != 0)
      .update_checksum();
  {
    std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
    m_local_peer_id = id.as_peer();
  }

  set_global_max_uprate(kStartupUploadRate, Keep::kOff);
  config_set_string(config_item::kGlobalPeerId, id.as_peer().to_hex_wide());

  if (config_get_int(config_item::kEnableAddMsInfo) != 0) {
    VM::saved_ms_info info;
    const std::string ip_text = wstring_to_string(config_get_wstring(config_item::kSavedMsIp));
    in_addr addr{};
    // inet_pton() writes network byte order, and ntohl() turns it into the host order kept in
    // m_saved_ms. Text that is not a valid IPv4 address leaves info.ip as it was constructed.
    if (inet_pton(AF_INET, ip_text.c_str(), &addr) == 1) info.ip = ntohl(addr.s_addr);
    info.tcp_port = static_cast<uint16_t>(config_get_int(config_item::kSavedMsTcpPort));
    info.udp_port = static_cast<uint16_t>(config_get_int(config_item::kSavedMsUdpPort));
    info.nat_type = kSavedMsNatType;
    std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
    m_saved_ms = info;
  }
}

// Gives the bucket the whole maximum, or what is left after a third has been reserved. The rest is
// found by subtraction, so the two parts always add up: a maximum of 1000 gives a share of 333 and
// a bucket rate of 667. It has to run after each change of the maximum or of the reserve flag,
// since it reads both.
void CVpGlobalInfo::set_upload_bucket_rate() {
  const uint32_t maximum = m_max_upload_rate.load();
  uint32_t bucket_rate = maximum;
  if (m_reserve_taken.load()) {
    m_reserved_share.store(maximum / 3);
    bucket_rate = maximum - maximum / 3;
  }
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  m_upload_bucket.set_rate(bucket_rate);
}

// Two values of `rate` are special: UINT32_MAX sets the maximum to 0, and 0 sets it to
// kUnlimitedUpload. Any other rate is taken as given with Keep::kOn, while Keep::kOff may raise
// it.
void CVpGlobalInfo::set_global_max_uprate(uint32_t rate, Keep keep) {
  uint32_t maximum = 0;
  if (rate == UINT32_MAX) {
    maximum = 0;
  } else if (rate == 0) {
    maximum = kUnlimitedUpload;
  } else if (keep == Keep::kOn) {
    maximum = rate;
  } else {
    // A rate below the default is lifted halfway towards it, and a rate above it stays as it is.
    // If the 32-bit sum wraps, max() still gives at least the rate itself.
    maximum = std::max((rate + kDefaultMaxUploadRate) / 2, rate); // unsigned 32-bit, as stored
  }
  // Stored first, because set_upload_bucket_rate() reads the maximum back from the member.
  m_max_upload_rate.store(maximum);
  set_upload_bucket_rate();
  dump_rates(VM::format("[set global max uprate]|rate=%1%|", maximum));
}

uint32_t CVpGlobalInfo::available_max_uprate() const {
  const uint32_t maximum = m_max_upload_rate.load();
  return m_reserve_taken.load() ? maximum - m_reserved_share.load() : maximum;
}

uint32_t CVpGlobalInfo::reserve_upload_share() {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  if (m_reserve_taken.load()) return m_reserved_share.load();
  // The flag has to be set before the bucket rate is computed, since the share is worked out only
  // when the flag is on. With a maximum of 900 the first call returns 300 and leaves the bucket
  // 600.
  m_reserve_taken.store(true);
  set_upload_bucket_rate();
  return m_reserved_share.load();
}

// Answers with the historical maximum while the present rate is below both it and
// kHistoryUploadCeiling, and with the present rate otherwise. With a history of 200000, a present
// rate of 50000 gives 200000, but 110000 is past the ceiling and gives 110000.
uint32_t CVpGlobalInfo::get_max_upload_rate() {
  const uint64_t now_rate = upload_rate();
  const uint32_t history = m_upload_history_max.load();
  const uint64_t answer =
      (now_rate < kHistoryUploadCeiling && now_rate < history) ? history : now_rate;
  dump_rates(VM::format("[get_max_upload_rate]|max_uprate=%1%|history_uprate=%2%|now_uprate=%3%|",
                        answer, history, now_rate));
  return static_cast<uint32_t>(std::min<uint64_t>(answer, UINT32_MAX));
}

// UINT32_MAX and 0 are treated alike: with Keep::kOff both become kUnlimitedDownload, with
// Keep::kOn both set a limit of 0. The bucket gets the same value that is stored as the limit.
void CVpGlobalInfo::apply_download_limit(uint32_t rate, Keep keep) {
  uint32_t limit = rate == UINT32_MAX ? 0 : rate;
  if (limit == 0 && keep == Keep::kOff) {
    limit = kUnlimitedDownload;
    dump_rates(VM::format("[limit download rate]|set the download rate to unlimited "
                          "rate|rate=%1%|artificial_limit_rate=%2%|",
                          limit, m_artificial_rate.load()));
  }
  m_download_rate_limit.store(limit);
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  m_download_bucket.set_rate(limit);
}

// A rate of 0 switches the artificial limit off, and Keep::kOff then makes the download limit
// unlimited.
void CVpGlobalInfo::set_artificial_download_limit(uint32_t rate, int32_t type) {
  m_artificial_rate.store(rate);
  m_artificial_type.store(type);
  m_artificial_on.store(rate != 0);
  apply_download_limit(rate, Keep::kOff);
  dump_rates(
      VM::format("[limit download rate]|set artificial download rate|artificial_rate=%1%|", rate));
}

// The larger of `value` and download_max_rate() picks the class, and each bound still belongs to
// the lower class: 215040 gives 112640 and 215041 gives 225280. It takes m_meter_mutex, which is
// not recursive, so the caller must not hold that mutex.
uint32_t CVpGlobalInfo::compute_speed_class(uint32_t value) {
  const uint64_t a = std::max<uint64_t>(value, download_max_rate());
  if (a <= 215040) return 112640;
  if (a <= 358400) return 225280;
  if (a <= 501760) return 358400;
  return 512000;
}

// Each call changes state: the stored class is classified again and the answer becomes the input
// of the next call. A stored 512000 lies above the last bound and so stays 512000 at any download
// rate.
uint32_t CVpGlobalInfo::download_speed_class() {
  const uint32_t cls = compute_speed_class(m_download_speed_class.load());
  m_download_speed_class.store(cls);
  return cls;
}

void CVpGlobalInfo::add_upload_bytes(uint64_t n, int32_t type) {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  m_upload_meter.add_bytes(n, type);
}

void CVpGlobalInfo::add_download_bytes(uint64_t n, int32_t type) {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  m_download_meter.add_bytes(n, type);
}

uint64_t CVpGlobalInfo::upload_rate() {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  return m_upload_meter.current_rate();
}

uint64_t CVpGlobalInfo::download_rate() {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  return m_download_meter.current_rate();
}

uint64_t CVpGlobalInfo::upload_max_rate() {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  return m_upload_meter.max_rate();
}

uint64_t CVpGlobalInfo::download_max_rate() {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  return m_download_meter.max_rate();
}

uint64_t CVpGlobalInfo::download_peak_rate() {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  return m_download_meter.peak_rate();
}

void CVpGlobalInfo::reset_download_peak() {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  m_download_meter.reset_peak();
}

uint64_t CVpGlobalInfo::take_upload_total(int32_t type) {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  return m_upload_meter.take_total(type);
}

uint64_t CVpGlobalInfo::take_download_total(int32_t type) {
  std::lock_guard<std::mutex> lock(m_meter_mutex);
  return m_download_meter.take_total(type);
}

// The meters are read in one locked section and the configuration is written after it, so writing
// does not hold up the byte counting. Each direction is judged by its own total.
void CVpGlobalInfo::save_peak_speeds() {
  uint64_t down_total = 0, down_max = 0, up_total = 0, up_max = 0;
  {
    std::lock_guard<std::mutex> lock(m_meter_mutex);
    down_total = m_download_meter.total_bytes();
    down_max = m_download_meter.max_rate();
    up_total = m_upload_meter.total_bytes();
    up_max = m_upload_meter.max_rate();
  }
  const auto as_item = [](uint64_t v) {
    // Configuration items are ints, so a larger rate is stored as INT32_MAX instead of being cut
    // to its low bits.
    return static_cast<int>(std::min<uint64_t>(v, INT32_MAX));
  };
  if (down_total > kPeakSaveMinBytes) config_set_int(config_item::kMaxDownloadSpeed2, as_item(down_max));
  if (up_total > kPeakSaveMinBytes) config_set_int(config_item::kMaxUploadSpeed2, as_item(up_max));
}

uint64_t CVpGlobalInfo::consume_upload_tokens(uint64_t n) {
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  return m_upload_bucket.consume(n);
}

void CVpGlobalInfo::refund_upload_tokens(uint64_t n) {
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  m_upload_bucket.refund(n);
}

uint64_t CVpGlobalInfo::consume_download_tokens(uint64_t n) {
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  return m_download_bucket.consume(n);
}

void CVpGlobalInfo::refund_download_tokens(uint64_t n) {
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  m_download_bucket.refund(n);
}

CVpGlobalInfo::BucketState CVpGlobalInfo::upload_bucket_state() const {
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  // Read under one lock, so the three values belong to the same moment.
  return {m_upload_bucket.get_rate(), m_upload_bucket.capacity(), m_upload_bucket.tokens()};
}

CVpGlobalInfo::BucketState CVpGlobalInfo::download_bucket_state() const {
  std::lock_guard<std::mutex> lock(m_bucket_mutex);
  return {m_download_bucket.get_rate(), m_download_bucket.capacity(), m_download_bucket.tokens()};
}

// Changes the count without a lock. When another thread gets in between, compare_exchange_weak()
// reloads `current` and the sum is formed again from the new value. The 64-bit sum cannot
// overflow, and the result is held between 0 and INT32_MAX: a count of 2 with a delta of -5
// becomes 0.
void CVpGlobalInfo::add_upload_peer_count(int32_t delta) {
  int32_t current = m_upload_peers.load();
  int32_t next = 0;
  do {
    const int64_t sum = static_cast<int64_t>(current) + delta;
    next = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
  } while (!m_upload_peers.compare_exchange_weak(current, next));
}

// The maximum may be lower than the present count, so the comparison guards the unsigned
// subtraction: 3 of 10 leaves 7, and 12 of 10 leaves 0 instead of wrapping.
uint32_t CVpGlobalInfo::spare_upload_peer_count() const {
  const int32_t count = m_upload_peers.load();
  const uint32_t maximum = m_max_upload_peers.load();
  return static_cast<int64_t>(count) < static_cast<int64_t>(maximum)
             ? maximum - static_cast<uint32_t>(count)
             : 0;
}

void CVpGlobalInfo::set_listen_port(uint16_t base) {
  // Only the low 16 bits of the sum count, so the port wraps round: base 60000 with offset 10000
  // gives 70000 - 65536 = 4464.
  const auto port = static_cast<uint16_t>((base + m_port_offset.load()) & 0xFFFF);
  m_listen_port.store(port);
  if (log_enabled(kLogListenPort)) log_write(kLogListenPort, VM::format("%1%", port));
}

// A value outside 1 to 3 is ignored and the previous type stays.
void CVpGlobalInfo::set_net_type(uint32_t type) {
  if (type >= 1 && type <= 3) m_net_type.store(type);
}

// An address of 0 means that nothing is saved: the answer is -1 and `out` is left untouched.
// Otherwise `out` is filled and the answer is 1.
int32_t CVpGlobalInfo::get_saved_ms_info(VM::saved_ms_info& out) const {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  if (m_saved_ms.ip == 0) return -1;
  out = m_saved_ms;
  return 1;
}

void CVpGlobalInfo::add_download_location_flux(uint16_t location, uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  m_download_flux[location] += bytes;
}

void CVpGlobalInfo::add_upload_location_flux(uint16_t location, uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  m_upload_flux[location] += bytes;
}

void CVpGlobalInfo::take_location_flux(std::map<uint16_t, uint32_t>& out, size_t limit) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  take_flux(m_download_flux, out, limit);
}

void CVpGlobalInfo::take_upload_location_flux(std::map<uint16_t, uint32_t>& out, size_t limit) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  take_flux(m_upload_flux, out, limit);
}

// The first non-zero count starts the seeding clock. Later calls, also those with 0, only update
// the number of tasks and leave the start time alone.
void CVpGlobalInfo::update_seeding_flag(uint32_t seeding_tasks) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  if (seeding_tasks != 0 && !m_seed.started) {
    m_seed.started = true;
    m_seed.start_time = global_info_clock32();
    m_seed.last_change = m_seed.start_time;
    m_seed.seeding_tasks = seeding_tasks;
    dump_rates(
        VM::format("[init start seeding flag when seeding]|seeding tasks=%1%|", seeding_tasks));
  } else if (m_seed.started) {
    m_seed.seeding_tasks = seeding_tasks;
  }
}

// Books the time since the last change under the number of unchoked uploads that held during it.
// The bucket is picked from `after` and the direction alone, so callers have to report changes one
// upload at a time. Until seeding has started, a change to 0 is ignored.
void CVpGlobalInfo::stat_seed_upload_on_unchoke(uint32_t before, uint32_t after) {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  if (!m_seed.started) {
    if (after == 0) return;
    m_seed.started = true;
    dump_rates(VM::format("[init start seeding flag when unchoke peer]|seeding tasks=%1%|",
                          m_seed.seeding_tasks));
  }
  const int32_t now = global_info_clock32();
  const auto seconds_since = [now](int32_t from) {
    // Unsigned subtraction gives the right distance across a wrap of the clock: from 2147483000 to
    // -2147482296 is 2000 ms, so 2 seconds. A negative distance counts as 0.
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(from));
    return d > 0 ? static_cast<uint32_t>(d / 1000) : 0U;
  };
  const uint32_t interval = seconds_since(m_seed.last_change);
  // Kept for the log line, because last_change is overwritten before it is written.
  const int32_t previous = m_seed.last_change;
  m_seed.last_change = now;
  m_seed.seeding_seconds = seconds_since(m_seed.start_time);
  dump_rates(
      VM::format("[stat seed upload info]|pre=%1%|after=%2%|lasttime=%3%|nowtime=%4%|interval=%5%|"
                 "zero=%6%|one=%7%|two=%8%|three=%9%|total=%10%|",
                 before, after, previous / 1000, now / 1000, interval, m_seed.zero, m_seed.one,
                 m_seed.two, m_seed.three, m_seed.seeding_seconds));
  m_seed.most_unchoked = std::max(m_seed.most_unchoked, after);
  // The interval just ended was spent with the previous number of unchoked
  // uploads, which is one less (rising) or one more (falling) than `after`.
  if (after > before) {
    // A rise from 1 to 2 after 30 seconds adds 30 to `one`. A rise to 5 or more ends a time with
    // at least four uploads, which has no counter.
    switch (after) {
    case 1:
      m_seed.zero += interval;
      break;
    case 2:
      m_seed.one += interval;
      break;
    case 3:
      m_seed.two += interval;
      break;
    case 4:
      m_seed.three += interval;
      break;
    default:
      break;
    }
  } else if (after < before) {
    // A fall from 3 to 2 ends a time with three uploads and so adds to `three`. A fall to 3 or
    // more is not counted.
    switch (after) {
    case 0:
      m_seed.one += interval;
      break;
    case 1:
      m_seed.two += interval;
      break;
    case 2:
      m_seed.three += interval;
      break;
    default:
      break;
    }
  }
}

CVpGlobalInfo::SeedStats CVpGlobalInfo::seed_stats() const {
  std::lock_guard<std::recursive_mutex> lock(m_info_mutex);
  return m_seed;
}

void CVpGlobalInfo::add_tcp_active_connect() {
  (kActiveMode ? m_tcp_act_connect : m_tcp_act_connect_sli).fetch_add(1);
}

void CVpGlobalInfo::add_tcp_active_connect_succ() {
  (kActiveMode ? m_tcp_act_connect_succ : m_tcp_act_connect_succ_sli).fetch_add(1);
}

void CVpGlobalInfo::add_tcp_passive_connect_succ() {
  (kActiveMode ? m_tcp_passive_connect_succ : m_tcp_passive_connect_succ_sli).fetch_add(1);
}

namespace {
std::mutex g_global_info_instance_mutex;
// Leaked on purpose: kernel threads may still use it while the process exits.
std::atomic<CVpGlobalInfo*> g_global_info_instance{nullptr};
} // namespace

CVpGlobalInfo& global_info() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished object and needs no lock.
  if (CVpGlobalInfo* info = g_global_info_instance.load(std::memory_order_acquire)) return *info;
  std::lock_guard<std::mutex> lock(g_global_info_instance_mutex);
  // Checked again under the lock, since another thread may have created the instance after the
  // first look.
  if (g_global_info_instance.load() == nullptr)
    g_global_info_instance.store(new CVpGlobalInfo(), std::memory_order_release);
  return *g_global_info_instance.load();
}

void global_info_reset() {
  std::lock_guard<std::mutex> lock(g_global_info_instance_mutex);
  // The new instance is in place before the old one is deleted. References obtained earlier from
  // global_info() end with the old object, so nobody may still be using one, and the new object
  // has not run load_persisted().
  delete g_global_info_instance.exchange(new CVpGlobalInfo());
}
