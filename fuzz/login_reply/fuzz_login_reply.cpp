// First byte picks the road. Even: the rest is a received byte stream, cut
// into chunks of (first byte's high bits + 1) * 16 bytes, through the login
// session's receive-and-cut, unscrambling and routing; every filed message is
// then decoded. Odd: the rest is a plain reply, routed and decoded directly.
// Decoders get exact-size copies, so any read past a reply is caught; a
// decoded server message must fit the reply and the 1024-byte text limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "kernel/session/cvm_lsv_decoders.h"
#include "kernel/session/ic2s_task_manager.h"
#include "kernel/session/lsv_header.h"
#include "kernel/session/lsv_reply_route.h"

namespace {

using bytes = std::vector<uint8_t>;

class chunk_io : public ic2s_net_io {
public:
  chunk_io() : ic2s_net_io(kKindUdp) {}
  int open(const sockaddr_in&, int) override { return 0; }
  int receive(uint8_t* buffer, int capacity) override {
    if (chunks.empty()) return 0;
    bytes c = std::move(chunks.front());
    chunks.pop_front();
    const int n = std::min(capacity, static_cast<int>(c.size()));
    std::copy(c.begin(), c.begin() + n, buffer);
    return n;
  }
  std::deque<bytes> chunks;
};

class task_stub : public ic2s_task {
public:
  explicit task_stub(ic2s_task_manager& m) : ic2s_task(m, lsv::kTaskKeyLogin, lsv::kTypeLogin) {}
  int setup() override { return 0; }
  int timed_out() override { return 0; }
};

class manager : public ic2s_task_manager {
public:
  int open() override { return 0; }
  int scramble(uint8_t* b, int n) override { return lsv_header_scramble(b, n); }
  int unscramble(uint8_t* b, int n) override { return lsv_header_unscramble(b, n); }
  uint32_t get_length(const uint8_t* b) override { return lsv_header_get_length(b); }
  int on_message(const uint8_t* b, int n) override {
    if (n < 16 || n > 256) std::abort();
    return lsv::file_reply(*this, b, n);
  }
  int start_tasks() override { return 0; }
  int step() override { return 0; }
  int stop_tasks() override { return 0; }
};

void decode(const bytes& message, int key) {
  lsv::session_state state;
  manager m;
  task_stub task(m);
  const bytes exact(message.begin(), message.end());
  switch (key) {
  case lsv::kTaskKeyLogin: {
    lsv::cvm_login_decoder d(task, state);
    d.decode(exact);
    break;
  }
  case lsv::kTaskKeyHeartbeat: {
    lsv::cvm_heart_decoder d(state);
    if (d.decode(exact) == 0) {
      for (const auto& [k, entry] : state.pending) {
        if (entry.text.size() > 1024 || entry.text.size() + 30 > exact.size()) std::abort();
      }
    } else if (!state.pending.empty()) {
      std::abort();
    }
    break;
  }
  default:
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bytes rest(data + 1, data + size);
  if ((data[0] & 1) != 0) {
    const int key = lsv::reply_task_key(rest.data(), static_cast<int>(rest.size()));
    if (key >= 0) decode(rest, key);
    return 0;
  }
  manager m;
  auto* io = static_cast<chunk_io*>(m.set_io(std::make_unique<chunk_io>()));
  const size_t chunk = static_cast<size_t>((data[0] >> 1) + 1) * 16;
  for (size_t at = 0; at < rest.size(); at += chunk)
    io->chunks.emplace_back(rest.begin() + static_cast<long>(at),
                            rest.begin() + static_cast<long>(std::min(rest.size(), at + chunk)));
  while (!io->chunks.empty()) {
    m.receive_and_cut();
    if (m.receive_buffer().size() > 255) std::abort(); // whatever is left is one incomplete message
  }
  for (const auto& [key, message] : m.inbox()) decode(message, key);
  return 0;
}
