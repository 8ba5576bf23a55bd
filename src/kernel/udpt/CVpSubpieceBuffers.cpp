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

std::vector<uint8_t> CVpSubpieceBuffers::take_sized(size_t length) {
  std::vector<uint8_t> buffer = kept_buffers().take().value_or(std::vector<uint8_t>());
  // Too small a kept buffer would be copied into a larger one: a new one
  // costs less.
  if (buffer.capacity() < length) buffer = std::vector<uint8_t>();
  buffer.resize(length);
  return buffer;
}

void CVpSubpieceBuffers::give_back(std::vector<uint8_t> buffer) {
  if (buffer.capacity() < kMinRoom || buffer.capacity() > kMaxRoom) return;
  // Kept with its size: take() empties it, and take_sized() of a size it
  // had needs no zero-filling.
  kept_buffers().keep(buffer);
}

void CVpSubpieceBuffers::trim(size_t keep) {
  while (kept_buffers().size() > keep && kept_buffers().take()) {
  }
}

size_t CVpSubpieceBuffers::kept() { return kept_buffers().size(); }
