#include "kernel/udpt/CVpSubpieceBuffers.h"

#include <utility>

#include "kernel/common/VmSpareStore.h"

namespace {

VM::spare_store<std::vector<uint8_t>>& kept_buffers() {
  static auto* buffers = // used until exit
      new VM::spare_store<std::vector<uint8_t>>(CVpSubpieceBuffers::kMaxBuffers);
  return *buffers;
}

} // namespace

std::vector<uint8_t> CVpSubpieceBuffers::take(size_t length) {
  std::vector<uint8_t> buffer = kept_buffers().take().value_or(std::vector<uint8_t>());
  buffer.clear();
  buffer.reserve(length);
  return buffer;
}

void CVpSubpieceBuffers::give_back(std::vector<uint8_t> buffer) {
  if (buffer.capacity() < kMinRoom || buffer.capacity() > kMaxRoom) return;
  buffer.clear();
  kept_buffers().keep(buffer);
}

void CVpSubpieceBuffers::trim(size_t keep) {
  while (kept_buffers().size() > keep && kept_buffers().take()) {
  }
}

size_t CVpSubpieceBuffers::kept() { return kept_buffers().size(); }
