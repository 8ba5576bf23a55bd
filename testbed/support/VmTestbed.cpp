/*
 * Starts a vmtestbed child over a state folder, waits until it says it is ready and reads its
 * ports from ports.json. From then on tests reach it in two ways: through files in the state
 * folder, such as the settings, the received logs and the media, and through JSON requests to its
 * control port. Those requests share one helper, control(), which turns transport errors into
 * std::runtime_error and hands back the HTTP status for its caller to judge. Films are laid out by
 * a separate Python process, not by the running testbed.
 */
#include "testbed/support/VmTestbed.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "vm_test_dirs.h"

namespace VM {
namespace {

// A file that cannot be opened reads as an empty string, so read_received() answers "" for a log
// that does not exist yet, and the start-up errors can quote the output file without a check.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// These are the words that set_fault() sends as "kind". A new FaultKind needs a case here, or it
// goes out as "?".
const char* kind_name(FaultKind kind) {
  switch (kind) {
  case FaultKind::kNotFound:
    return "404";
  case FaultKind::kStatus:
    return "status";
  case FaultKind::kSilence:
    return "silence";
  case FaultKind::kDelay:
    return "delay";
  case FaultKind::kHold:
    return "hold";
  case FaultKind::kDrop:
    return "drop";
  case FaultKind::kMalformed:
    return "malformed";
  }
  return "?";
}

std::string to_json(const Poco::JSON::Object& object) {
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

} // namespace

VmTestbed::VmTestbed(VmTestbedOptions options)
    : m_state(std::make_unique<VmTempDir>("vmtestbed.")) {
  const char* keep = std::getenv("VMTESTBED_KEEP");
  // Any non-empty value of the variable keeps the folder, even "0". It can only add to the option,
  // not switch it off.
  if (options.keep_state_dir || (keep != nullptr && *keep != '\0')) m_state->keep();

  m_binary =
      options.binary.empty() ? std::string(VM_BINARY_DIR) + "/bin/vmtestbed" : options.binary;
  std::vector<std::string> argv = {
      m_binary.string(), "--state-dir",
      m_state->path().string(), "--watch-fd", std::to_string(VmChildProcess::kLifelineFd)};
  if (!options.fixtures_dir.empty()) argv.insert(argv.end(), {"--fixtures", options.fixtures_dir});
  if (!options.config_json.empty()) argv.insert(argv.end(), {"--config", options.config_json});
  // What the stand-ins make the same way at every start (the live origin's
  // segment cycle, seconds of ffmpeg) is made once per build folder.
  if (options.binary.empty())
    argv.insert(argv.end(),
                {"--cache-dir", std::string(VM_BINARY_DIR) + "/test-output/vmtestbed-cache"});
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  const bool demo =
      std::find(options.extra_args.begin(), options.extra_args.end(), "--demo") != options.extra_args.end();
  // A value set in the options wins over the default taken from --demo: left unset, --demo brings
  // the flag along; set to false, the flag stays out even with --demo.
  if (options.review_mode.value_or(demo)) argv.emplace_back("--review-mode");

  // The child's output goes into the state folder, where the errors below find it.
  const auto output = m_state->path() / "vmtestbed.out";
  m_child = std::make_unique<VmChildProcess>(argv, output.string());

  // The testbed says "ready" on its lifeline once everything listens and its
  // ports and ready line are written. The wait is for that or for its end,
  // not for a fixed time, which a loaded machine starting many tests at once
  // overruns in tests that did nothing wrong; the bound only reports a
  // testbed alive and silent, with its output, before the test's own
  // time-out would end the test without it.
  const auto ports_path = m_state->path() / "ports.json";
  switch (m_child->wait_on_lifeline("ready", options.ready_timeout)) {
  case VmChildProcess::Heard::kSaid:
    break;
  case VmChildProcess::Heard::kEnded: {
    const int status = m_child->stop();
    // The output is copied into the message because a throw from the constructor destroys m_state,
    // and the folder goes with it unless it is kept.
    throw std::runtime_error("vmtestbed exited with status " + std::to_string(status) +
                             " before it was ready:\n" + read_file(output));
  }
  case VmChildProcess::Heard::kNothing:
    // Stopped before its output is read, so that the message also holds what the testbed prints
    // while it ends.
    m_child->stop();
    throw std::runtime_error(
        "vmtestbed was not ready after " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.ready_timeout).count()) +
        " s, and still running:\n" + read_file(output));
  }

  // ports.json is renamed into place whole, so it is complete once it exists.
  Poco::JSON::Parser parser;
  const auto ports = parser.parse(read_file(ports_path)).extract<Poco::JSON::Object::Ptr>();
  for (const auto& [name, value] : *ports)
    m_ports[name] = value.convert<int>();
}

VmTestbed::~VmTestbed() {
  // The child stops before the state folder goes (member order), and a stop
  // that needed SIGKILL is worth a line in the test's output.
  const int status = m_child->stop();
  if (status != 0)
    std::fprintf(stderr, "vmtestbed (pid %d) did not stop cleanly: status %d\n",
                 static_cast<int>(m_child->pid()), status);
}

int VmTestbed::port(std::string_view name) const {
  const auto it = m_ports.find(name);
  // An unknown name throws here, and so from url() too, where a made-up port would only fail later
  // at the connection.
  if (it == m_ports.end()) throw std::out_of_range("vmtestbed has no port " + std::string(name));
  return it->second;
}

std::string VmTestbed::url(std::string_view path, std::string_view service) const {
  return "http://127.0.0.1:" + std::to_string(port(service)) + std::string(path);
}

const std::filesystem::path& VmTestbed::state_dir() const { return m_state->path(); }

std::filesystem::path VmTestbed::settings_path() const { return state_dir() / "settings.conf"; }

std::filesystem::path VmTestbed::received_path(std::string_view log) const {
  // Only builds the name, "x" becoming received/x.log; whether the log exists is not checked.
  return state_dir() / "received" / (std::string(log) + ".log");
}

std::filesystem::path VmTestbed::ftp_root() const { return state_dir() / "ftp"; }

std::filesystem::path VmTestbed::media_dir() const { return state_dir() / "media"; }

std::string VmTestbed::make_film(const std::filesystem::path& source, std::string_view name,
                                 const std::filesystem::path& media) const {
  // The build's launcher runs the package copied beside it in
  // ../share/vmtestbed; the binary given in the options may be a wrapper
  // elsewhere (one that enters a network namespace), so the build's is used.
  const auto package = std::filesystem::path(VM_BINARY_DIR) / "bin" / ".." / "share" / "vmtestbed";
  // env sets PYTHONPATH for this one process and leaves the test's own environment as it is. An
  // empty `media` means the testbed's media folder; VmKernelSwarm passes a folder of its own
  // instead.
  std::vector<std::string> argv = {"/usr/bin/env", "PYTHONPATH=" + package.string(), "/usr/bin/python3", "-m",
                                   "vmtestbed.mkfilm", source.string(),
                                   (media.empty() ? media_dir() : media).string()};
  if (!name.empty()) argv.insert(argv.end(), {"--name", std::string(name)});
  const CommandResult result = run_command(argv);
  std::string hash = result.out;
  // The tool's answer is the hash on a line of its own; the line end must go before the length is
  // checked and the hash is used in paths.
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
    hash.pop_back();
  // The length check also catches a run that exits with 0 but prints something other than a bare
  // 40-character hash.
  if (result.exit_code != 0 || hash.size() != 40)
    throw std::runtime_error("mkfilm failed for " + source.string() + " (status " +
                             std::to_string(result.exit_code) + ")");
  return hash;
}

std::string VmTestbed::read_received(std::string_view log) const {
  return read_file(received_path(log));
}

std::vector<std::string> VmTestbed::wait_received(std::string_view log, std::string_view contains,
                                                  int count,
                                                  std::chrono::milliseconds timeout) const {
  Poco::JSON::Object request;
  request.set("log", std::string(log));
  request.set("contains", std::string(contains));
  request.set("count", count);
  // The waiting is done by the testbed, which gets the time limit in the request. The HTTP
  // time-out is 5 seconds longer, so that the testbed's own answer arrives before the client gives
  // up: a wait of 2000 ms is sent with a time-out of 7000 ms.
  request.set("timeout_ms", static_cast<Poco::Int64>(timeout.count()));
  const ControlReply reply =
      control("POST", "/wait", to_json(request), timeout + std::chrono::milliseconds(5000));
  // Status 408 means that the time ran out, which is an ordinary result: the caller gets an empty
  // list and decides whether that is a failure. Other statuses except 200 throw.
  if (reply.status == 408) return {};
  if (reply.status != 200) throw std::runtime_error("vmtestbed refused the wait: " + reply.body);
  std::vector<std::string> lines;
  Poco::JSON::Parser parser;
  const auto answer = parser.parse(reply.body).extract<Poco::JSON::Object::Ptr>();
  for (const auto& line : *answer->getArray("lines"))
    lines.push_back(line.toString());
  return lines;
}

void VmTestbed::set_fault(const Fault& fault) {
  Poco::JSON::Object rule;
  rule.set("service", fault.service);
  rule.set("prefix", fault.prefix);
  rule.set("kind", std::string(kind_name(fault.kind)));
  // The meaning of `arg` depends on the kind: a status code, milliseconds or a byte count. A
  // kDelay with 250 is sent as "kind": "delay", "ms": 250; the kinds not named here ignore `arg`.
  if (fault.kind == FaultKind::kStatus) rule.set("code", static_cast<Poco::Int64>(fault.arg));
  if (fault.kind == FaultKind::kDelay) rule.set("ms", static_cast<Poco::Int64>(fault.arg));
  if (fault.kind == FaultKind::kDrop) rule.set("bytes", static_cast<Poco::Int64>(fault.arg));
  // Zero or a negative number leaves the field out, so the rule is sent without a limit on its
  // uses.
  if (fault.times > 0) rule.set("times", fault.times);
  const ControlReply reply = control("POST", "/faults", to_json(rule));
  if (reply.status != 200) throw std::runtime_error("vmtestbed refused the fault: " + reply.body);
}

void VmTestbed::clear_faults() {
  const ControlReply reply = control("DELETE", "/faults");
  if (reply.status != 200) throw std::runtime_error("vmtestbed kept its faults: " + reply.body);
}

int VmTestbed::release_held(std::string_view service, std::string_view prefix, int count) {
  Poco::JSON::Object request;
  request.set("service", std::string(service));
  request.set("prefix", std::string(prefix));
  request.set("count", count);
  const ControlReply reply = control("POST", "/faults/release", to_json(request));
  if (reply.status != 200) throw std::runtime_error("vmtestbed refused the release: " + reply.body);
  // The body is parsed outside control(), so a malformed answer surfaces as a Poco::Exception and
  // not as std::runtime_error.
  Poco::JSON::Parser parser;
  return parser.parse(reply.body).extract<Poco::JSON::Object::Ptr>()->getValue<int>("held");
}

void VmTestbed::set_answers(std::string_view service, std::string_view rules_json) {
  // The rules go out as they are, without being parsed here; whether the testbed takes them shows
  // only in the status.
  const ControlReply reply = control("POST", "/answers/" + std::string(service), rules_json);
  if (reply.status != 200) throw std::runtime_error("vmtestbed refused the answers: " + reply.body);
}

void VmTestbed::set_locator_mode(LocatorMode mode) {
  const char* name = mode == LocatorMode::kHttp ? "http" : mode == LocatorMode::kDialect ? "dialect" : "both";
  // The JSON can be put together by hand because the name is one of three fixed words that need no
  // escaping.
  const ControlReply reply = control("POST", "/control/locator", std::string("{\"mode\": \"") + name + "\"}");
  if (reply.status != 200) throw std::runtime_error("vmtestbed refused the locator mode: " + reply.body);
}

ControlReply VmTestbed::control(std::string_view method, std::string_view path,
                                std::string_view body, std::chrono::milliseconds timeout) const {
  try {
    // Each call opens a session of its own, so calls share no connection state and a failed one
    // leaves nothing behind for the next.
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(control_port()));
    // Poco's Timespan counts microseconds, so 7000 ms become 7000000. The limit holds for each
    // socket operation, not for the exchange as a whole.
    session.setTimeout(
        Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count()));
    Poco::Net::HTTPRequest request(std::string(method), std::string(path),
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentType("application/json");
    // Type and length must be set before sendRequest(), which writes the headers; the length is
    // the exact number of bytes written after them.
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request).write(body.data(), static_cast<std::streamsize>(body.size()));
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    ControlReply reply;
    // An HTTP error status does not throw: it is returned like any other, which wait_received()
    // relies on for 408.
    reply.status = static_cast<int>(response.getStatus());
    Poco::StreamCopier::copyToString(in, reply.body);
    return reply;
  } catch (const Poco::Exception& e) {
    // Refused connections, time-outs and broken replies end here, so callers meet one exception
    // type that names the method and path.
    throw std::runtime_error("vmtestbed control " + std::string(method) + " " + std::string(path) +
                             " failed: " + e.displayText());
  }
}

int VmTestbed::pid() const { return static_cast<int>(m_child->pid()); }

} // namespace VM
