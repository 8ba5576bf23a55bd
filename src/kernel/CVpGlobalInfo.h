#pragma once
// The kernel's one process-wide information object: identity (MAC, local
// address, versions, client type, own peer id), limits (upload and download
// rates, peer and task counts), ports, the global speed meters and token
// buckets, and running statistics that reports read. Created with defaults
// at kernel start, filled from the start record and by load_persisted(), then
// read and written by every kernel subsystem through global_info().
//
// Threads: single-word fields are atomics, read and written without a lock
// (no operation relies on two of them being consistent). Multi-byte values
// (MAC, versions, peer id, saved media server, seeding statistics, location
// flux) are guarded by m_info_mutex; the meters by m_meter_mutex; the token
// buckets by m_bucket_mutex.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kernel/CVPTokenBucket.h"
#include "kernel/CVmRateMeter.h"
#include "kernel/common/VmPeer.h"

namespace VM {
// A remembered media server (configuration items 184 to 186).
struct saved_ms_info {
  uint32_t ip = 0;       // host byte order
  uint16_t tcp_port = 0; // host byte order
  uint16_t udp_port = 0; // host byte order
  uint32_t nat_type = 0;
  uint32_t reserved = 0;
};
} // namespace VM

class CVpGlobalInfo {
public:
  static constexpr uint32_t kUnlimitedDownload = 104857600;
  static constexpr uint32_t kUnlimitedUpload = 2147483647;
  static constexpr uint32_t kDefaultMaxUploadRate = 43008;
  static constexpr uint32_t kStartupUploadRate = 20480;
  static constexpr size_t kVersionBytes = 32;
  static constexpr uint16_t kPeerIdVersion = 18;

  // Whether a limit is taken as given or adjusted by the usual rule.
  enum class Keep { kOff, kOn };

  struct BucketState {
    uint64_t rate = 0;
    uint64_t capacity = 0;
    uint64_t tokens = 0;
  };

  struct SeedStats {
    bool started = false;
    int32_t start_time = 0;                         // kernel ms
    int32_t last_change = 0;                        // kernel ms
    uint32_t zero = 0, one = 0, two = 0, three = 0; // seconds with 0..3 unchoked uploads
    uint32_t seeding_seconds = 0;
    uint32_t most_unchoked = 0;
    uint32_t seeding_tasks = 0;
  };

  CVpGlobalInfo();
  CVpGlobalInfo(const CVpGlobalInfo&) = delete;
  CVpGlobalInfo& operator=(const CVpGlobalInfo&) = delete;

  // --- start-up ---
  void set_client_type(uint32_t type) { m_client_type.store(type); }
  uint32_t client_type() const { return m_client_type.load(); }
  void set_mac_address(const uint8_t* mac6);
  std::array<uint8_t, 6> mac_address() const;
  // Network byte order.
  void set_local_ip(uint32_t ip) { m_local_ip.store(ip); }
  uint32_t local_ip() const { return m_local_ip.load(); }
  // Zeroes the 32-byte version field and copies all 32 bytes.
  void set_ui_version_bytes(const char* bytes32);
  // Convenience for text: at most 31 characters kept, then terminated.
  void set_ui_version(std::string_view text);
  // The version field up to its first NUL (32 bytes at most).
  std::string ui_version() const;
  std::string platform_name() const;
  // Once at kernel start, after the record's fields were copied: writes the
  // identity items, counts the run, reads the persisted limits, builds the
  // own peer id and sets the start-up upload limit.
  void load_persisted();

  // --- upload limit ---
  // rate -1: 0. With keep: rate (0 means 2147483647). Otherwise 0 gives
  // 2147483647 and other rates max((rate + 43008) / 2, rate). The upload
  // bucket follows the maximum (less the reserved share once taken).
  void set_global_max_uprate(uint32_t rate, Keep keep);
  uint32_t max_upload_rate() const { return m_max_upload_rate.load(); }
  uint32_t available_max_uprate() const;
  // Once: reserves a third of the maximum; later calls return the share.
  uint32_t reserve_upload_share();
  bool upload_reserve_taken() const { return m_reserve_taken.load(); }
  uint32_t reserved_upload_share() const { return m_reserved_share.load(); }
  // The current upload rate, or the remembered history maximum while the
  // current rate is below both it and 102400.
  uint32_t get_max_upload_rate();
  uint32_t upload_history_max() const { return m_upload_history_max.load(); }

  // --- download limit ---
  // rate -1 counts as 0; 0 without keep means unlimited (104857600).
  void apply_download_limit(uint32_t rate, Keep keep);
  uint32_t download_rate_limit() const { return m_download_rate_limit.load(); }
  void set_artificial_download_limit(uint32_t rate, int32_t type);
  uint32_t artificial_download_rate() const { return m_artificial_rate.load(); }
  bool artificial_limit_on() const { return m_artificial_on.load(); }
  // The kind of the download limit as the application set it with its rate
  // limit; -1 while the advertisement cap holds it (the ad limit saves and
  // restores it here). One field: the application's command, the ad limit
  // and every log line that prints the type go through these two.
  int32_t get_speed_limit_type() const { return m_artificial_type.load(); }
  void set_speed_limit_type(int32_t type) { m_artificial_type.store(type); }
  // Recomputes the class from the stored class and the meter's highest rate
  // and returns it: 112640, 225280, 358400 or 512000.
  uint32_t download_speed_class();

  // --- meters ---
  void add_upload_bytes(uint64_t n, int32_t type);
  void add_download_bytes(uint64_t n, int32_t type);
  uint64_t upload_rate();
  uint64_t download_rate();
  uint64_t upload_max_rate();
  uint64_t download_max_rate();
  // Highest download rate since the last reset_download_peak(): a task that
  // starts with nothing stored resets it, so its stop can record the peak of
  // its own download.
  uint64_t download_peak_rate();
  void reset_download_peak();
  uint64_t take_upload_total(int32_t type);
  uint64_t take_download_total(int32_t type);
  // Remembers the highest rates (items 173, 172) of meters that carried more
  // than 1 MiB since start.
  void save_peak_speeds();

  // --- kernel token buckets (for the rate arbiter) ---
  uint64_t consume_upload_tokens(uint64_t n);
  void refund_upload_tokens(uint64_t n);
  uint64_t consume_download_tokens(uint64_t n);
  void refund_download_tokens(uint64_t n);
  BucketState upload_bucket_state() const;
  BucketState download_bucket_state() const;

  // --- peers ---
  void set_max_upload_peer_count(uint32_t n) { m_max_upload_peers.store(n); }
  uint32_t max_upload_peer_count() const { return m_max_upload_peers.load(); }
  // The count becomes max(0, count + delta).
  void add_upload_peer_count(int32_t delta);
  int32_t upload_peer_count() const { return m_upload_peers.load(); }
  uint32_t spare_upload_peer_count() const;
  void set_max_task_peers(uint32_t n) { m_max_task_peers.store(n); }
  uint32_t max_task_peers() const { return m_max_task_peers.load(); }
  void set_min_new_links(uint32_t n) { m_min_new_links.store(n); }
  uint32_t min_new_links() const { return m_min_new_links.load(); }

  // --- task and peer totals (task dispatcher) ---
  void set_downloading_tasks(uint32_t n) { m_downloading_tasks.store(n); }
  uint32_t downloading_tasks() const { return m_downloading_tasks.load(); }
  void set_playing_tasks(uint32_t n) { m_playing_tasks.store(n); }
  uint32_t playing_tasks() const { return m_playing_tasks.load(); }
  void set_seeding_tasks(uint32_t n) { m_seeding_tasks.store(n); }
  uint32_t seeding_tasks() const { return m_seeding_tasks.load(); }
  void set_active_tasks(uint32_t n) { m_active_tasks.store(n); }
  uint32_t active_tasks() const { return m_active_tasks.load(); }
  void set_total_peers(uint32_t n) { m_total_peers.store(n); }
  uint32_t total_peers() const { return m_total_peers.load(); }
  // The most peers the tasks had connected at once since start.
  void update_peak_peer_count(uint32_t n) {
    uint32_t seen = m_peak_peers.load();
    while (n > seen && !m_peak_peers.compare_exchange_weak(seen, n)) {
    }
  }
  uint32_t peak_peer_count() const { return m_peak_peers.load(); }
  // True while the dispatcher recounts the tasks and runs the network pass
  // that follows: the published counts are being replaced.
  void set_task_stat_updating(bool on) { m_task_stat_updating.store(on); }
  bool task_stat_updating() const { return m_task_stat_updating.load(); }
  void set_peer_pools(uint32_t n) { m_peer_pools.store(n); }
  uint32_t peer_pools() const { return m_peer_pools.load(); }

  // --- ports and identity ---
  // Listening port := (base + persisted offset) cut to 16 bits.
  void set_listen_port(uint16_t base);
  uint16_t listen_port() const { return m_listen_port.load(); }
  uint32_t port_offset() const { return m_port_offset.load(); }
  void set_web_server_port(uint16_t port) { m_web_server_port.store(port); }
  uint16_t web_server_port() const { return m_web_server_port.load(); }
  void set_udp_port(uint16_t port) { m_udp_port.store(port); }
  uint16_t udp_port() const { return m_udp_port.load(); }
  void set_ui_socket_port(uint16_t port) { m_ui_socket_port.store(port); }
  uint16_t ui_socket_port() const { return m_ui_socket_port.load(); }
  VM::peer local_peer_id() const;
  VM::peer GetGlobalPeerId() const { return local_peer_id(); }
  uint32_t last_nat_type() const { return m_last_nat_type.load(); }

  // --- others ---
  void set_auto_start_tasks(bool on) { m_auto_start_tasks.store(on); }
  bool auto_start_tasks() const { return m_auto_start_tasks.load(); }
  void set_max_download_tasks(uint32_t n) { m_max_download_tasks.store(n); }
  uint32_t max_download_tasks() const { return m_max_download_tasks.load(); }
  // Values outside 1 to 3 are ignored.
  void set_net_type(uint32_t type);
  uint32_t net_type() const { return m_net_type.load(); }
  uint32_t globe_param_2() const { return m_globe_param_2.load(); }
  // -1 when no media server is remembered (address 0), else copies it and
  // returns 1.
  int32_t get_saved_ms_info(VM::saved_ms_info& out) const;

  // --- location flux ---
  void add_download_location_flux(uint16_t location, uint32_t bytes);
  void add_upload_location_flux(uint16_t location, uint32_t bytes);
  // Moves the `limit` entries with most bytes (all when there are no more)
  // into out and empties the map.
  void take_location_flux(std::map<uint16_t, uint32_t>& out, size_t limit);
  void take_upload_location_flux(std::map<uint16_t, uint32_t>& out, size_t limit);

  // --- seeding statistics ---
  void update_seeding_flag(uint32_t seeding_tasks);
  // Called whenever the number of unchoked uploads goes from before to after.
  void stat_seed_upload_on_unchoke(uint32_t before, uint32_t after);
  SeedStats seed_stats() const;

  // --- connect counters ---
  void add_tcp_active_connect();
  void add_tcp_active_connect_succ();
  void add_tcp_passive_connect_succ();
  uint32_t tcp_act_connect() const { return m_tcp_act_connect.load(); }
  uint32_t tcp_act_connect_succ() const { return m_tcp_act_connect_succ.load(); }
  uint32_t tcp_passive_connect() const { return m_tcp_passive_connect.load(); }
  uint32_t tcp_passive_connect_succ() const { return m_tcp_passive_connect_succ.load(); }
  uint32_t tcp_act_connect_sli() const { return m_tcp_act_connect_sli.load(); }
  uint32_t tcp_act_connect_succ_sli() const { return m_tcp_act_connect_succ_sli.load(); }
  uint32_t tcp_passive_connect_sli() const { return m_tcp_passive_connect_sli.load(); }
  uint32_t tcp_passive_connect_succ_sli() const { return m_tcp_passive_connect_succ_sli.load(); }
  uint32_t udpt_act_connect() const { return m_udpt_act_connect.load(); }
  uint32_t udpt_act_connect_succ() const { return m_udpt_act_connect_succ.load(); }
  uint32_t udpt_passive_connect() const { return m_udpt_passive_connect.load(); }
  uint32_t udpt_passive_connect_succ() const { return m_udpt_passive_connect_succ.load(); }
  // Reliable-UDP connects started by this process (connectors) and accepted
  // from others (the reliable-UDP listener).
  void udpt_act_connect_add(int32_t n) { m_udpt_act_connect.fetch_add(static_cast<uint32_t>(n)); }
  void udpt_passive_connect_add(int32_t n) { m_udpt_passive_connect.fetch_add(static_cast<uint32_t>(n)); }
  // Successful reliable-UDP connects, by who initiated them.
  void udpt_act_connect_succ_add(int32_t n) { m_udpt_act_connect_succ.fetch_add(static_cast<uint32_t>(n)); }
  void udpt_passive_connect_succ_add(int32_t n) { m_udpt_passive_connect_succ.fetch_add(static_cast<uint32_t>(n)); }
  // Peer connections established now, by transport: +1 when one is made,
  // -1 when it closes.
  void tcp_cur_connect_succ_add(int32_t n) { m_tcp_cur_connect_succ.fetch_add(n); }
  void udpt_cur_connect_succ_add(int32_t n) { m_udpt_cur_connect_succ.fetch_add(n); }
  int32_t tcp_cur_connect_succ() const { return m_tcp_cur_connect_succ.load(); }
  int32_t udpt_cur_connect_succ() const { return m_udpt_cur_connect_succ.load(); }

private:
  uint32_t compute_speed_class(uint32_t value);
  void set_upload_bucket_rate();

  // Guarded by m_meter_mutex.
  mutable std::mutex m_meter_mutex;
  CVmRateMeter m_upload_meter;
  CVmRateMeter m_download_meter;

  // Guarded by m_bucket_mutex.
  mutable std::mutex m_bucket_mutex;
  CVPTokenBucket m_upload_bucket;
  CVPTokenBucket m_download_bucket;

  // Guarded by m_info_mutex.
  mutable std::recursive_mutex m_info_mutex;
  VM::peer m_local_peer_id;
  std::array<uint8_t, 6> m_mac{};
  std::array<char, kVersionBytes> m_version{};
  std::string m_platform_name;
  VM::saved_ms_info m_saved_ms;
  std::map<uint16_t, uint32_t> m_download_flux;
  std::map<uint16_t, uint32_t> m_upload_flux;
  SeedStats m_seed;

  // Single words, atomics.
  std::atomic<uint32_t> m_max_upload_rate{kDefaultMaxUploadRate};
  std::atomic<bool> m_reserve_taken{false};
  std::atomic<uint32_t> m_reserved_share{0};
  std::atomic<uint32_t> m_download_rate_limit{1048576};
  std::atomic<bool> m_auto_start_tasks{true};
  std::atomic<uint32_t> m_min_new_links{6};
  std::atomic<uint32_t> m_local_ip{0};
  std::atomic<uint16_t> m_listen_port{6699};
  std::atomic<uint32_t> m_port_offset{0};
  std::atomic<uint32_t> m_globe_param_2{0};
  std::atomic<uint32_t> m_max_upload_peers{20};
  std::atomic<int32_t> m_upload_peers{0};
  std::atomic<uint32_t> m_max_task_peers{100};
  std::atomic<uint32_t> m_downloading_tasks{0};
  std::atomic<uint32_t> m_playing_tasks{0};
  std::atomic<uint32_t> m_seeding_tasks{0};
  std::atomic<uint32_t> m_total_peers{0};
  std::atomic<uint32_t> m_peak_peers{0};
  std::atomic<bool> m_task_stat_updating{false};
  std::atomic<uint32_t> m_peer_pools{0};
  std::atomic<uint32_t> m_active_tasks{0};
  std::atomic<uint32_t> m_last_nat_type{0};
  std::atomic<uint16_t> m_web_server_port{0};
  std::atomic<uint16_t> m_udp_port{0};
  std::atomic<uint16_t> m_ui_socket_port{0};
  std::atomic<uint32_t> m_download_speed_class{0};
  std::atomic<uint32_t> m_artificial_rate{0};
  std::atomic<bool> m_artificial_on{false};
  std::atomic<int32_t> m_artificial_type{0};
  std::atomic<uint32_t> m_max_download_tasks{2};
  std::atomic<uint32_t> m_upload_history_max{0};
  std::atomic<uint32_t> m_net_type{0};
  std::atomic<uint32_t> m_client_type{136};

  std::atomic<uint32_t> m_tcp_act_connect{0};
  std::atomic<uint32_t> m_tcp_act_connect_succ{0};
  std::atomic<uint32_t> m_tcp_passive_connect{0};
  std::atomic<uint32_t> m_tcp_passive_connect_succ{0};
  std::atomic<uint32_t> m_tcp_act_connect_sli{0};
  std::atomic<uint32_t> m_tcp_act_connect_succ_sli{0};
  std::atomic<uint32_t> m_tcp_passive_connect_sli{0};
  std::atomic<uint32_t> m_tcp_passive_connect_succ_sli{0};
  std::atomic<uint32_t> m_udpt_act_connect{0};
  std::atomic<uint32_t> m_udpt_act_connect_succ{0};
  std::atomic<uint32_t> m_udpt_passive_connect{0};
  std::atomic<uint32_t> m_udpt_passive_connect_succ{0};
  std::atomic<int32_t> m_tcp_cur_connect_succ{0};
  std::atomic<int32_t> m_udpt_cur_connect_succ{0};
};

// The kernel's one information object, created with defaults on first use
// (the start sequence's first call) and never destroyed.
CVpGlobalInfo& global_info();
// Replaces it with a fresh default object (tests). REQUIRES: no other thread
// uses global_info() meanwhile, and nobody keeps a reference to the old one.
void global_info_reset();
