#include "kernel/udpt/CVpSubpieceBuffers.h"

#include <mutex>
#include <utility>

namespace {

std::mutex s_buffers_mutex;

std::vector<std::vector<uint8_t>>& kept_buffers() {
  static auto* buffers = new std::vector<std::vector<uint8_t>>(); // used until exit
  return *buffers;
}

} // namespace

std::vector<uint8_t> CVpSubpieceBuffers::take(size_t length) {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard lock(s_buffers_mutex);
    auto& buffers = kept_buffers();
    if (!buffers.empty()) {
      buffer = std::move(buffers.back());
      buffers.pop_back();
    }
  }
  buffer.clear();
  buffer.reserve(length);
  return buffer;
}

void CVpSubpieceBuffers::give_back(std::vector<uint8_t> buffer) {
  if (buffer.capacity() < kMinRoom || buffer.capacity() > kMaxRoom) return;
  buffer.clear();
  std::lock_guard lock(s_buffers_mutex);
  auto& buffers = kept_buffers();
  if (buffers.size() < kMaxBuffers) buffers.push_back(std::move(buffer));
}

size_t CVpSubpieceBuffers::kept() {
  std::lock_guard lock(s_buffers_mutex);
  return kept_buffers().size();
}
