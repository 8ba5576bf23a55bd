#pragma once
// The kernel started in the test process against vmtestbed (see
// KernelTestbedFixture.h: one kernel per process, a manual clock in blocking
// mode that only the test moves), plus an application of its own: a UI
// connection on the kernel's loopback socket that sends requests and reads
// the replies while the test moves the kernel clock, so that the pool thread
// makes the passes that handle them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VM/UI_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmUniqueFd.h"
#include "tests/integration/kernel_testbed/KernelTestbedFixture.h"

namespace kernel_tasks {

struct UiReply {
  PBSocketInterface::UI_MSG_RESP msg;
  std::string extra;
};

inline std::string raw_hash(const VM::peer& hash) {
  return std::string(reinterpret_cast<const char*>(hash.data()), 20);
}

class KernelTasksTest : public kernel_testbed::KernelTestbedTest {
protected:
  // Starts vmtestbed and the kernel, then connects as the application and
  // says hello. `profile` is written as the kernel's profile first.
  void start_with_ui(const std::string& profile = {}) {
    ASSERT_NO_FATAL_FAILURE(start_testbed());
    if (!profile.empty()) write_home("velmorin.ini", profile);
    start_kernel();
    m_ui = VM::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(get_ui_socket_port());
    ASSERT_EQ(::connect(m_ui.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    auto hello = request(UI_HELLO);
    hello.mutable_m_hello_msg()->set_cur_tick(0);
    send(hello);
    ASSERT_TRUE(await_reply(UI_RESP_HELLO)) << "no hello reply";
  }

  static PBSocketInterface::UI_MSG request(int32_t command, int32_t serial = 1) {
    PBSocketInterface::UI_MSG msg;
    msg.set_command(command);
    msg.set_serial_number(serial);
    return msg;
  }
  static PBSocketInterface::UI_MSG for_task(int32_t command, const VM::peer& hash) {
    auto msg = request(command);
    msg.set_hash_id(raw_hash(hash));
    return msg;
  }

  void send(const PBSocketInterface::UI_MSG& msg) {
    std::string bytes;
    VM::append_frame(bytes, msg.SerializePartialAsString(), std::string());
    ASSERT_EQ(::send(m_ui.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Steps the kernel clock until a reply with `command` arrives; nullopt when
  // none has within a generous real-time bound (a hung kernel). The bound is
  // not kernel time: a thread busy through a step (start-up's first passes on
  // a loaded machine) lets the clock run ahead of it, so a count of steps says
  // nothing about whether the kernel has had its turn. Replies of other
  // commands are kept in m_pending.
  std::optional<UiReply> await_reply(int32_t command) {
    std::optional<UiReply> reply;
    if (!advance_until([&] { return (reply = take_reply(command)).has_value(); }))
      return std::nullopt;
    return reply;
  }

  // Steps the kernel clock on by `ms` of kernel time and hands out a reply
  // with `command` that came meanwhile: for "no reply within" checks.
  std::optional<UiReply> reply_within(int32_t command, int64_t ms) {
    for (int64_t waited = 0;; waited += kStepMs) {
      if (auto reply = take_reply(command)) return reply;
      if (waited >= ms) return std::nullopt;
      step_clock();
    }
  }

  // Every reply received so far that await_reply has not handed out.
  const std::vector<UiReply>& pending() {
    read_replies();
    return m_pending;
  }

private:
  std::optional<UiReply> take_reply(int32_t command) {
    read_replies();
    for (size_t i = 0; i < m_pending.size(); ++i) {
      if (m_pending[i].msg.command() != command) continue;
      UiReply r = std::move(m_pending[i]);
      m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
      return r;
    }
    return std::nullopt;
  }

  void read_replies() {
    for (;;) {
      pollfd p{m_ui.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) break;
      char buffer[65536];
      const ssize_t n = ::recv(m_ui.get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      m_input.append(buffer, static_cast<size_t>(n));
    }
    for (;;) {
      VM::FrameView frame;
      const auto status = VM::next_frame(m_input, frame);
      if (status != VM::FrameStatus::kComplete) break;
      UiReply r;
      EXPECT_TRUE(r.msg.ParsePartialFromArray(frame.message.data(),
                                              static_cast<int>(frame.message.size())));
      r.extra = std::string(frame.extra);
      m_pending.push_back(std::move(r));
      m_input.erase(0, frame.size);
    }
  }

  VM::UniqueFd m_ui;
  std::string m_input;
  std::vector<UiReply> m_pending;
};

// The value of `key` in an "a=1&b=2" record, or "<none>".
inline std::string record_field(const std::string& record, const std::string& key) {
  const std::string needle = key + "=";
  size_t at = 0;
  for (;;) {
    at = record.find(needle, at);
    if (at == std::string::npos) return "<none>";
    if (at == 0 || record[at - 1] == '&' || record[at - 1] == '\t') break;
    at += needle.size();
  }
  const size_t begin = at + needle.size();
  const size_t end = record.find('&', begin);
  return record.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The datagram text of each "stats" sink line containing `needle`.
inline std::vector<std::string> sink_records(const VM::VmTestbed& tb, const std::string& needle) {
  std::vector<std::string> out;
  for (const std::string& line : kernel_testbed::lines_of(tb.read_received("stats"))) {
    if (line.find(needle) == std::string::npos) continue;
    const size_t at = line.find("\tudp\t");
    out.push_back(at == std::string::npos ? line : line.substr(at + 5));
  }
  return out;
}

} // namespace kernel_tasks
