/*
 * Holds the process-wide settings store: a constant table of defaults, and two maps above it for
 * values read from files and values set by code. A lookup takes the store's mutex, makes sure the
 * file named by the environment has been tried once, then searches overrides, file values and
 * table in that order and returns a copy. Integer lookups parse the text that the string lookup
 * returns. Loading, setting and resetting change only the maps and the flag beside them. Values
 * are not checked against the ranges that the rows' texts give.
 */
#include "foundation/VmSettings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace VM {
namespace {

// Hosts default to names under ".invalid", which never resolve: a kernel that
// was not pointed at real servers (or at vmtestbed) contacts nobody. The table
// lives for the process: threads still running at exit read settings.
const std::vector<SettingRow>& kRows = *new std::vector<SettingRow>{
    {"web_server_base_port", "8808",
     "first port the player web server tries; it binds the next free one upward"},
    {"update_host", "update.velmorin.invalid",
     "host[:port] of the update server serving the configuration update file"},
    {"log_ftp_host", "log.velmorin.invalid", "FTP server receiving zipped previous logs"},
    {"log_ftp_port", "21", "port of that FTP server"},
    {"log_ftp_user", "velmorin_ios", "account on that FTP server"},
    {"stat_bootstrap_host", "statboot.velmorin.invalid",
     "statistics bootstrap server (default of configuration item 241); it names the UDP collector"},
    {"stat_bootstrap_port", "8000", "UDP port of that server (default of configuration item 115)"},
    {"tracker_locator_host_1", "tls1.velmorin.invalid", "first tracker-list location server"},
    {"tracker_locator_port_1", "8080", "port of the first location server"},
    {"tracker_locator_host_2", "tls2.velmorin.invalid", "second tracker-list location server"},
    {"tracker_locator_port_2", "8000", "port of the second location server"},
    {"tuner_locator_host_1", "tuner1.velmorin.invalid",
     "host[:port] of the first media-server locator (asked for /query/v1/mp4/<hash>.json)"},
    {"tuner_locator_host_2", "tuner2.velmorin.invalid", "host[:port] of the second media-server locator"},
    {"tuner_live_locator_host", "tunerlive.velmorin.invalid",
     "host[:port] of the live tasks' media-server locator (default of configuration item 128)"},
    {"tracker_default_host_1", "tracker1.velmorin.invalid", "first default tracker (asked besides the list)"},
    {"tracker_default_port_1", "8080", "port of the first default tracker"},
    {"tracker_default_host_2", "tracker2.velmorin.invalid", "second default tracker"},
    {"tracker_default_port_2", "8000", "port of the second default tracker"},
    {"peer_tracker_host_1", "ptv1.velmorin.invalid", "first default peer-tracker server (every address it resolves to)"},
    {"peer_tracker_port_1", "8080", "port of the first peer-tracker server"},
    {"peer_tracker_host_2", "ptv2.velmorin.invalid", "second default peer-tracker server"},
    {"peer_tracker_port_2", "8000", "port of the second peer-tracker server"},
    {"tracker_service_host", "tracker.velmorin.invalid",
     "server host name handed to the tracker client with announces and scrapes (the client does not use it)"},
    {"stat_http_host", "stats.velmorin.invalid", "host[:port] of the kernel's HTTP statistics server"},
    {"login_server_host", "login.velmorin.invalid",
     "host of the login server the kernel logs in to once its NAT type is known"},
    {"login_server_port", "8080", "port of that login server (UDP, with TCP for the last attempts)"},
    {"agent_bootstrap_host", "agent.velmorin.invalid",
     "bootstrap agent server: the agent-server client logs in there first and is redirected to its agent server"},
    {"agent_server_port", "8000", "port of the bootstrap agent server (UDP, with TCP for the last attempts)"},
    {"nat_detector_host_1", "natd1.velmorin.invalid",
     "first NAT detection server (resolved once per detection cycle, asked at both detector ports)"},
    {"nat_detector_host_2", "natd2.velmorin.invalid", "second NAT detection server"},
    {"nat_detector_port_1", "8000", "first UDP port at which each NAT detection server is asked"},
    {"nat_detector_port_2", "8080", "second UDP port at which each NAT detection server is asked"},
    {"nat_keepalive_host", "natka.velmorin.invalid",
     "address the NAT detector's keep-alive messages go to behind a cone NAT"},
    {"nat_keepalive_port", "9900", "UDP port of that keep-alive address"},
    {"resolver_preset_hosts",
     "torrent.velmorin.invalid,img1.velmorin.invalid,meta.velmorin.invalid,img2.velmorin.invalid",
     "four hosts the resolver re-queues on every network change, in order"},
    {"metadata_url_base", "http://meta.velmorin.invalid",
     "scheme://host[:port] of the media metadata service (description and torrent-list fetches)"},
    {"metadata_backup_host", "img2.velmorin.invalid",
     "host that replaces the metadata host in backup description URLs"},
    {"seed_host", "torrent.velmorin.invalid", "host of the primary metafile server"},
    {"seed_backup_host", "img1.velmorin.invalid",
     "image host that serves metafiles under a .gif name (backup metafile URLs)"},
    {"app_store_host", "apps.store.invalid",
     "host of the application store's review page that the rating prompt opens"},
    // Web API: one host[:port] per host role. The API hosts' names begin with
    // "p"; in review mode their requests go to the host named "px" + the name
    // from its third letter on, so a deployment serves both names.
    {"api_config_host", "pconf.velmorin.invalid", "web API configuration host (init, cache rules, review status)"},
    {"api_media_host", "pmedia.velmorin.invalid", "web API media host"},
    {"api_video_host", "pvideo.velmorin.invalid", "web API video host"},
    {"api_search_host", "psearch.velmorin.invalid", "web API search host"},
    {"api_site_host", "psite.velmorin.invalid", "web API video-site host"},
    {"api_user_host", "puser.velmorin.invalid", "web API user host"},
    {"api_live_host", "plive.velmorin.invalid", "web API live host"},
    {"api_aggregate_host", "paggr.velmorin.invalid", "web API aggregate host"},
    {"api_push_host", "ppush.velmorin.invalid", "web API push-message host"},
    {"api_hotapp_host", "hotapp.velmorin.invalid", "web API hot-app host"},
    {"api_adconfig_host", "adconf.velmorin.invalid", "advertising configuration host"},
    {"api_rating_host", "rating.velmorin.invalid", "rating-prompt configuration host"},
    {"api_upgrade_host", "upgrade.velmorin.invalid", "application upgrade-check and log-switch host"},
    {"api_adnetwork_host", "adnet.velmorin.invalid", "ad network's pause-ad data host"},
    {"ad_sdk_host", "adsdk.velmorin.invalid",
     "host[:port] the outside ad networks' SDKs (and the e-commerce partner's) ask for their ads"},
    {"api_cache_rules_url", "",
     "URL of the web API's HTTP-cache rules (empty: http://<api_config_host>/v5/config/cache)"},
    {"api_connect_to", "",
     "comma-separated HOST:PORT:CONNECT-HOST:CONNECT-PORT entries the application's HTTP client applies "
     "(points the API host names at a local stand-in)"},
    // The service's web hosts whose share codes the QR scanner accepts ("http://" + host).
    {"share_mobile_host", "m.velmorin.invalid", "mobile web site host of the share codes the scanner reads"},
    {"share_web_host", "www.velmorin.invalid", "main web site host of the share codes the scanner reads"},
    {"share_pc_host", "v.vlmr.invalid", "old desktop client's share-link host (short domain) the scanner reads"},
    {"network_probe_hosts", "probe1.velmorin.invalid,probe2.velmorin.invalid",
     "the two host names the network monitor asks reachability about, comma-separated"},
    // Application statistics and log servers.
    {"app_stat_host", "appstats.velmorin.invalid",
     "host[:port] of the application statistics server receiving the \"/ecom_mobile/\" report GETs"},
    {"partner_report_host", "partner.velmorin.invalid",
     "host[:port] of the partner server receiving the start report (\"/api/start_report\") after each boot"},
    {"log_upload_host", "applog.velmorin.invalid",
     "host[:port] of the log server receiving zipped behaviour and crash logs (\"/app/index.php\")"},
    {"push_host", "push.velmorin.invalid",
     "host[:port] of the push server (device-token registration \"/api/regist.php\", message fetch "
     "\"/v2/push/loadmsg\")"},
    {"report_ftp_host", "report.velmorin.invalid",
     "host[:port] of the FTP server receiving debug files sent from the feedback screen (\"/user_report\")"},
    {"report_ftp_user", "velmorin_report", "account on that FTP server"},
    {"media_server_mask", "",
     "64 hex digits: the 16 header mask words shared with the media servers (empty: the built-in words)"},
    // Download pacing of on-demand tasks.
    {"ondemand_far_ahead_rate", "358400",
     "bytes/s an on-demand task may fetch once its download runs far ahead of the play position (or while "
     "nothing plays and it is 16 pieces ahead)"},
    {"ondemand_near_rate", "10485760",
     "bytes/s an on-demand task gets back once the play position comes near its download again"},
    {"peer_requests_per_step", "4",
     "16 KiB sub-piece requests a peer (or media server) may be given per work step of the kernel's pool (1-256)"},
    {"media_server_batch", "16",
     "16 KiB sub-piece requests a media server (or hm peer) is given at a time, only while none is outstanding, "
     "while an on-demand task allocates in large units (1-1024)"},
    {"media_server_pause_ms", "8000",
     "ms a media server (or hm peer) link gets no new requests once an on-demand task starts allocating in large "
     "units (0-60000; 0: no pause)"},
    {"media_server_control_period_ms", "11000",
     "ms between two runs of an on-demand task's media-server control, which connects media servers, raises one's "
     "rate or closes the ones the task can spare; the first run comes one period after the task's strategy was "
     "made (1-3600000)"},
    {"metafile_request_interval_ms", "6000",
     "least ms between two metafile requests to peers or media servers, and from the kernel clock's start to the "
     "first (0-600000)"},
    {"task_dispatch_start_delay", "3000",
     "ms after kernel start during which no task is ranked, started or given network time (0-60000); a play "
     "asked for on a freshly started kernel waits for it"},
    {"peer_unchoke_download_rate", "10000000",
     "bytes/s our download from one peer is paced at once it unchokes us (1-4294967295); on a fast link it "
     "caps one peer at this rate"},
    {"upload_rate_per_peer", "10240000",
     "bytes/s one peer may download from us while our upload cap is 51,200 B/s or more, or lifted "
     "(51200-2147483647); twice this while the peer holds less than vmp_startup_percent per mille"},
    {"peer_short_retry_wait_ms", "40000",
     "ms before a peer whose connect failed or was refused is dialled again while its task has fewer peers than "
     "an eighth of the per-task peer limit (0-600000); two kernels share one reliable-UDP link, so the other "
     "tasks between them wait this long for their turn"},
    {"seeds_with_peers_limit", "16",
     "finished tasks whose swarm has peers that stay started, in ranking order (1-1000000); every finished task "
     "ranked after that many is stopped at the re-rank and seeds again only when the application starts it"},
    {"task_dispatch_period_ms", "1000",
     "ms between two dispatch passes of a task's grid (0-60000): finished pieces reach the task, and its progress "
     "counts them, only on that pass, so a download's reported progress lags its data by up to two periods"},
    {"live_chunk_info_interval", "8000",
     "ms between a live task's rounds of asking its sources for the channel's newest chunks (500-60000); a media "
     "server's playlist is read once a round, so a new segment is learnt of up to this long after it appears"},
    {"media_server_large_window", "16",
     "16 KiB sub-piece requests a media server may have outstanding while the task allocates in large units "
     "(1-1024); with the pool's 30 ms pass and the socket reactor's 20 ms pause it caps one media server at "
     "about window x 16 KiB per 30-60 ms"},
    {"tcp_read_budget", "33792",
     "bytes one readable notification of a peer TCP connection may read before the socket reactor moves on "
     "(33792 to 67108864); 33792 is one read of the connection's read area"},
    // Reliable-UDP upload pacing. Both bind a link between two kernels long
    // before the network does: a new connection sends 2500 bytes/s until the
    // first share-out 5 s later, and the total limit grows from its floor by
    // at most 30 % every 5 s.
    {"udpt_upload_floor", "40000",
     "bytes/s: the reliable-UDP total upload limit's start and floor, and the least rate the share-out gives a "
     "connection (40000 to 2147478527); the limit adapts upward from it every 5 s"},
    {"udpt_connection_start_rate", "2500",
     "bytes/s a new reliable-UDP connection may upload until the first share-out, 5 s later, gives it its share "
     "(1 to 2147478527)"},
    {"udpt_min_window", "13",
     "mini requests (1350-byte slices) a reliable-UDP connection keeps outstanding at the start and at least after "
     "each 5-second resize to one second of its receive rate (13 to 2147478527)"},
    {"udpt_announce_per_tick", "1",
     "sub-piece requests of a peer a reliable-UDP connection hands to the kernel per 20 ms tick when it does not "
     "hold the data yet (1 to 2147478527); with 1 a connection serves at most 50 sub-pieces (800 KiB) a second"},
    {"udpt_receive_buffers", "1",
     "receive buffers a reliable-UDP link keeps posted; each carries one message or finished sub-piece up per "
     "20 ms tick (1 to 2147478527), so 1 caps a link's download at 800 KiB/s"},
    {"peer_serves_per_step", "1",
     "16 KiB sub-pieces a peer serves to its remote per work step of the kernel's pool (1 to 256); with 1 and the "
     "pool's 30 ms pass one link uploads at most about 540 KB/s"},
    {"peer_udpt_request_window", "4",
     "sub-pieces a reliable-UDP peer may be asked for at once when its connection's credit allows more (4 to 1024)"},
    {"rarest_rebuild_period_ms", "10000",
     "ms between rebuilds of an on-demand task's rarest-first buckets while its download runs steadily (100 to "
     "600000); between rebuilds a piece stays in the bucket of the holders counted at the last one"},
    // The shared UDP port's pacing: a busy reactor pass pauses before it
    // dispatches, and one notification reads or writes a bounded number of
    // datagrams, so the port carries at most about 2750 datagrams (3.7 MB)
    // a second each way by default.
    {"reactor_busy_pause_ms", "20",
     "ms the socket reactor pauses in a pass that found ready sockets, before it dispatches them (1 to 100); "
     "a registered UDP socket is nearly always writable, so this paces every pass"},
    {"udp_socket_buffer", "524288",
     "bytes of send and receive buffer of the shared UDP port's socket (4096 to 67108864; the system caps it at "
     "its own maximum): datagrams arriving while it is full are lost, and the reliable-UDP layer asks again only "
     "after its time-out"},
    {"udp_read_budget", "56", "datagrams one readable notification of the shared UDP port reads (1 to 65536)"},
    {"udp_write_budget", "55", "datagrams one writable notification of the shared UDP port writes (1 to 65536)"},
    {"udpt_busy_pause_ms", "20",
     "ms the reliable-UDP thread pauses between passes while there is traffic (1 to 100); every hop of a "
     "request and its answer waits for a pass on both kernels"},
    {"pool_inner_pause_ms", "10",
     "ms the kernel's pool thread pauses between its first list (the web server) and its main list (1 to 100)"},
    {"pool_pause_ms", "20",
     "ms the kernel's pool thread pauses after each pass (1 to 100); every peer message, request and served "
     "sub-piece waits for a pass, so a request to a peer and its answer cost several passes"},
    {"pool_idle_pause_ms", "100",
     "ms the kernel's pool thread pauses after each pass in slow mode, after 5 s with no web client and no peer "
     "traffic (1 to 100); a command from the application (add a film, start it) waits for several such passes"},
    {"tracker_busy_pass_ms", "20",
     "ms the tracker client's thread pauses between passes while an announce races over TCP (1 to 100)"},
    {"tracker_idle_pass_ms", "100",
     "ms the tracker client's thread pauses between passes otherwise (1 to 100); a new task's first announce "
     "waits for a pass to be sent and for passes to be answered"},
    {"file_thread_pause_ms", "100",
     "ms the file-operation thread sleeps between passes (1 to 1000); a piece a peer asks for that is not in "
     "the piece cache is read from disk in the next pass, so a seed serves at most one pass's reads per pause"},
    {"tcp_send_messages", "1",
     "queued messages one work step of a peer TCP connection encodes for its socket (1 to 4096); they leave "
     "on the socket reactor's next writable notification"},
    {"device_mac", "",
     "vmkerneld only: the device's MAC address, which the kernel's peer id carries; empty: the network "
     "interface's; \"home\": one drawn from the --home folder's path, so that kernels run on one machine "
     "over homes of their own have MACs (and peer ids) of their own, kept over restarts; or 12 hex digits"},
};

// The changeable half of the store. The mutex guards the other members; the helpers ending in
// _locked expect their caller to hold it already. Overrides and file values stay in separate maps
// so that a file loaded later cannot replace an override.
struct State {
  // Not recursive: code that holds it must not call setting_string() or another function that
  // locks it, or the thread would block on itself.
  std::mutex mutex;
  // True once the environment's file has been tried, or is no longer wanted because
  // settings_load_file() or settings_reset() ran. It records the attempt, not its success.
  bool env_loaded = false;
  // std::less<> allows find() with a std::string_view, so a lookup builds no temporary std::string
  // key. Names that the table lacks are stored here too, and an empty value counts as present.
  std::map<std::string, std::string, std::less<>> file_values;
  std::map<std::string, std::string, std::less<>> overrides;
};

// Gives the one State of the process, created on the first call. A function-local static is
// initialised once even when several threads arrive together, so the mutex inside needs no setup
// of its own.
State& state() {
  static auto* s = new State; // lives for the process, as the table does
  return *s;
}

// Strips blanks, tabs, carriage returns and newlines from both ends and keeps those inside. For "
// 64", b is 1 and e is 2, so substr(1, 2) gives "64".
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // Without this return a blank text would pass npos to substr(), which throws std::out_of_range.
  if (b == std::string::npos) return std::string();
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Scans the table for an exact, case-sensitive match. It does not touch the maps and takes no
// lock, so load_locked() can call it while the mutex is held.
bool known(std::string_view name) {
  for (const auto& row : kRows)
    if (name == row.name) return true;
  return false;
}

// Merges one file into file_values. Entries are added or replaced and none removed, so a second
// file changes just the names it mentions. The result tells whether the file could be opened: one
// with no usable line still gives true.
bool load_locked(State& s, const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Trimming first removes the carriage return of a CRLF file and lets an indented '#' or a line
    // of blanks be recognised by the next test.
    line = trim(line);
    // Only a '#' in first place starts a comment. In "log_ftp_port=21 # ftp" the value is "21 #
    // ftp", which setting_int() then rejects in favour of its fallback.
    if (line.empty() || line[0] == '#') continue;
    // The first '=' separates name from value, so a value may contain more of them: "a=b=c" gives
    // name "a" and value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // "udp_read_budget = 64" is cut into "udp_read_budget " and " 64"; trimming both halves lets a
    // file put blanks around the '='. Without it the name would match no row and lookups would
    // miss it.
    std::string name = trim(line.substr(0, eq));
    // Warns and goes on, so a misspelt name shows up on stderr while the setting it was meant for
    // keeps its previous value.
    if (!known(name)) std::fprintf(stderr, "settings: unknown setting '%s' in %s\n", name.c_str(), path.c_str());
    // Assignment through operator[] lets the last line win when a name occurs twice. "name="
    // stores an empty string, which hides the row's default from setting_string() instead of
    // restoring it.
    s.file_values[name] = trim(line.substr(eq + 1));
  }
  return true;
}

// Runs at the first lookup instead of at program start, so settings_load_file() or
// settings_reset() can come earlier and prevent it. As the caller holds the mutex, two first
// lookups cannot both load the file.
void load_env_locked(State& s) {
  if (s.env_loaded) return;
  // Set before the attempt and whatever its outcome. With an unreadable file, each later lookup
  // would otherwise open it again and print the message again.
  s.env_loaded = true;
  if (const char* path = std::getenv("VELMORIN_SETTINGS"); path != nullptr && *path != '\0') {
    if (!load_locked(s, path)) std::fprintf(stderr, "settings: cannot read %s\n", path);
  }
}

} // namespace

// Hands out the table itself, without the mutex, which is possible because the rows are constant.
// They show the defaults, not the values in force; those come from setting_string().
const std::vector<SettingRow>& setting_rows() { return kRows; }

// Finds the value in force for a name. Take web_server_base_port, whose row says 8808: with 9000
// in the file and 9100 from settings_set() it returns "9100", without the override "9000", and
// with neither "8808". The text is copied out under the lock, so it stays valid when another
// thread changes or resets the maps.
std::string setting_string(std::string_view name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  load_env_locked(s);
  // Presence decides, not content: an override with an empty value ends the search here and yields
  // the empty string.
  if (auto it = s.overrides.find(name); it != s.overrides.end()) return it->second;
  if (auto it = s.file_values.find(name); it != s.file_values.end()) return it->second;
  for (const auto& row : kRows)
    if (name == row.name) return row.default_value;
  // The caller cannot tell this from a known setting whose value is empty, as api_connect_to is by
  // default.
  return std::string();
}

// The whole text must be a base-10 number: "8808" gives 8808, while "8808x" and "0x10" give the
// fallback, since parsing stops at the 'x'. The fallback also goes before the row's default: after
// a file line "udp_read_budget=" the result is the fallback and not 56.
long long setting_int(std::string_view name, long long fallback) {
  const std::string v = setting_string(name);
  // Needed apart from the check at the end: for an empty text strtoll() converts nothing and
  // leaves end on the terminator, which would pass as the number 0.
  if (v.empty()) return fallback;
  char* end = nullptr;
  // Leading white space and a sign are accepted. A number too large for long long comes back as
  // the nearest limit, and the test below still takes it as valid.
  const long long n = std::strtoll(v.c_str(), &end, 10);
  // Here end is on the terminator only when the text was used up. "21 " from settings_set() fails
  // this, while the same value in a file was trimmed when loaded.
  return (end != nullptr && *end == '\0') ? n : fallback;
}

bool settings_load_file(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Set even if the load then fails, so an explicit file takes the place of the environment's one.
  // If a lookup has already brought that one in, its values remain wherever the new file does not
  // replace them.
  s.env_loaded = true;
  return load_locked(s, path);
}

// Stores name and value as given, without trimming or a check against the table. It can run before
// or after a file is loaded, since lookups search overrides first.
void settings_set(std::string_view name, std::string_view value) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.overrides[std::string(name)] = std::string(value);
}

// Returns lookups to the table's defaults by emptying both maps under one lock, so no other thread
// sees the overrides gone and the file values still there.
void settings_reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.overrides.clear();
  s.file_values.clear();
  // If no lookup had run yet, the next one would otherwise read the environment's file and bring
  // its values in. After a reset, file values come only from settings_load_file().
  s.env_loaded = true;
}

} // namespace VM
