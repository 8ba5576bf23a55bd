#include "kernel/udpt/CVpPacket.h"

#include <algorithm>

#include "kernel/common/VmSpareStore.h"

namespace {

// Bounded by the minipieces in flight between the port's thread and the
// transport's under load (a few milliseconds of a fast link, about 2.8 MB
// at most): a smaller store let every burst allocate on one thread and
// free on the other again.
constexpr size_t kSpareBlocks = 2048;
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

// Spent packets' memory. Bounded by what a burst needs: the packets of the
// reads a pass takes and the mini requests waiting in the windows.
constexpr size_t kSparePackets = 8192;
VM::spare_store<void*>& spare_packet_memory() {
  static auto* packets = new VM::spare_store<void*>(kSparePackets); // used until exit
  return *packets;
}

} // namespace

CVpPacket::CVpPacket(int32_t command, uint16_t port, uint32_t address, uint32_t sequence)
    : m_command(command), m_address(address), m_port(port), m_sequence(sequence) {}

CVpPacket::~CVpPacket() { drop_payload(); }

size_t CVpPacket::spare_blocks() { return spare().size(); }

void* CVpPacket::operator new(size_t size) {
  if (size == sizeof(CVpPacket)) {
    if (void* memory = spare_packet_memory().take().value_or(nullptr)) return memory;
  }
  return ::operator new(size);
}

void CVpPacket::operator delete(void* memory, size_t size) {
  if (memory == nullptr) return;
  if (size == sizeof(CVpPacket) && spare_packet_memory().keep(memory)) return;
  ::operator delete(memory);
}

size_t CVpPacket::spare_packets() { return spare_packet_memory().size(); }

void CVpPacket::drop_payload() {
  uint8_t* old = m_payload.exchange(nullptr);
  if (m_borrowed || m_inline || old == nullptr) return;
  if (m_block) {
    give_block(old);
  } else {
    delete[] old;
  }
}

void CVpPacket::set_payload(const uint8_t* bytes, uint32_t length) {
  // A new packet (every received one) has nothing to drop: no exchange.
  if (m_payload.load(std::memory_order_relaxed) != nullptr) drop_payload();
  m_borrowed = false;
  m_block = length >= kBlockFrom && length <= kBlockRoom;
  m_inline = length > 0 && length <= kInlineRoom;
  uint8_t* copy = nullptr;
  if (length > 0) {
    copy = m_inline ? m_inline_bytes : m_block ? take_block() : new uint8_t[length];
    std::copy_n(bytes, length, copy);
  }
  // A release store: a sequentially consistent one is a locked exchange,
  // which waited here for the copy's stores on every datagram.
  m_payload.store(copy, std::memory_order_release);
  m_payload_length = length;
}

std::unique_ptr<uint8_t[]> CVpPacket::take_payload() {
  // A store block is an array of kBlockRoom bytes: the caller's delete[]
  // frees it as any other.
  uint8_t* held = m_payload.exchange(nullptr);
  if (m_inline && held != nullptr) {
    uint8_t* copy = new uint8_t[m_payload_length];
    std::copy_n(held, m_payload_length, copy);
    held = copy;
  }
  std::unique_ptr<uint8_t[]> taken(held);
  m_payload_length = 0;
  m_block = false;
  m_inline = false;
  return taken;
}

void CVpPacket::borrow_payload(uint8_t* bytes, uint32_t length) {
  drop_payload();
  m_payload = bytes;
  m_payload_length = length;
  m_borrowed = true;
  m_block = false;
  m_inline = false;
}

void CVpPacket::borrow_tail(const uint8_t* bytes, uint32_t length) {
  m_tail = length > 0 ? bytes : nullptr;
  m_tail_length = m_tail != nullptr ? length : 0;
}

void CVpPacket::take_borrowed() {
  m_payload = nullptr;
  m_payload_length = 0;
  m_borrowed = false;
  m_tail = nullptr;
  m_tail_length = 0;
}
