// vmkctl: says hello to a kernel's UI socket, sends one request of the
// interface schema with its arguments and prints the decoded reply, payload
// records included.
//
//   vmkctl [--port N | --kernel [--home DIR] [--settings FILE]]
//          [--json] [--timeout MS] [--raw FILE] COMMAND [ARGS...]
//
// --port N    the kernel's UI socket port (a kernel in another process)
// --kernel    start a kernel for this one command (vmkerneld, from this
//             program's folder, as a child process), send the command to
//             it, then stop it; its lines go to standard error so that
//             standard output holds the reply only
// --home DIR  with --kernel: the kernel keeps its files in DIR/Documents
// --settings FILE  with --kernel: endpoint settings ("name=value" lines)
// --json      one JSON object per reply on standard output
// --raw FILE  also write the reply's message bytes to FILE (for protoc --decode)
// Hashes are given as 40 hexadecimal digits.
//
// Two commands follow a task rather than send one request:
//   watch HASH [--count N]  one line a second (progress, rates, peers by kind,
//                           pieces) until 1000 per mille, Ctrl-C or N lines
//   play HASH               the task's play URL on the kernel's web server

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VM/VmCommands.h"
#include "VmkctlDecode.h"
#include "VmkctlWatch.h"
#include "common/SocketInterface/VmUIInterface.h"
#include "kernel/common/VmPeer.h"

using PBSocketInterface::UI_MSG;
using PBSocketInterface::UI_MSG_RESP;

namespace {

struct Replies {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<UI_MSG_RESP> queue;
  std::string last_raw;
};

Replies g_replies;

int32_t on_reply(UI_MSG_RESP* reply) {
  std::lock_guard<std::mutex> lock(g_replies.mutex);
  g_replies.queue.push_back(*reply);
  g_replies.cv.notify_all();
  return 0;
}

// Waits for the reply to `serial` (or to `command` for replies without serial).
bool wait_reply(int32_t serial, int32_t reply_command, int timeout_ms, UI_MSG_RESP& out) {
  std::unique_lock<std::mutex> lock(g_replies.mutex);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (auto it = g_replies.queue.begin(); it != g_replies.queue.end(); ++it) {
      const bool match = it->has_serial_number() ? it->serial_number() == serial
                                                  : (reply_command != 0 && it->command() == reply_command);
      if (match) {
        out = *it;
        g_replies.queue.erase(it);
        return true;
      }
    }
    if (g_replies.cv.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
}

[[noreturn]] void usage(const std::string& error = {}) {
  if (!error.empty()) std::cerr << "vmkctl: " << error << "\n";
  std::cerr << "usage: vmkctl [--port N | --kernel [--home DIR] [--settings FILE]]\n"
               "              [--json] [--timeout MS] [--raw FILE] COMMAND [ARGS...]\n"
               "commands:\n"
               "  hello | bye MODE | get-mac | get-peer-id | get-nat | get-download-flux | get-flux | mark\n"
               "  get-globe N | set-globe N VALUE [TYPE] | set-net-type N | report TEXT [HASH]\n"
               "  enum | manage HASH CODE [VALUE]\n"
               "  query-info [HASH...] | query-subfiles-all [HASH...] | query-simple [HASH...]\n"
               "  query-detail HASH | query-subfiles HASH | query-trackers HASH | query-peers HASH\n"
               "  get-play-pos HASH | set-play-pos HASH SUB POS | play-state HASH 280|281|282\n"
               "  get-active-sub HASH | set-active-sub HASH SUBHASH\n"
               "  add-task URL SAVE [FATHERHASH [SUB]] | add-movie SEEDFILE URL SAVE [FATHERHASH [SUB]]\n"
               "  add-tv HASH FATHERHASH SUB URL SAVE XML [SEEDFILE]\n"
               "  modify-json XML | boot-task PARAM DOWNLOAD | add-live URL SAVE [STORE [MEM]]\n"
               "  add-virtual URL SAVE [UIPARAM [STORE [MEM [PRELOADHASH]]]]\n"
               "  add-small-video HASH NAME [SIZE [http]] | get-utc HASH | set-utc HASH START END\n"
               "  get-subpiece-count HASH | mp4-info HASH INDEX TIME | set-mp4-pos HASH INDEX TIME\n"
               "  watch HASH [--count N]   one line a second until 1000 per mille, Ctrl-C or N lines\n"
               "  play HASH                the task's play URL\n"
               "get-flux answers the kernel's download and upload since its start in whole MiB\n"
               "(all tasks, every link, never reset); get-download-flux the download alone,\n"
               "modulo 4 GiB.\n";
  std::exit(2);
}

std::string raw_hash(const std::string& hex) {
  if (hex.size() != 40) usage("a hash is 40 hexadecimal digits: " + hex);
  const VM::peer p = peer_from_hex(hex);
  return std::string(reinterpret_cast<const char*>(p.data()), 20);
}

int to_int(const std::string& s) {
  try {
    return std::stoi(s, nullptr, 0);
  } catch (...) {
    usage("not a number: " + s);
  }
}

long long to_int64(const std::string& s) {
  try {
    return std::stoll(s, nullptr, 0);
  } catch (...) {
    usage("not a number: " + s);
  }
}

struct Request {
  UI_MSG msg;
  std::string extra;
  int32_t reply_command = 0; // 0: no reply expected
  bool reply_without_serial = false;
};

Request build(const std::string& cmd, const std::vector<std::string>& a) {
  Request r;
  UI_MSG& m = r.msg;
  auto need = [&](size_t n) {
    if (a.size() < n) usage(cmd + " needs " + std::to_string(n) + " argument(s)");
  };
  auto hashes_query = [&](int32_t command, int32_t reply) {
    m.set_command(command);
    m.mutable_m_query_task_info()->set_task_num(static_cast<int32_t>(a.size()));
    for (const auto& h : a)
      r.extra += raw_hash(h);
    r.reply_command = reply;
  };
  auto hash_only = [&](int32_t command, int32_t reply) {
    need(1);
    m.set_command(command);
    m.set_hash_id(raw_hash(a[0]));
    r.reply_command = reply;
  };
  if (cmd == "hello") {
    m.set_command(UI_HELLO);
    m.mutable_m_hello_msg()->set_cur_tick(0);
    r.reply_command = UI_RESP_HELLO;
  } else if (cmd == "bye") {
    need(1);
    m.set_command(UI_BYE);
    m.mutable_m_bye_mode()->set_mode(to_int(a[0]));
  } else if (cmd == "add-task") {
    need(2);
    m.set_command(UI_ADD_TASK);
    auto* t = m.mutable_m_add_task();
    t->set_sub_index(a.size() > 3 ? to_int(a[3]) : 0);
    t->set_father_hash_id(a.size() > 2 ? raw_hash(a[2]) : std::string(20, '\0'));
    t->set_vmp_file_path("");
    t->set_vmp_url(a[0]);
    t->set_file_save_path(a[1]);
    t->set_xml_save_path("");
    r.reply_command = UI_RESP_ADD_TASK;
  } else if (cmd == "add-movie") {
    // The application's add-movie: a metafile it already holds.
    need(3);
    m.set_command(UI_ADD_TASK);
    auto* t = m.mutable_m_add_task();
    t->set_sub_index(a.size() > 4 ? to_int(a[4]) : -1);
    t->set_father_hash_id(a.size() > 3 ? raw_hash(a[3]) : std::string(20, '\0'));
    t->set_vmp_file_path(a[0]);
    t->set_vmp_url(a[1]);
    t->set_file_save_path(a[2]);
    t->set_xml_save_path("");
    r.reply_command = UI_RESP_ADD_TASK;
  } else if (cmd == "add-tv") {
    need(6);
    m.set_command(UI_ADD_TELEPLAY_TASK);
    m.set_hash_id(raw_hash(a[0]));
    auto* t = m.mutable_m_add_task();
    t->set_father_hash_id(raw_hash(a[1]));
    t->set_sub_index(to_int(a[2]));
    t->set_vmp_file_path(a.size() > 6 ? a[6] : "");
    t->set_vmp_url(a[3]);
    t->set_file_save_path(a[4]);
    t->set_xml_save_path(a[5]);
    r.reply_command = UI_RESP_ADD_TASK;
  } else if (cmd == "query-info") {
    hashes_query(UI_QUERY_TASK_INFO, UI_RESP_TASK_INFO);
  } else if (cmd == "query-subfiles-all") {
    hashes_query(UI_QUERY_SUBFILE_INFO_ALL, UI_RESP_SUBFILE_INFO_ALL);
  } else if (cmd == "query-simple") {
    hashes_query(UI_QUERY_TASK_SIMPLE_INFO, UI_RESP_TASK_SIMPLE_INFO);
  } else if (cmd == "query-detail") {
    hash_only(UI_QUERY_TASK_DETAIL, UI_RESP_TASK_DETAIL);
  } else if (cmd == "query-subfiles") {
    hash_only(UI_QUERY_SUBFILE_INFO, UI_RESP_SUBFILE_INFO);
  } else if (cmd == "query-trackers") {
    hash_only(UI_QUERY_TRACKER, UI_RESP_TRACKER);
  } else if (cmd == "query-peers") {
    hash_only(UI_QUERY_PEER_INFO, UI_RESP_PEER_INFO);
  } else if (cmd == "enum" || cmd == "manage") {
    m.set_command(UI_MANAGE_TASK);
    auto* t = m.mutable_m_manage_task();
    if (cmd == "enum") {
      t->set_manage_code(0);
      t->set_value(0);
      r.reply_command = UI_RESP_ENUM_TASK;
    } else {
      need(2);
      m.set_hash_id(raw_hash(a[0]));
      t->set_manage_code(to_int(a[1]));
      t->set_value(a.size() > 2 ? to_int(a[2]) : 0);
      if (t->manage_code() == 0) r.reply_command = UI_RESP_ENUM_TASK;
    }
    t->set_cur_tick(0);
  } else if (cmd == "get-play-pos") {
    hash_only(UI_GET_TASK_PLAY_POS, UI_RESP_TASK_PLAY_POS);
  } else if (cmd == "set-globe") {
    need(2);
    m.set_command(UI_SET_GLOBE_PARAM);
    m.mutable_m_set_globe_param()->set_globe_param(to_int(a[0]));
    m.mutable_m_set_globe_param()->set_value(to_int(a[1]));
    if (a.size() > 2) m.mutable_m_set_globe_param()->set_limit_speed_type(to_int(a[2]));
  } else if (cmd == "get-globe") {
    need(1);
    m.set_command(UI_GET_GLOBE_PARAM);
    m.mutable_m_get_globe_param()->set_globe_param(to_int(a[0]));
    r.reply_command = UI_RESP_GLOBE_PARAM;
  } else if (cmd == "get-mac") {
    m.set_command(UI_GET_MAC);
    r.reply_command = UI_RESP_MAC;
  } else if (cmd == "get-peer-id") {
    m.set_command(UI_GET_PEER_ID);
    r.reply_command = UI_RESP_PEER_ID;
  } else if (cmd == "report") {
    need(1);
    m.set_command(UI_REPORT);
    m.mutable_m_report_sth()->set_report_data(a[0]);
    if (a.size() > 1) m.set_hash_id(raw_hash(a[1]));
  } else if (cmd == "set-play-pos") {
    need(3);
    m.set_command(UI_SET_TASK_PLAY_POS);
    m.set_hash_id(raw_hash(a[0]));
    m.mutable_m_set_task_play_pos()->set_sub_index(to_int(a[1]));
    m.mutable_m_set_task_play_pos()->set_play_pos(to_int(a[2]));
  } else if (cmd == "modify-json") {
    need(1);
    m.set_command(UI_MODIFY_JSON);
    auto* t = m.mutable_m_add_task();
    t->set_sub_index(0);
    t->set_father_hash_id("");
    t->set_vmp_file_path("");
    t->set_vmp_url("");
    t->set_file_save_path("");
    t->set_xml_save_path(a[0]);
    r.reply_command = UI_RESP_MODIFY_MULTI_TASK;
  } else if (cmd == "get-active-sub") {
    hash_only(UI_GET_ACTIVE_SUB_TASK, UI_RESP_ACTIVE_SUB_TASK);
  } else if (cmd == "set-active-sub") {
    need(2);
    m.set_command(UI_SET_ACTIVE_SUB_TASK);
    m.set_hash_id(raw_hash(a[0]));
    m.mutable_m_set_active_sub_task()->set_avtive_sub_task_id(raw_hash(a[1]));
  } else if (cmd == "boot-task") {
    need(2);
    m.set_command(UI_BOOT_TASK);
    m.mutable_m_boot_task()->set_boot_task_param(a[0]);
    m.mutable_m_boot_task()->set_down_load_param(to_int(a[1]));
    r.reply_command = UI_RESP_BOOT_TASK;
    r.reply_without_serial = true;
  } else if (cmd == "play-state") {
    need(2);
    m.set_command(to_int(a[1]));
    if (m.command() < UI_TASK_PLAY_STATE || m.command() > UI_TASK_PLAY_STATE_3) usage("play-state is 280, 281 or 282");
    m.set_hash_id(raw_hash(a[0]));
  } else if (cmd == "get-nat") {
    m.set_command(UI_GET_NAT_TYPE);
    r.reply_command = UI_RESP_NAT_TYPE;
  } else if (cmd == "get-download-flux") {
    m.set_command(UI_GET_DOWNLOAD_FLUX);
    r.reply_command = UI_RESP_DOWNLOAD_FLUX;
  } else if (cmd == "mark") {
    m.set_command(UI_LOG_MARK);
  } else if (cmd == "add-live") {
    need(2);
    m.set_command(UI_ADD_LIVE_TASK);
    auto* t = m.mutable_m_add_live_task();
    t->set_live_task_url(a[0]);
    t->set_file_save_path(a[1]);
    if (a.size() > 2) t->set_file_store_type(to_int(a[2]));
    if (a.size() > 3) t->set_available_memory(to_int64(a[3]));
    r.reply_command = UI_RESP_ADD_TASK;
  } else if (cmd == "get-utc") {
    hash_only(UI_GET_CHANNEL_UTC, UI_RESP_CHANNEL_UTC);
    r.reply_without_serial = true;
  } else if (cmd == "set-utc") {
    need(3);
    m.set_command(UI_SET_CHANNEL_UTC);
    m.set_hash_id(raw_hash(a[0]));
    m.mutable_m_set_channel_utc()->set_start_point_utc(to_int(a[1]));
    m.mutable_m_set_channel_utc()->set_end_point_utc(to_int(a[2]));
    r.reply_command = UI_RESP_SET_CHANNEL_UTC;
  } else if (cmd == "add-virtual") {
    need(2);
    m.set_command(UI_ADD_VIRTUAL_TASK);
    auto* t = m.mutable_m_add_virtual_task();
    t->set_url(a[0]);
    t->set_file_save_path(a[1]);
    t->set_ui_param(a.size() > 2 ? to_int(a[2]) : 0);
    if (a.size() > 3) t->set_file_store_type(to_int(a[3]));
    if (a.size() > 4) t->set_available_memory(to_int64(a[4]));
    if (a.size() > 5) t->set_hash_have_preload(a[5]);
    else r.reply_command = UI_RESP_ADD_VIRTUAL_TASK;
  } else if (cmd == "set-net-type") {
    need(1);
    m.set_command(UI_SET_NET_TYPE);
    m.mutable_m_set_net_type()->set_net_type(to_int(a[0]));
  } else if (cmd == "get-subpiece-count") {
    hash_only(UI_GET_DOWNLOAD_SUBPIECE_COUNT, UI_RESP_DOWNLOAD_SUBPIECE_COUNT);
  } else if (cmd == "mp4-info") {
    need(3);
    m.set_command(UI_GET_MP4_INFO);
    m.set_hash_id(raw_hash(a[0]));
    m.mutable_m_mp4_info()->set_file_index(to_int(a[1]));
    m.mutable_m_mp4_info()->set_q_time(to_int64(a[2]));
    m.mutable_m_mp4_info()->set_q_offset(0);
    r.reply_command = UI_RESP_MP4_INFO;
  } else if (cmd == "set-mp4-pos") {
    need(3);
    m.set_command(UI_SET_MP4_TIME_POS);
    m.set_hash_id(raw_hash(a[0]));
    m.mutable_m_set_mp4_time_pos()->set_file_index(to_int(a[1]));
    m.mutable_m_set_mp4_time_pos()->set_q_time(to_int64(a[2]));
    r.reply_command = UI_RESP_MP4_TIME_POS;
  } else if (cmd == "get-flux") {
    m.set_command(UI_GET_FLUX);
    r.reply_command = UI_RESP_FLUX;
  } else if (cmd == "add-small-video") {
    need(2);
    if (a[0].size() != 40) usage("a hash is 40 hexadecimal digits: " + a[0]);
    m.set_command(UI_ADD_SMALL_VIDEO_TASK);
    m.set_hash_id(a[0]); // this command carries the hash as text
    auto* t = m.mutable_m_add_small_video_task();
    t->set_media_name(a[1]);
    t->set_task_size(a.size() > 2 ? to_int(a[2]) : 0);
    t->set_is_http_task(a.size() > 3 && a[3] == "http");
    r.reply_command = UI_RESP_ADD_SMALL_VIDEO_TASK;
  } else {
    usage("unknown command: " + cmd);
  }
  return r;
}

// Sends `request` and waits for its reply; false after `timeout_ms`.
bool ask(Request request, int timeout_ms, UI_MSG_RESP& reply) {
  const int32_t serial = VmUIInterface::send_raw(request.msg, request.extra, VmUIInterface::kTransportSocket);
  if (serial < 0) return false;
  return wait_reply(request.reply_without_serial ? -1 : serial, request.reply_command, timeout_ms, reply);
}

enum class TaskAnswer { kFound, kNoAnswer, kRefused };

// Tells why a status answer shows no task; kFound passes silently.
TaskAnswer judge(vmkctl::TaskLookup lookup, const std::string& hash_hex) {
  switch (lookup) {
  case vmkctl::TaskLookup::kFound: return TaskAnswer::kFound;
  case vmkctl::TaskLookup::kUnknown:
  case vmkctl::TaskLookup::kAbsent: std::cerr << "vmkctl: the kernel has no task " << hash_hex << "\n"; break;
  case vmkctl::TaskLookup::kMalformed:
    std::cerr << "vmkctl: the kernel's task information for " << hash_hex << " does not parse\n";
    break;
  }
  return TaskAnswer::kRefused;
}

// Asks for the status record of `hash_hex` alone. A missing answer is left
// to the caller to tell.
TaskAnswer ask_task(const std::string& hash_hex, int timeout_ms, vmkctl::WatchSample& sample) {
  UI_MSG_RESP reply;
  if (!ask(build("query-info", {hash_hex}), timeout_ms, reply)) return TaskAnswer::kNoAnswer;
  return judge(vmkctl::read_task_info(reply, raw_hash(hash_hex), sample), hash_hex);
}

// The task's peer rows from the answer to its own peer query. The kernel
// answers each client alone, so other clients sharing it change nothing here.
bool ask_peers(const std::string& hash_hex, int timeout_ms, vmkctl::WatchSample& sample) {
  UI_MSG_RESP reply;
  if (!ask(build("query-peers", {hash_hex}), timeout_ms, reply)) return false;
  return vmkctl::read_peer_kinds(reply, sample);
}

void tell_no_answer(int timeout_ms) {
  std::cerr << "vmkctl: the kernel gave no task information within " << timeout_ms << " ms\n";
}

struct WatchOptions {
  std::string hash;
  long long count = 0; // 0: until 1000 per mille or a signal
};

WatchOptions watch_options(const std::vector<std::string>& a) {
  WatchOptions o;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--count" && i + 1 < a.size()) {
      o.count = to_int64(a[++i]);
      if (o.count <= 0) usage("--count takes a positive number");
    } else if (o.hash.empty() && a[i].rfind("--", 0) != 0) {
      o.hash = a[i];
    } else {
      usage("watch HASH [--count N]: unexpected " + a[i]);
    }
  }
  if (o.hash.empty()) usage("watch needs a hash");
  raw_hash(o.hash); // checks the form before anything is sent
  return o;
}

// One line a second from the task's status (516) and peer (520) answers,
// paced on the steady clock; SIGINT and SIGTERM (blocked by the caller in
// every thread) end the watch between two lines. Once the task has been
// seen, a missed answer is asked again, up to kMaxMisses in a row; a lost
// connection ends the watch at once.
int run_watch(const WatchOptions& options, bool json, int timeout_ms, const sigset_t& stop_signals) {
  constexpr int kMaxMisses = 3;
  const auto period = std::chrono::seconds(1);
  auto next = std::chrono::steady_clock::now();
  int misses = 0;
  for (long long line = 0;;) {
    if (VmUIInterface::is_kernel_active() != 0) {
      std::cerr << "vmkctl: the connection to the kernel was lost\n";
      return 1;
    }
    vmkctl::WatchSample sample;
    const TaskAnswer answer = ask_task(options.hash, timeout_ms, sample);
    if (answer == TaskAnswer::kRefused) return 1;
    if (answer == TaskAnswer::kNoAnswer) {
      if (line == 0 || ++misses >= kMaxMisses || VmUIInterface::is_kernel_active() != 0) {
        tell_no_answer(timeout_ms);
        return 1;
      }
      // A Ctrl-C while a slow kernel is asked again still ends the watch.
      const timespec now_only{0, 0};
      if (::sigtimedwait(&stop_signals, nullptr, &now_only) > 0) return 0;
      continue;
    }
    misses = 0;
    // A kernel answers no peer query for a task that went away in between;
    // the line then shows the peers as unknown.
    ask_peers(options.hash, std::min(timeout_ms, 1000), sample);
    std::cout << (json ? vmkctl::watch_json(sample) : vmkctl::watch_line(sample)) << std::endl;
    ++line;
    if (sample.progress >= 1000 || (options.count > 0 && line >= options.count)) return 0;
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
    timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    for (;;) {
      const int sig = ::sigtimedwait(&stop_signals, nullptr, &ts);
      if (sig > 0) return 0;
      if (errno == EAGAIN) break;
      if (errno != EINTR) return 0;
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      ts = timespec{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    }
  }
}

int run_play(const std::vector<std::string>& a, bool json, int timeout_ms) {
  if (a.size() != 1) usage("play needs one hash");
  const std::string& hash = a[0];
  raw_hash(hash);
  vmkctl::WatchSample sample;
  const TaskAnswer answer = ask_task(hash, timeout_ms, sample);
  if (answer == TaskAnswer::kNoAnswer) tell_no_answer(timeout_ms);
  if (answer != TaskAnswer::kFound) return 1;
  UI_MSG_RESP reply;
  if (!ask(build("get-globe", {"6"}), timeout_ms, reply) || !reply.has_m_get_globe_param_resp()) {
    std::cerr << "vmkctl: the kernel did not tell its web server's port within " << timeout_ms << " ms\n";
    return 1;
  }
  const uint16_t port = vmkctl::web_port_from_globe(reply.m_get_globe_param_resp().value());
  if (port == 0) {
    std::cerr << "vmkctl: the kernel's web server is not listening\n";
    return 1;
  }
  const std::string url = vmkctl::play_url(port, hash);
  if (json) std::cout << "{\"url\":\"" << url << "\",\"web_port\":" << port << "}" << std::endl;
  else std::cout << url << std::endl;
  return 0;
}

// True when something accepts a TCP connection on the loopback port; a
// closed port is told at once instead of after a reply time-out.
bool port_answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true; // cannot tell; let the transport report
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The kernel of --kernel: vmkerneld run as a child process, its standard
// output read through a pipe (and copied to standard error) up to its ports
// line. A socket client carries no kernel of its own.
struct ChildKernel {
  pid_t pid = -1;
  std::thread copier; // the child's later lines, to standard error
};

// Starts vmkerneld from this program's folder with --home and --settings;
// answers its UI socket port once it says it is ready, or 0 when it did not
// start.
uint16_t start_kernel(ChildKernel& child, const std::string& home, const std::string& settings) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::cerr << "vmkctl: cannot find this program's folder\n";
    return 0;
  }
  const std::string program = (self.parent_path() / "vmkerneld").string();
  std::vector<std::string> words{program};
  if (!home.empty()) words.insert(words.end(), {"--home", home});
  if (!settings.empty()) words.insert(words.end(), {"--settings", settings});
  std::vector<char*> argv;
  for (auto& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return 0;
  child.pid = ::fork();
  if (child.pid == 0) {
    // The watch's blocked stop signals are not the kernel's business.
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "vmkctl: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    std::_Exit(127);
  }
  ::close(out[1]);
  if (child.pid < 0) {
    ::close(out[0]);
    return 0;
  }
  // Its lines up to "ui_socket_port=N web_port=N" (or its end).
  uint16_t port = 0;
  std::string line;
  char c = 0;
  while (port == 0 && ::read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    std::cerr << line << "\n";
    if (line.rfind("ui_socket_port=", 0) == 0)
      port = static_cast<uint16_t>(std::atoi(line.c_str() + 15));
    line.clear();
  }
  const int fd = out[0];
  child.copier = std::thread([fd] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      std::fwrite(buffer, 1, static_cast<size_t>(n), stderr);
    ::close(fd);
  });
  return port;
}

// Stops the child kernel (its stop sequence runs on SIGTERM); answers
// whether it ended well.
bool stop_kernel(ChildKernel& child) {
  if (child.pid <= 0) return true;
  ::kill(child.pid, SIGTERM);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
  if (child.copier.joinable()) child.copier.join();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void print(const UI_MSG_RESP& reply, bool json) {
  const vmkctl::Node node = vmkctl::decode_reply(reply);
  if (json) std::cout << vmkctl::to_json(node) << std::endl;
  else std::cout << vmkctl::to_text(node);
}

} // namespace

int main(int argc, char** argv) {
  int port = 0;
  bool kernel = false;
  std::string home;
  std::string settings;
  bool json = false;
  int timeout_ms = 3000;
  std::string raw_file;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) port = to_int(argv[++i]);
    else if (arg == "--kernel") kernel = true;
    else if (arg == "--home" && i + 1 < argc) home = argv[++i];
    else if (arg == "--settings" && i + 1 < argc) settings = argv[++i];
    else if (arg == "--json") json = true;
    else if (arg == "--timeout" && i + 1 < argc) timeout_ms = to_int(argv[++i]);
    else if (arg == "--raw" && i + 1 < argc) raw_file = argv[++i];
    else if (arg == "--help" || arg == "-h") usage();
    else if (arg.rfind("--", 0) == 0) usage("unknown option " + arg);
    else break;
  }
  if (i >= argc) usage("no command");
  const std::string command = argv[i++];
  const std::vector<std::string> args(argv + i, argv + argc);
  const bool follow = command == "watch" || command == "play";
  WatchOptions watch;
  if (command == "watch") watch = watch_options(args);
  else if (command == "play" && args.size() == 1) raw_hash(args[0]);
  else if (command == "play") usage("play needs one hash");
  Request request = follow ? Request{} : build(command, args);
  // Ctrl-C ends a watch between two lines: the signals are blocked before any
  // thread starts (the transport's, an in-process kernel's), so that only the
  // watch loop takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  if (command == "watch") ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (kernel && port != 0) usage("give one of --port and --kernel");
  if (!kernel && (!home.empty() || !settings.empty())) usage("--home and --settings go with --kernel");

  ChildKernel child;
  if (kernel) {
    port = start_kernel(child, home, settings);
    if (port == 0) {
      std::cerr << "vmkctl: the kernel did not start or has no UI socket\n";
      stop_kernel(child);
      return 1;
    }
  }
  if (port <= 0 || port > 65535) usage("give --port N (the kernel's UI socket port) or --kernel");
  if (!port_answers(port)) {
    std::cerr << "vmkctl: cannot reach the kernel: nothing listens on UI socket port " << port << "\n";
    stop_kernel(child);
    return 1;
  }

  VmUIInterface::set_kernel_port(static_cast<uint16_t>(port));
  VmUIInterface::set_sync_wait_ms(0);
  VmUIInterface::set_mobile_callback_fun_ptr(on_reply, 0);

  int status = 0;
  // Every connection starts with a hello; print it only when asked for.
  UI_MSG hello;
  hello.set_command(UI_HELLO);
  hello.mutable_m_hello_msg()->set_cur_tick(0);
  const int32_t hello_serial = VmUIInterface::send_raw(hello, {}, VmUIInterface::kTransportSocket);
  UI_MSG_RESP reply;
  if (!wait_reply(hello_serial, UI_RESP_HELLO, timeout_ms, reply)) {
    std::cerr << "vmkctl: no hello reply from port " << port << "\n";
    status = 1;
  } else if (command == "hello") {
    print(reply, json);
  } else if (command == "watch") {
    status = run_watch(watch, json, timeout_ms, stop_signals);
  } else if (command == "play") {
    status = run_play(args, json, timeout_ms);
  } else {
    const int32_t serial = VmUIInterface::send_raw(request.msg, request.extra, VmUIInterface::kTransportSocket);
    if (request.reply_command == 0) {
      // Commands without a reply: give the kernel a moment to take the frame.
      if (wait_reply(serial, 0, 300, reply)) print(reply, json);
      else if (json) std::cout << "{\"reply\":null}" << std::endl;
      else std::cout << "sent (no reply expected)\n";
    } else if (wait_reply(request.reply_without_serial ? -1 : serial, request.reply_command, timeout_ms, reply)) {
      print(reply, json);
    } else {
      std::cerr << "vmkctl: no reply within " << timeout_ms << " ms\n";
      status = 1;
    }
  }
  if (status == 0 && !raw_file.empty() && !follow) {
    UI_MSG_RESP copy = reply;
    copy.clear_payload();
    copy.clear_payload_len();
    std::ofstream(raw_file, std::ios::binary) << copy.SerializeAsString();
  }
  VmUIInterface::shutdown();
  if (!stop_kernel(child)) {
    std::cerr << "vmkctl: the kernel did not stop cleanly\n";
    if (status == 0) status = 1;
  }
  return status;
}
