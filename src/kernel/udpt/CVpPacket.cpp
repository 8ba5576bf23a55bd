#include "kernel/udpt/CVpPacket.h"

#include <algorithm>

#include "kernel/common/VmSpareStore.h"

namespace {

constexpr size_t kSpareBlocks = 512;
VM::spare_store<uint8_t*>& spare() {
  static auto* blocks = new VM::spare_store<uint8_t*>(kSpareBlocks); // used until exit
  return *blocks;
}

uint8_t* take_block() {
  uint8_t* block = spare().take().value_or(nullptr);
  return block != nullptr ? block : new uint8_t[CVpPacket::kBlockRoom];
}

void give_block(uint8_t* block) {
  if (!spare().keep(block)) delete[] block;
}

} // namespace

CVpPacket::CVpPacket(int32_t command, uint16_t port, uint32_t address, uint32_t sequence)
    : m_command(command), m_address(address), m_port(port), m_sequence(sequence) {}

CVpPacket::~CVpPacket() { drop_payload(); }

size_t CVpPacket::spare_blocks() { return spare().size(); }

void CVpPacket::drop_payload() {
  uint8_t* old = m_payload.exchange(nullptr);
  if (m_borrowed || old == nullptr) return;
  if (m_block) {
    give_block(old);
  } else {
    delete[] old;
  }
}

void CVpPacket::set_payload(const uint8_t* bytes, uint32_t length) {
  drop_payload();
  m_borrowed = false;
  m_block = length >= kBlockFrom && length <= kBlockRoom;
  uint8_t* copy = nullptr;
  if (length > 0) {
    copy = m_block ? take_block() : new uint8_t[length];
    std::copy_n(bytes, length, copy);
  }
  m_payload = copy;
  m_payload_length = length;
}

std::unique_ptr<uint8_t[]> CVpPacket::take_payload() {
  // A store block is an array of kBlockRoom bytes: the caller's delete[]
  // frees it as any other.
  std::unique_ptr<uint8_t[]> taken(m_payload.exchange(nullptr));
  m_payload_length = 0;
  m_block = false;
  return taken;
}

void CVpPacket::borrow_payload(uint8_t* bytes, uint32_t length) {
  drop_payload();
  m_payload = bytes;
  m_payload_length = length;
  m_borrowed = true;
  m_block = false;
}

void CVpPacket::take_borrowed() {
  m_payload = nullptr;
  m_payload_length = 0;
  m_borrowed = false;
}
