#pragma once
// One reliable-UDP packet in memory: command, sequence number, the peer's
// endpoint and the owned command data. Received packets keep their raw
// command byte (33 to 38 for the extended form) until the connection reduces
// it; the scramble value is the carrying datagram's flag byte on receipt and
// the value handed to the bus on sending. One owner at a time.
//
// Every datagram received becomes a packet made on the port's thread and
// freed on the transport's (and every mini request sent one made there):
// packets and their small payloads come from stores of spent ones rather
// than the heap, whose blocks, allocated on one thread and freed on
// another, were grown and trimmed again and again.

#include <atomic>
#include <cstdint>
#include <memory>

class CVpPacket {
public:
  CVpPacket(int32_t command, uint16_t port, uint32_t address, uint32_t sequence);
  ~CVpPacket();
  CVpPacket(const CVpPacket&) = delete;
  CVpPacket& operator=(const CVpPacket&) = delete;

  // Packets are taken from (and given back to) a bounded store of spent
  // ones; any thread.
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size);
  static size_t spare_packets();

  // Replaces the payload with a copy of `length` bytes (none for 0). A
  // payload of a datagram's size takes a block from the store of spent ones
  // (see spare_blocks); one of at most kInlineRoom bytes (a mini request, a
  // control message's data) is kept in the packet itself.
  void set_payload(const uint8_t* bytes, uint32_t length);
  static constexpr uint32_t kInlineRoom = 24;
  // Blocks kept for payloads of kBlockFrom to kBlockRoom bytes: every
  // minipiece received is a packet made on the port's thread and freed on
  // the transport's, and a fresh block each time cost a large allocation on
  // one thread and a free into its heap from the other. Any thread.
  static constexpr uint32_t kBlockRoom = 1400;
  static constexpr uint32_t kBlockFrom = 256;
  static size_t spare_blocks();
  // The payload, still owned by the packet (null when none).
  const uint8_t* payload() const { return m_payload.load(); }
  // Takes the payload: atomically leaves none behind; the caller owns it
  // (a payload kept in the packet is handed out as a copy).
  std::unique_ptr<uint8_t[]> take_payload();
  // Lends a caller's bytes as the payload (not freed by the packet); the
  // lender clears it with take_borrowed() before the bytes go away.
  void borrow_payload(uint8_t* bytes, uint32_t length);
  // Lends a second part that follows the payload on the wire (a served
  // minipiece's bytes where they are stored, after its header as the
  // payload): the datagram is framed from both parts, and the bytes are not
  // first copied next to the header. A packet that is only sent has one;
  // take_borrowed() clears it with the payload.
  void borrow_tail(const uint8_t* bytes, uint32_t length);
  const uint8_t* tail() const { return m_tail; }
  uint32_t tail_length() const { return m_tail_length; }
  void take_borrowed();

  int32_t m_command;
  uint32_t m_payload_length = 0;
  uint32_t m_address;  // IPv4, network byte order
  uint16_t m_port;     // network byte order
  uint32_t m_sequence; // host byte order
  uint16_t m_age = 0;
  int32_t m_scramble = 0;
  uint32_t m_last_send_ms = 0;

private:
  // Frees (or keeps in the store) the payload now held, if owned.
  void drop_payload();

  std::atomic<uint8_t*> m_payload{nullptr};
  const uint8_t* m_tail = nullptr;
  uint32_t m_tail_length = 0;
  bool m_borrowed = false;
  bool m_block = false;  // the payload is a store block (kBlockRoom bytes)
  bool m_inline = false; // the payload is m_inline_bytes
  uint8_t m_inline_bytes[kInlineRoom];
};
