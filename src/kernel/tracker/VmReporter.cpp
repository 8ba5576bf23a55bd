/*
 * Formats statistics as "dt=<type>&key=value" records and queues them as jobs on a reactor owned
 * by one process-wide reporter. The flat functions load that reporter from an atomic pointer and
 * do nothing when it is null; the others end in QueueLocked, which adds the job under the
 * reporter's mutex. reporter_create has to succeed before records are accepted, and
 * reporter_release stops the reactor first and then clears the pointer. The mode sent as "pvs" is
 * kept outside the reporter and is read when a record is formatted, so a queued record keeps the
 * mode it was built with.
 */
#include "kernel/tracker/VmReporter.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/tracker/CBootstrapVisitor.h"
#include "kernel/tracker/CDataReporter.h"
#include "kernel/tracker/CReactor.h"
#include "kernel/tracker/CReportPolicy.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmConfigItems.h"

namespace {

constexpr int kDefaultBootstrapPort = 8000;
constexpr uint64_t kRecordIntervalS = 30;
constexpr size_t kRecordBuffer = 1024;
constexpr int64_t kSentPollMs = 10;

// The mode shared by the whole process. It is atomic because records read it without taking the
// reporter's mutex; Init overwrites the starting value of 3.
std::atomic<uint16_t> g_pvs{3};

// The reporter behind the flat entry points. Entry points run on any thread;
// the reactor pointer is swapped out under m_mutex so that no caller queues
// into a reactor being destroyed.
class IReporter {
public:
  virtual ~IReporter() = default;
  virtual int Init(const std::string& version, const std::string& peer_id, uint32_t local_ip,
                   const std::string& host, uint16_t port, uint16_t pvs, const std::string& guid,
                   const std::string& mac) = 0;
  virtual void Stop() = 0;
  // The parameters of the Report methods carry the names of the record fields they fill. Many
  // neighbours have the same type, so the compiler would not notice two swapped arguments; check
  // the order against the format string.
  virtual void ReportTracker(const std::string& ih, uint64_t tip, uint64_t tu) = 0;
  virtual void ReportHs(uint64_t hi, int32_t lm, uint64_t tu) = 0;
  virtual void ReportInlinePage(uint64_t sip, uint64_t tu) = 0;
  virtual void ReportTorrentDownload(uint64_t sip, const std::string& turl, bool ok, bool exist,
                                     uint64_t tu) = 0;
  virtual void ReportMs(const std::string& ih, uint64_t mi, uint64_t mdr, uint64_t adr,
                        uint64_t td) = 0;
  virtual void ReportTaskStat(const task_stat_values& v) = 0;
  virtual void ReportTcp(uint64_t atc, uint64_t ptc, uint64_t atsc, uint64_t ptsc, int32_t nt) = 0;
  virtual void ReportUdpt(uint64_t auc, uint64_t puc, uint64_t ausc, uint64_t pusc, int32_t nt) = 0;
  virtual void ReportAgent(uint64_t aac, uint64_t pac, uint64_t aasc, uint64_t pasc,
                           int32_t nt) = 0;
  virtual void ReportNat(uint64_t anc, uint64_t pnc, uint64_t ansc, uint64_t pnsc, int32_t nt) = 0;
  virtual void ReportTaskFlush(const std::string& ih, uint64_t ud, uint64_t uu, uint64_t td,
                               uint64_t tu, int32_t nt) = 0;
  virtual void ReportPlayBuffering(const std::string& ih, uint64_t bt, int32_t ok, int32_t tt,
                                   int32_t nt) = 0;
  virtual void ReportPlayHalt(const std::string& ih, uint64_t hc, uint64_t hta, uint64_t tpt,
                              int32_t tt, int32_t nt) = 0;
  virtual void ReportSysResUsed(const std::string& os, uint64_t mem, uint64_t vmvm, uint64_t vmpm,
                                uint16_t pvs) = 0;
  virtual void ReportRecord(const std::string& record) = 0;
  virtual void SetPvs(uint16_t pvs) = 0;
  virtual void SetMac(const char* mac) = 0;
  virtual bool WaitSent(int64_t max_ms) = 0;
};

class CReporterImpl final : public IReporter {
public:
  int Init(const std::string& version, const std::string& peer_id, uint32_t local_ip,
           const std::string& host, uint16_t port, uint16_t pvs, const std::string& guid,
           const std::string& mac) override {
    // These members are set without the lock because reporter_create publishes the reporter only
    // after Init has returned.
    g_pvs = pvs;
    m_version = version;
    m_vv = reporter_version_value(version);
    m_peer_id = peer_id;
    m_local_ip = local_ip;
    m_mac = mac;
    std::lock_guard lock(m_mutex);
    if (m_reactor == nullptr) m_reactor = new CReactor();
    CReportPolicy::Instance();
    // The visitor gets the peer id as raw bytes, whereas the init record below carries it as the
    // hex text.
    m_reactor->AddJob(new CBootstrapVisitor(hex_to_bytes(peer_id), host, port, m_vv));
    // Built here rather than through Format, which would lock m_mutex a second time (a std::mutex
    // is not recursive) and would queue the record with a retry limit of 0.
    char buffer[kRecordBuffer] = {};
    const int n = std::snprintf(buffer, sizeof buffer, "dt=init&cvs=%s&pid=%s&pip=%" PRIu32
                                "&pvs=%u&guid=%s", version.c_str(), peer_id.c_str(), local_ip,
                                static_cast<unsigned>(g_pvs.load()), guid.c_str());
    QueueLocked(std::string(buffer, clamp(n)), CJobBase::kUnlimited);
    // Started last, with the bootstrap job and the init record already queued. A non-zero result
    // makes reporter_create stop and delete this reporter.
    return m_reactor->Start();
  }

  void Stop() override {
    CReactor* reactor = nullptr;
    {
      std::lock_guard lock(m_mutex);
      // Once the pointer is null, QueueLocked drops new records and WaitSent returns true.
      // Retiring the reactor after the lock is released means that reporting threads wait only for
      // this exchange.
      reactor = std::exchange(m_reactor, nullptr);
    }
    CReactor::Retire(reactor);
    CReportPolicy::Forget();
  }

  void ReportTracker(const std::string& ih, uint64_t tip, uint64_t tu) override {
    Format("dt=tracker&ih=%s&tip=%" PRIu64 "&tu=%" PRIu64 "&pvs=%u", ih.c_str(), tip, tu, Pvs());
  }
  void ReportHs(uint64_t hi, int32_t lm, uint64_t tu) override {
    Format("dt=hs&hi=%" PRIu64 "&lm=%d&tu=%" PRIu64 "&pvs=%u", hi, lm, tu, Pvs());
  }
  void ReportInlinePage(uint64_t sip, uint64_t tu) override {
    Format("dt=inline_page&sip=%" PRIu64 "&tu=%" PRIu64 "&pvs=%u", sip, tu, Pvs());
  }
  void ReportTorrentDownload(uint64_t sip, const std::string& turl, bool ok, bool exist,
                             uint64_t tu) override {
    Format("dt=torrent_download&sip=%" PRIu64 "&turl=%s&ok=%d&exist=%d&tu=%" PRIu64 "&pvs=%u", sip,
           turl.c_str(), ok ? 1 : 0, exist ? 1 : 0, tu, Pvs());
  }
  void ReportMs(const std::string& ih, uint64_t mi, uint64_t mdr, uint64_t adr,
                uint64_t td) override {
    Format("dt=ms&ih=%s&mi=%" PRIu64 "&mdr=%" PRIu64 "&adr=%" PRIu64 "&td=%" PRIu64 "&pvs=%u",
           ih.c_str(), mi, mdr, adr, td, Pvs());
  }
  // The collector reads the mode before the rate-limit field in this record.
  void ReportTaskStat(const task_stat_values& v) override {
    Format("dt=task_stat&btd=%" PRIu64 "&btp=%" PRIu64 "&btsd=%" PRIu64 "&btst=%" PRIu64
           "&ftd=%" PRIu64 "&ftp=%" PRIu64 "&ftsd=%" PRIu64 "&ftst=%" PRIu64 "&dr=%" PRIu64
           "&ur=%" PRIu64 "&pvs=%u&mdt=%" PRIu64,
           v.btd, v.btp, v.btsd, v.btst, v.ftd, v.ftp, v.ftsd, v.ftst, v.dr, v.ur, Pvs(), v.mdt);
  }
  void ReportTcp(uint64_t atc, uint64_t ptc, uint64_t atsc, uint64_t ptsc, int32_t nt) override {
    Counters("tcp", "atc", "ptc", "atsc", "ptsc", atc, ptc, atsc, ptsc, nt);
  }
  void ReportUdpt(uint64_t auc, uint64_t puc, uint64_t ausc, uint64_t pusc, int32_t nt) override {
    Counters("udpt", "auc", "puc", "ausc", "pusc", auc, puc, ausc, pusc, nt);
  }
  void ReportAgent(uint64_t aac, uint64_t pac, uint64_t aasc, uint64_t pasc, int32_t nt) override {
    Counters("agent", "aac", "pac", "aasc", "pasc", aac, pac, aasc, pasc, nt);
  }
  void ReportNat(uint64_t anc, uint64_t pnc, uint64_t ansc, uint64_t pnsc, int32_t nt) override {
    Counters("nat", "anc", "pnc", "ansc", "pnsc", anc, pnc, ansc, pnsc, nt);
  }
  void ReportTaskFlush(const std::string& ih, uint64_t ud, uint64_t uu, uint64_t td, uint64_t tu,
                       int32_t nt) override {
    Format("dt=task_flush&ih=%s&ud=%" PRIu64 "&uu=%" PRIu64 "&td=%" PRIu64 "&tu=%" PRIu64
           "&nt=%d&pvs=%u",
           ih.c_str(), ud, uu, td, tu, nt, Pvs());
  }
  void ReportPlayBuffering(const std::string& ih, uint64_t bt, int32_t ok, int32_t tt,
                           int32_t nt) override {
    Format("dt=play_buffering&ih=%s&bt=%" PRIu64 "&ok=%d&tt=%d&nt=%d&pvs=%u", ih.c_str(), bt, ok,
           tt, nt, Pvs());
  }
  void ReportPlayHalt(const std::string& ih, uint64_t hc, uint64_t hta, uint64_t tpt, int32_t tt,
                      int32_t nt) override {
    Format("dt=play_halt&ih=%s&hc=%" PRIu64 "&hta=%" PRIu64 "&tpt=%" PRIu64 "&tt=%d&nt=%d&pvs=%u",
           ih.c_str(), hc, hta, tpt, tt, nt, Pvs());
  }
  // Carries the mode it is given, not the process-wide one: the UI connection
  // reports the mode it is switching to.
  void ReportSysResUsed(const std::string& os, uint64_t mem, uint64_t vmvm, uint64_t vmpm,
                        uint16_t pvs) override {
    Format("dt=sys_res_used&os=%s&mem=%" PRIu64 "&vmvm=%" PRIu64 "&vmpm=%" PRIu64 "&pvs=%u",
           os.c_str(), mem, vmvm, vmpm, static_cast<unsigned>(pvs));
  }

  void ReportRecord(const std::string& record) override {
    char suffix[kRecordBuffer] = {};
    // The mode is appended here, so callers pass their record without "&pvs=". The record itself
    // does not go through the fixed buffer and is not cut to its size.
    const int n = std::snprintf(suffix, sizeof suffix, "&pvs=%u", static_cast<unsigned>(g_pvs.load()));
    Queue(record + std::string(suffix, clamp(n)), 0);
  }

  void SetPvs(uint16_t pvs) override { g_pvs = pvs; }
  void SetMac(const char* mac) override {
    if (mac == nullptr) return;
    // QueueLocked copies m_mac into each job under the same lock. Jobs queued earlier keep the old
    // value.
    std::lock_guard lock(m_mutex);
    m_mac = mac;
  }

  // Looks under m_mutex each time, so that a concurrent Stop never leaves it
  // with a deleted reactor; queuing callers are held only for the look.
  bool WaitSent(int64_t max_ms) override {
    // With max_ms of 0 or less the queue is still looked at once before the answer is false.
    const int64_t deadline = now_ms() + max_ms;
    for (;;) {
      {
        std::lock_guard lock(m_mutex);
        if (m_reactor == nullptr || m_reactor->JobCount() == 0) return true;
        if (!m_reactor->Started()) return false; // nothing would send them
      }
      const int64_t left = deadline - now_ms();
      if (left <= 0) return false;
      // The sleep is outside the lock and never runs past the deadline: with 25 ms left it sleeps
      // 10, 10 and then about 5 ms.
      sleep_ms(std::min<int64_t>(left, kSentPollMs));
    }
  }

private:
  // Widened to unsigned to match the %u in the format strings.
  static unsigned Pvs() { return static_cast<unsigned>(g_pvs.load()); }

  // One record of a reporter operation: formatted into a 1,024-byte buffer
  // and queued for 30 s without retries.
  __attribute__((format(printf, 2, 3))) void Format(const char* format, ...) {
    char buffer[kRecordBuffer] = {};
    va_list args;
    va_start(args, format);
    // Returns the length the full text would have had, not what was stored, hence the clamp below.
    // A record longer than 1,023 characters loses its end, and "pvs" is usually the last field.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Queue(std::string(buffer, clamp(n)), 0);
  }

  static size_t clamp(int n) {
    // A formatting error gives an empty text, and a length of 1500 becomes 1023, the characters
    // that fit before the terminating zero.
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), kRecordBuffer - 1);
  }

  // Shared layout of the four connection records, with the keys passed in beside their values.
  // ReportTcp(5, 2, 4, 1, 0) in mode 3 gives "dt=tcp&atc=5&ptc=2&atsc=4&ptsc=1&nt=0&pvs=3".
  void Counters(const char* type, const char* k1, const char* k2, const char* k3, const char* k4,
                uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, int32_t nt) {
    Format("dt=%s&%s=%" PRIu64 "&%s=%" PRIu64 "&%s=%" PRIu64 "&%s=%" PRIu64 "&nt=%d&pvs=%u", type,
           k1, v1, k2, v2, k3, v3, k4, v4, nt, Pvs());
  }

  void Queue(std::string record, uint64_t retry_limit) {
    // Must not be called with m_mutex held; code that already has it, such as Init, calls
    // QueueLocked.
    std::lock_guard lock(m_mutex);
    QueueLocked(std::move(record), retry_limit);
  }

  // REQUIRES: m_mutex held. Without a reactor (stopped) the record is dropped.
  void QueueLocked(std::string record, uint64_t retry_limit) {
    if (m_reactor == nullptr) return;
    // The job is handed over to the reactor and is not touched here again. It takes its own copy
    // of the record and of the current m_mac.
    m_reactor->AddJob(new CDataReporter(std::move(record), kRecordIntervalS, retry_limit, m_vv, m_mac));
  }

  // Constant after Init.
  std::string m_version;
  // The same value that reporter_version_value returns for a version it cannot read.
  uint32_t m_vv = 0xFFFFFFFFu;
  std::string m_peer_id;
  uint32_t m_local_ip = 0;

  std::mutex m_mutex;
  CReactor* m_reactor = nullptr; // guarded by m_mutex
  std::string m_mac;             // guarded by m_mutex after Init (SetMac)
};

// The reporter in use, or null before creation and after release. Read with a single load per
// call, so that one call works on one reporter throughout.
std::atomic<IReporter*> g_reporter{nullptr};
// Released reporters stay allocated: a caller that loaded the pointer just
// before it was cleared may still call into one (it then queues nothing).
std::mutex g_reporter_retired_mutex;
// The list lives for the process (never destroyed), so that its reporters
// stay reachable after static destruction too.
std::vector<IReporter*>& reporter_retired() {
  static auto* list = new std::vector<IReporter*>; // guarded by g_reporter_retired_mutex
  return *list;
}

// Items 114 and 115, read once per process (reporter_forget_settings
// forgets them, for tests).
std::mutex g_items_mutex;
std::optional<int> g_quality_collecting; // guarded by g_items_mutex
std::optional<int> g_bootstrap_port;     // guarded by g_items_mutex

int reporter_item_once(std::optional<int>& value, int item, int def) {
  std::lock_guard lock(g_items_mutex);
  // The first read decides for the rest of the process, even when it only yielded the default; def
  // is ignored afterwards. Holding the lock across the read keeps two threads from both reading
  // the item.
  if (!value) value = config_get_int(item, def);
  return *value;
}

} // namespace

void reporter_forget_settings() {
  std::lock_guard lock(g_items_mutex);
  // Takes effect at the next reporter_create; a reporter already running keeps its host and port.
  g_quality_collecting.reset();
  g_bootstrap_port.reset();
}

void report_localio(int32_t type, int32_t serial, int32_t task) {
  // Cut to 32 bits, so the value turns negative once the clock passes 2^31 ms, about 24.8 days,
  // and later wraps round.
  const auto stamp = static_cast<int32_t>(now_ms());
  const auto clock = static_cast<int32_t>(now_ms());
  // The division comes before the cut to 32 bits, so whole seconds are kept rather than the low
  // bits of a millisecond count.
  const auto lt = static_cast<int32_t>(static_cast<uint32_t>(now_ms_absolute() / 1000));
  char text[256];
  // The fixed text takes 44 characters and six numbers at most 11 each, 110 in all, so the buffer
  // cannot cut the record.
  std::snprintf(text, sizeof text, "dt=localio&type=%d&sn=%d&stamp=%d&clock=%d&task=%d&lt=%d", type,
                serial, stamp, clock, task, lt);
  report_record(text);
}

uint32_t reporter_version_value(const std::string& version) {
  in_addr parsed{};
  if (::inet_aton(version.c_str(), &parsed) == 0) return 0xFFFFFFFFu;
  return ntohl(parsed.s_addr);
}

void reporter_create(uint16_t pvs, const std::string& peer_id_hex, const std::wstring& version,
                     const std::wstring& extra, const std::string& mac_hex) {
  if (reporter_item_once(g_quality_collecting, config_item::kEnableQualityCollecting.id,
                         config_item::kEnableQualityCollecting.def) == 0)
    return;
  // The settings give the defaults; a value the profile holds wins. The host
  // is read on every call, the port once per process.
  const std::string host = wstring_to_string(config_get_wstring(
      config_item::kReporterBootstrapName, string_to_wstring(VM::setting_string("stat_bootstrap_host"))));
  // Without a host there is nowhere to send to, so no reporter is created and the port is not read
  // yet.
  if (host.empty()) return;
  // The value is remembered before its range is checked, so a port refused below stays refused
  // until reporter_forget_settings is called.
  const int port = reporter_item_once(
      g_bootstrap_port, config_item::kReporterBootstrapPort.id,
      static_cast<int>(VM::setting_int("stat_bootstrap_port", kDefaultBootstrapPort)));
  // Cut to 16 bits, a mistyped port (a profile's 70000) would send every
  // statistics datagram to another port of that host, a service nobody
  // named.
  if (port <= 0 || port > 65535) return;

  // Loaded before Init so that the exchange below fails if another thread changed the pointer in
  // the meantime. The new reporter was then never published, which is why it can be deleted
  // outright instead of being retired.
  IReporter* expected = g_reporter.load();
  auto* reporter = new CReporterImpl();
  if (reporter->Init(wstring_to_string(version), peer_id_hex, local_ipv4_address(), host,
                     static_cast<uint16_t>(port), pvs, wstring_to_string(extra), mac_hex) != 0 ||
      !g_reporter.compare_exchange_strong(expected, reporter)) {
    reporter->Stop();
    delete reporter;
  }
}

void reporter_release() {
  IReporter* reporter = g_reporter.load();
  if (reporter == nullptr) return;
  // Stopping before the pointer is cleared means that a caller arriving in between finds a
  // reporter without a reactor, and its record is dropped.
  reporter->Stop();
  g_reporter.compare_exchange_strong(reporter, nullptr);
  std::lock_guard lock(g_reporter_retired_mutex);
  reporter_retired().push_back(reporter);
}

void report_record(const char* text) {
  // ReportRecord takes a std::string, which must not be built from a null pointer.
  if (text == nullptr) return;
  if (IReporter* reporter = g_reporter.load()) reporter->ReportRecord(text);
}

bool reporter_wait_sent(int64_t max_ms) {
  IReporter* reporter = g_reporter.load();
  // Without a reporter nothing can be waiting, so the answer is true, as it is for a stopped one.
  return reporter == nullptr || reporter->WaitSent(max_ms);
}

void report_set_version(uint16_t version) {
  // Despite its name the argument is the "pvs" mode. Without a reporter it is discarded, and the
  // mode then comes from the next reporter_create.
  if (IReporter* reporter = g_reporter.load()) reporter->SetPvs(version);
}

void report_tcp_stat(uint32_t act_connect, uint32_t passive_connect, uint32_t act_connect_succ,
                     uint32_t passive_connect_succ, int32_t nat_type) {
  if (IReporter* reporter = g_reporter.load())
    reporter->ReportTcp(act_connect, passive_connect, act_connect_succ, passive_connect_succ, nat_type);
}

void report_media_server_stat(const std::string& info_hash, uint32_t address, uint64_t peak_kib, uint64_t average_kib,
                              uint64_t total_kib) {
  IReporter* reporter = g_reporter.load();
  // Leaving here also skips the profile line below, so it is written only while a reporter exists.
  if (reporter == nullptr) return;
  // The address goes into the record as a host-order number, while the profile line needs htonl
  // because ip_to_string takes network order.
  reporter->ReportMs(info_hash, address, peak_kib, average_kib, total_kib);
  // The last media server's flow, kept for a look at the profile.
  const std::string line = info_hash + " ls_ms_ip " + ip_to_string(htonl(address)) + " ls_ms_maxdownload " +
                           std::to_string(peak_kib) + " ls_ms_avgd " + std::to_string(average_kib) +
                           " download bytes:" + std::to_string(total_kib);
  config_set_string(config_item::kLastMsFlow, string_to_wstring(line));
}

void report_udpt_stat(uint32_t act_connect, uint32_t passive_connect, uint32_t act_connect_succ,
                      uint32_t passive_connect_succ, int32_t nat_type) {
  if (IReporter* reporter = g_reporter.load())
    reporter->ReportUdpt(act_connect, passive_connect, act_connect_succ, passive_connect_succ, nat_type);
}

void report_task_stat(const task_stat_values& values) {
  if (IReporter* reporter = g_reporter.load()) reporter->ReportTaskStat(values);
}

void report_task_flush_stat(const std::string& info_hash, uint64_t udp_down, uint64_t udp_up,
                            uint64_t tcp_down, uint64_t tcp_up, int32_t nat_type) {
  if (IReporter* reporter = g_reporter.load())
    reporter->ReportTaskFlush(info_hash, udp_down, udp_up, tcp_down, tcp_up, nat_type);
}

void report_play_halt_stat(const std::string& info_hash, uint64_t count, uint64_t time_ms,
                           uint64_t play_ms, int32_t tt, int32_t nat_type) {
  if (IReporter* reporter = g_reporter.load())
    reporter->ReportPlayHalt(info_hash, count, time_ms, play_ms, tt, nat_type);
}

namespace {

// A "<key>: <n> kB" line of /proc/self/status in bytes; 0 when absent.
uint64_t status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Comparing the colon as well keeps a key from matching a longer one that starts with the same
    // letters.
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    unsigned long long kib = 0;
    // %llu skips the padding after the colon: "VmHWM:    2048 kB" gives 2048, returned as 2097152
    // bytes. A line without a number counts as 0.
    if (std::sscanf(line.c_str() + key.size() + 1, "%llu", &kib) != 1) return 0;
    return static_cast<uint64_t>(kib) * 1024;
  }
  return 0;
}

} // namespace

void report_system_resources(uint16_t pvs) {
  IReporter* reporter = g_reporter.load();
  if (reporter == nullptr) return;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it has no answer, which is reported as 0. The factors are widened
  // before multiplying so that the product does not overflow a 32-bit long; 4194304 pages of 4096
  // bytes make 16384 MB after the shift.
  const uint64_t memory = pages > 0 && page_size > 0
                              ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
                              : 0;
  // The device's memory, the process's virtual size and its peak resident
  // size, in MB.
  reporter->ReportSysResUsed(std::string(), memory >> 20, status_bytes("VmSize") >> 20,
                             status_bytes("VmHWM") >> 20, pvs);
}
