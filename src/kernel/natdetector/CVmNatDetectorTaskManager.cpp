/*
 * Runs detection as a set of small tasks that step() advances one pass at a time. A DNS task leads
 * to one request task per target, answers are filed under the key of the request they belong to,
 * and the analyzer is asked in each pass with a network whether it has an outcome. A finished
 * cycle is published and followed by a keep-alive or a wait task, and the end of an undecided wait
 * sets m_redetect, which starts the next cycle. Status changes only set flags and refresh the
 * address; the work itself happens in step().
 */
#include "kernel/natdetector/CVmNatDetectorTaskManager.h"

#include <arpa/inet.h>

#include <vector>

#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "kernel/natdetector/CVmNatDetectorDecoder.h"
#include "kernel/natdetector/CVmNatDetectorReport.h"
#include "kernel/natdetector/CVmNatResponseAnalyzer.h"
#include "kernel/natdetector/CVmNatTask.h"
#include "kernel/natdetector/IVmNatContext.h"
#include "kernel/natdetector/nat_detector_value_store.h"
#include "kernel/session/c2s_header.h"
#include "kernel/session/c2s_value_store.h"
#include "plugin/Dump/VmDump.h"

using NatDetector::CVmNatTask;

namespace {

constexpr int kDumpCategory = 5;

// Cut to 16 bits, a mistyped port (70000) would send the detection
// datagrams to another port of the detector's host (4464), a service nobody
// named; such a value keeps the default.
uint16_t port_setting(const char* name, uint16_t fallback) {
  const long long value = VM::setting_int(name, fallback);
  return value > 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : fallback;
}

void dump(const std::string& text) {
  if (dump_enabled(kDumpCategory)) dump_write(kDumpCategory, text);
}

} // namespace

CVmNatDetectorTaskManager::servers CVmNatDetectorTaskManager::servers_from_settings() {
  servers s;
  s.first_host = VM::setting_string("nat_detector_host_1");
  s.second_host = VM::setting_string("nat_detector_host_2");
  s.first_port = port_setting("nat_detector_port_1", 8000);
  s.second_port = port_setting("nat_detector_port_2", 8080);
  s.keepalive_host = VM::setting_string("nat_keepalive_host");
  s.keepalive_port = port_setting("nat_keepalive_port", 9900);
  return s;
}

CVmNatDetectorTaskManager::CVmNatDetectorTaskManager(NatDetector::CVmNatResponseAnalyzer& analyzer)
    : m_analyzer(analyzer) {}

// Tasks are created with a reference to this manager, so they are cleared here, while its members
// still exist.
CVmNatDetectorTaskManager::~CVmNatDetectorTaskManager() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  clear();
}

int CVmNatDetectorTaskManager::scramble(uint8_t* bytes, int length) {
  return nat_detector_scramble(bytes, length);
}

int CVmNatDetectorTaskManager::unscramble(uint8_t* bytes, int length) {
  return c2s_header_unscramble(bytes, length);
}

uint32_t CVmNatDetectorTaskManager::get_length(const uint8_t* bytes) {
  return c2s_header_get_length(bytes);
}

// Does not stop anything at once: the passes end when step() has run the logout task to its
// finish.
int CVmNatDetectorTaskManager::stop_tasks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  add_task_of(CVmNatTask::kTypeLogout, CVmNatTask::kKeyLogout, sockaddr_in{});
  return 0;
}

int CVmNatDetectorTaskManager::set_context(IVmNatContext* context) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_context = context;
  update_local_address();
  return 0;
}

// Does nothing without a context. Its callers here hold m_mutex, which guards m_context.
void CVmNatDetectorTaskManager::update_local_address() {
  if (m_context == nullptr) return;
  sockaddr_in local{};
  m_context->update_local_address(local);
  NatDetector::nat_detector_value_store().set(NatDetector::kLocalAddressKey, local);
}

int CVmNatDetectorTaskManager::send(const uint8_t* bytes, int length,
                                    const sockaddr_in& destination) {
  const int r = m_context != nullptr ? m_context->send(bytes, length, destination) : -1;
  // Bytes 8 and 9 are read below, hence the minimum of 10.
  if (dump_enabled(kDumpCategory) && length >= 10) {
    dump_write(kDumpCategory,
               VM::format("Send message to address=%1%:%2%|type=%3%|length=%4%|",
                          ip_to_string(destination.sin_addr.s_addr), ntohs(destination.sin_port),
                          (bytes[8] << 8) | bytes[9], length));
  }
  // The context answers 0 for success, which callers of this method see as the message length.
  if (r == -1) {
    CVmNatDetectorReport::instance().report_detect_failure(CVmNatDetectorReport::kSendRefused,
                                                           m_analyzer.get_result().get_nat_type());
    return -1;
  }
  return length;
}

bool CVmNatDetectorTaskManager::is_detected() { return m_analyzer.is_done(); }

void CVmNatDetectorTaskManager::set_peer_address(uint32_t address, uint16_t port) {
  m_analyzer.set_peer_address(address, port);
}

void CVmNatDetectorTaskManager::on_network_status(int32_t status) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  switch (status) {
  // The new cycle is only noted here. step() leaves it alone until status 1 or 2 sets m_network_up
  // again.
  case 0:
    m_redetect = true;
    m_network_up = false;
    dump("Local connect failed |");
    break;
  case 1:
  case 2:
    m_network_up = true;
    break;
  case 3:
    // m_network_up is left as it is, so an address change reported while the network is down also
    // waits for status 1 or 2.
    m_redetect = true;
    update_local_address();
    dump("Local IP changed |");
    break;
  default:
    break;
  }
}

// Answers are drained first, so that tasks can find them in the same pass. The tasks run next, and
// the analyzer is consulted last, after they have passed on what they decoded.
int CVmNatDetectorTaskManager::step() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  drain_messages();
  for (auto it = tasks().begin(); it != tasks().end();) {
    ic2s_task& task = *it->second;
    int detail = 0;
    const int verdict = task.run_state(detail);
    // Read before any removal, because the task reference must not be used once remove_task has
    // run.
    const int type = task.get_type();
    if (verdict == ic2s_task_state::kFinished) {
      if (type == CVmNatTask::kTypeLogout) return -1;
      if (type == CVmNatTask::kTypeDns) {
        // The pass ends here, since the iterator is spent and the request tasks have only just
        // been added. They get their first run in the next pass.
        remove_task(it);
        start_detector_tasks();
        return 0;
      }
      // Type 0 means still undecided. If peer addresses have settled the type during the wait, no
      // new cycle is started.
      if (type == CVmNatTask::kTypeWait && m_analyzer.get_result().type() == 0) m_redetect = true;
      it = remove_task(it);
    } else if (verdict == ic2s_task_state::kFailed) {
      it = remove_task(it);
      if (type == CVmNatTask::kTypeDns) {
        CVmNatDetectorReport::instance().report_detect_failure(
            CVmNatDetectorReport::kNoServer, m_analyzer.get_result().get_nat_type());
        // With no server to ask, the wait task provides the pause before the next try. The check
        // keeps a second one from being queued.
        if (!has_task(CVmNatTask::kKeyWait)) {
          add_task_of(CVmNatTask::kTypeWait, CVmNatTask::kKeyWait, sockaddr_in{});
        }
      }
    } else {
      ++it;
    }
  }
  if (m_network_up) {
    if (m_redetect) restart_detection();
    // An outcome of 0 also covers a cycle that ended without a type; finish_detection tells the
    // two apart.
    if (m_analyzer.analyze() == 0) finish_detection();
    // Peer addresses are a second way to a type. This path publishes the result but leaves the
    // running tasks in place.
    if (m_analyzer.analyze_peer_addresses() == 0) {
      const VM::nataddr result = m_analyzer.get_result();
      if (m_context != nullptr) m_context->publish(result);
      on_nat_type(result.type());
    }
  }
  if (m_context != nullptr) m_context->login_peer_tracker();
  return 0;
}

void CVmNatDetectorTaskManager::drain_messages() {
  if (m_context == nullptr) return;
  std::string body;
  sockaddr_in sender{};
  while (m_context->pop_message(body, sender) == 0) {
    handle_message(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int>(body.size()),
                   sender);
  }
}

void CVmNatDetectorTaskManager::handle_message(const uint8_t* body, int length,
                                               const sockaddr_in& sender) {
  uint16_t command = 0;
  if (!nat_detector_command_of(body, command, length)) return;
  dump(VM::format("Receive message from address=%1%:%2%|type=%3%|",
                  ip_to_string(sender.sin_addr.s_addr), ntohs(sender.sin_port), command));
  // A kind-2 answer is only noted as having arrived; its address is not used and it is not filed
  // for a task.
  if (command == NatDetector::kAnswerKind2) {
    m_analyzer.set_no_kind2_answer(false);
    return;
  }
  // The sender's address and port give the same key as the kind-1 request sent there, which is how
  // the answer finds its task.
  put_reply(target_key(sender, 1), body, length);
}

int CVmNatDetectorTaskManager::target_key(const sockaddr_in& address, int kind) {
  return static_cast<int>(address.sin_addr.s_addr + static_cast<uint32_t>(address.sin_port) +
                          static_cast<uint32_t>(kind));
}

// DNS and logout tasks are kept. Filed answers are dropped too, because a new cycle with the same
// servers uses the same keys and could take an old answer for its own.
void CVmNatDetectorTaskManager::remove_detection_tasks() {
  for (auto it = tasks().begin(); it != tasks().end();) {
    const int type = it->second->get_type();
    if (type == CVmNatTask::kTypeRequest || type == CVmNatTask::kTypeWait ||
        type == CVmNatTask::kTypeKeepAlive) {
      it = remove_task(it);
    } else {
      ++it;
    }
  }
  std::vector<uint8_t> dropped;
  // The keys are collected first so that the inbox is not walked while take_reply changes it.
  std::vector<int> keys;
  for (const auto& [key, message] : inbox()) keys.push_back(key);
  for (const int key : keys) take_reply(key, dropped);
}

void CVmNatDetectorTaskManager::restart_detection() {
  remove_detection_tasks();
  // A DNS task still under way serves the new cycle as well.
  if (!has_task(CVmNatTask::kKeyDns)) {
    add_task_of(CVmNatTask::kTypeDns, CVmNatTask::kKeyDns, sockaddr_in{});
  }
  m_redetect = false;
  // add_target does not overwrite an existing key, so the last cycle's targets have to go.
  m_targets.clear();
}

int CVmNatDetectorTaskManager::register_servers() {
  m_analyzer.reset();
  const servers s = servers_from_settings();
  const sockaddr_in first = c2s_make_address(s.first_host, s.first_port);
  int count = add_server(first);
  const sockaddr_in second = c2s_make_address(s.second_host, s.first_port);
  // Two names that resolve to one address count as a single server: the result is 1, with four
  // targets instead of eight.
  if (second.sin_addr.s_addr != first.sin_addr.s_addr) count += add_server(second);
  return count;
}

int CVmNatDetectorTaskManager::add_server(const sockaddr_in& address) {
  if (address.sin_addr.s_addr == 0 || address.sin_addr.s_addr == 0xFFFFFFFFu) return 0;
  add_target(address, 1);
  add_target(address, 2);
  m_analyzer.add_server(address);
  sockaddr_in second = address;
  // The setting is in host order and the address field in network order.
  second.sin_port = htons(servers_from_settings().second_port);
  add_target(second, 1);
  add_target(second, 2);
  m_analyzer.add_server(second);
  return 1;
}

void CVmNatDetectorTaskManager::add_target(const sockaddr_in& address, int kind) {
  NatDetectorInfo info;
  info.server = address;
  info.server.sin_family = AF_INET;
  info.request_command = kind == 1 ? NatDetector::kRequestKind1 : NatDetector::kRequestKind2;
  info.answer_command = kind == 1 ? NatDetector::kAnswerKind1 : NatDetector::kAnswerKind2;
  // With both ports set to the same number the second pair of keys already exists, so that server
  // gets two requests instead of four.
  m_targets.try_emplace(target_key(address, kind), info);
}

// The target key becomes the task key, which handle_message relies on. The timer restarts once all
// requests are queued.
void CVmNatDetectorTaskManager::start_detector_tasks() {
  for (const auto& [key, info] : m_targets) {
    add_task_of(CVmNatTask::kTypeRequest, key, info.server, info.request_command,
                info.answer_command);
  }
  m_analyzer.restart_timer();
}

void CVmNatDetectorTaskManager::finish_detection() {
  // This also removes a running keep-alive, so on_nat_type can start a fresh one for the new
  // result.
  remove_detection_tasks();
  const VM::nataddr result = m_analyzer.get_result();
  if (m_context != nullptr) {
    // Published even when undecided, and before the login server is started.
    m_context->publish(result);
    m_context->start_login_server();
  }
  if (result.type() != 0) {
    on_nat_type(result.type());
  } else if (!has_task(CVmNatTask::kKeyWait)) {
    add_task_of(CVmNatTask::kTypeWait, CVmNatTask::kKeyWait, sockaddr_in{});
  }
}

void CVmNatDetectorTaskManager::on_nat_type(int64_t type) {
  m_analyzer.clear_failures();
  if (m_context != nullptr) m_context->relogin_peer_tracker();
  // Only the two cone types get a keep-alive. One already running, as can happen after a
  // peer-address result, is left alone.
  if ((type != VM::nt_cone && type != VM::nt_cone_open) || has_task(CVmNatTask::kKeyKeepAlive)) {
    return;
  }
  const servers s = servers_from_settings();
  const sockaddr_in destination = resolve_sockaddr(s.keepalive_host, htons(s.keepalive_port));
  // An unresolved keep-alive host would aim at 0.0.0.0, this very machine.
  if (destination.sin_addr.s_addr == 0 || sockaddr_is_unusable(destination)) return;
  dump("Keep alive task start|");
  add_task_of(CVmNatTask::kTypeKeepAlive, CVmNatTask::kKeyKeepAlive, destination);
}

void CVmNatDetectorTaskManager::add_task_of(int type, int key, const sockaddr_in& destination,
                                            uint16_t request, uint16_t answer) {
  // If the factory returns no task, nothing is queued and the caller is not told.
  if (auto task = NatDetector::CVmNatTaskFactory::instance().create_task(*this, type, key,
                                                                         destination, request,
                                                                         answer)) {
    add_task(key, std::move(task));
  }
}
