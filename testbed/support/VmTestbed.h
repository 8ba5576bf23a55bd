#pragma once
// VmTestbed runs the local stand-ins for the service's servers (vmtestbed) as a
// child process for the length of one test.
//
// The constructor makes a fresh state folder, starts vmtestbed in it and waits
// (bounded, real time: a process start) until its ports.json appears, i.e. until
// every service listens on 127.0.0.1. The destructor stops the child and removes
// the folder; if the test process dies instead, the child notices its lifeline
// and stops by itself (see VmChildProcess). Not copyable; use from one thread.
//
// Files in the state folder: settings.conf (kernel settings pointing at the
// stand-ins; load with VM::settings_load_file), ports.json, received/<log>.log
// ("http", "http_headers", "upload", "faults", "stats", "ftp", "media",
// "media_dialect": one line per received item), media/ (the films of both
// media servers; make_film lays one out), ftp/ (the FTP root), uploads/ (file parts of the multipart sink),
// vmtestbed.log (its own log) and vmtestbed.out (its stdout and stderr).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VM {

class VmChildProcess;
class VmTempDir;

enum class FaultKind {
  kNotFound,  // answer 404
  kStatus,    // answer the status in `arg`
  kSilence,   // read the request, never answer
  kDelay,     // wait `arg` ms, then answer normally
  kHold,      // wait until release_held lets it go, then answer normally
  kDrop,      // close the connection after `arg` body bytes
  kMalformed, // answer bytes that are not HTTP
};

// One fault switch: applies to requests of `service` whose path starts with `prefix`.
struct Fault {
  std::string prefix;
  FaultKind kind = FaultKind::kNotFound;
  long long arg = 0;
  std::string service = "http"; // a service that takes faults: "http", "stats_http",
                                // "tracker" (paths "/udp/announce", "/tcp/scrape"...),
                                // "tracker_locator" ("/udp/request"), "stats_bootstrap",
                                // "media_server", "media_dialect" ("/play/<hash>/piece/<n>/<offset>",
                                // "/play/<hash>/metafile", "/play/<hash>/handshake"; kDrop's arg
                                // counts bytes after a piece's 22-byte header, kMalformed inverts
                                // a piece's or metafile's data)
  int times = 0;                // requests it applies to; 0 = until cleared
};

// Which media servers the locator names for a film (live channels are always
// named with the HTTP media server only).
enum class LocatorMode { kBoth, kHttp, kDialect };

struct VmTestbedOptions {
  std::string binary;                  // empty: the build's bin/vmtestbed
  std::string fixtures_dir;            // empty: the bundled fixtures (the update file)
  std::string config_json;             // empty: none; else a JSON object (faults, ftp account)
  std::vector<std::string> extra_args; // more command-line arguments, e.g. {"--fault", "/x=404"}
  // How long a testbed that neither says it is ready nor ends is waited for
  // before the start fails with its output: a bound for a hang, far past any
  // start on a loaded machine (the live origin makes its segments first).
  std::chrono::milliseconds ready_timeout{std::chrono::minutes(4)};
  bool keep_state_dir = false; // also kept when the environment sets VMTESTBED_KEEP
  // The review status the web API answers ("--review-mode"): true under
  // review (no downloads), false published. Unset: the catalogue's own for
  // the fixtures; the demo catalogue says published, but demo sessions that
  // do not choose keep review mode, which they were written against.
  std::optional<bool> review_mode;
};

struct ControlReply {
  int status = 0;
  std::string body;
};

class VmTestbed {
public:
  // Throws std::runtime_error (with vmtestbed's own output) when it does not
  // become ready: bad options, a port that cannot be bound, a time-out.
  explicit VmTestbed(VmTestbedOptions options = {});
  ~VmTestbed();
  VmTestbed(const VmTestbed&) = delete;
  VmTestbed& operator=(const VmTestbed&) = delete;

  // Port of a service of ports.json ("http", "stats_udp", "stats_http", "ftp",
  // "tracker", "tracker2", "tracker_locator", "stats_bootstrap", "control"...);
  // throws std::out_of_range for another name.
  int port(std::string_view name) const;
  int http_port() const { return port("http"); }
  int stats_udp_port() const { return port("stats_udp"); }
  int stats_http_port() const { return port("stats_http"); }
  int ftp_port() const { return port("ftp"); }
  int control_port() const { return port("control"); }
  int media_server_port() const { return port("media_server"); }
  int media_dialect_port() const { return port("media_dialect"); }
  // "http://127.0.0.1:<port of service>" + path.
  std::string url(std::string_view path, std::string_view service = "http") const;

  const std::filesystem::path& state_dir() const;
  std::filesystem::path settings_path() const;
  std::filesystem::path received_path(std::string_view log) const;
  std::filesystem::path ftp_root() const;
  // <state>/media, served by both media servers.
  std::filesystem::path media_dir() const;
  // Lays `source` out as a film in media_dir() (vmtestbed.mkfilm): the data
  // file named `name` (default: the source's file name) and its metafile
  // play/<hash>/<hash>.vmp. Returns the info hash, 40 lower-case hex digits;
  // throws std::runtime_error when mkfilm refuses the file. With `media`, the
  // film goes into that folder instead (one no media server serves).
  std::string make_film(const std::filesystem::path& source, std::string_view name = {},
                        const std::filesystem::path& media = {}) const;
  // The whole received log as it is now (empty when it does not exist yet).
  std::string read_received(std::string_view log) const;
  // Waits in vmtestbed until `count` lines of the log contain `contains`;
  // returns those lines, or an empty vector after `timeout`.
  std::vector<std::string>
  wait_received(std::string_view log, std::string_view contains, int count = 1,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;

  // Adds or replaces the rule for (service, prefix); throws when vmtestbed refuses it.
  void set_fault(const Fault& fault);
  // Removes every rule, letting go of the requests they hold.
  void clear_faults();
  // Lets `count` requests of the kHold rule (service, prefix) be answered:
  // those it holds now, oldest first, then the next to come (a release may
  // come before its request). A test holds an answer that must come after
  // a step of its own (the application sent to the background, a second
  // search typed) and releases it after that step: the order then holds on
  // any machine, where a delay of a few seconds only makes it likely.
  // Returns how many requests were held when the release came.
  int release_held(std::string_view service, std::string_view prefix, int count = 1);
  // Adds answer switches (a JSON rule or list) of a non-HTTP stand-in
  // ("tracker", "tracker2", "stats_bootstrap") or of the web API ("webapi");
  // throws when vmtestbed refuses them.
  void set_answers(std::string_view service, std::string_view rules_json);
  // Limits which media servers the locator names (default kBoth).
  void set_locator_mode(LocatorMode mode);
  // A request to the control service (JSON bodies); for what the helpers above lack.
  ControlReply control(std::string_view method, std::string_view path, std::string_view body = {},
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

  int pid() const;

private:
  std::unique_ptr<VmTempDir> m_state; // destroyed after the child has stopped
  std::unique_ptr<VmChildProcess> m_child;
  std::map<std::string, int, std::less<>> m_ports;
  std::filesystem::path m_binary;
};

} // namespace VM
