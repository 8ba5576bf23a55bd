#pragma once
// A datagram of the shared UDP port: the 16-byte wire header kept apart from
// the payload, the payload in m_data, and the peer endpoint (destination of
// a datagram to send, source of a received one).
//
// Header (multi-byte fields little-endian unless marked):
//   0  2  word 0        bits 0-7 random, 8-11 key row (0 = plain), 12-15 key column
//   2  2  salt          random when scrambled, else 0
//   4  4  total length  16 + payload length, big-endian
//   8  2  message type  4096 reliable UDP, 2048 NAT sessions, 1024 NAT
//                       detection (big-endian when a type-1024 sender wrote it)
//  10  1  version       1
//  11  1  scrambled     1 when the sender scrambled the datagram
//  12  2  check value   over the header only
//  14  2  reserved      0
// Scrambling XORs header bytes 4-15 and the first 16 payload bytes with a
// key from the table of VmUdpKeyTable.h.
//
// Sending records are made with the payload length and framed by
// frame_for_sending(); the receiving record of a handler is made with
// kMaxBody and reused for every datagram, its payload read in m_data or,
// for a handler that reads into a buffer of its own, left there (see
// payload()). Used by one thread at a time.

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/netasio/CVmIoData.h"

class CVmUdpData : public CVmIoData {
public:
  static constexpr int kHeaderSize = 16;
  // Largest payload handed to a receiver, and the receiving body's size.
  static constexpr int kMaxBody = 1450;
  // Largest datagram the header split accepts.
  static constexpr int kMaxDatagram = kMaxBody + kHeaderSize;
  static constexpr int kTypeNatDetector = 1024;
  static constexpr int kTypeNatSession = 2048;
  static constexpr int kTypeReliableUdp = 4096;

  // A record with a body of `body_length` bytes and the initial header
  // (version 1, total length 16, everything else 0).
  explicit CVmUdpData(int body_length);

  // Receiving records: CVmIoData::reset and zeroes the body.
  void reset();

  // A sending record (no body) as new, taken from the records given back
  // when there is one: its data buffer keeps the room it had, so framing a
  // datagram costs no allocation. Any thread.
  static std::unique_ptr<CVmUdpData> sending_record();
  // Gives a sending record back once its datagram is written (or dropped);
  // a receiving record, or one past the store's bound, is freed. Any thread.
  static void give_back(std::unique_ptr<CVmUdpData> record);
  // Sending records kept for reuse (tests).
  static size_t spare_records();

  // Destination (or source) from an IPv4 socket address, network byte order.
  void set_address(const sockaddr_in& address);
  const sockaddr_in& address() const { return m_endpoint; }
  void set_payload(const uint8_t* bytes, int length);
  // ORs t into the message-type field (host order).
  void add_type(int type);
  // True when every bit of t is set in the message-type field.
  bool has_type(int type) const;
  uint16_t type_field() const;
  void set_type_field(uint16_t type);
  // Total length := n + 16, big-endian.
  void set_length(int payload_length);
  // The total length field minus 16 (may be negative for a broken header).
  int64_t payload_length() const;
  uint8_t scrambled_flag() const { return m_header[11]; }

  // Randomises the header with a row drawn from 1..row_count and scrambles
  // header bytes 4-15 and the first 16 payload bytes. REQUIRES: 1 <= row_count
  // <= 15 (16 or more can draw row 0, which receivers take as plain).
  void scramble(int row_count);
  // Reverses scramble() using the key named by word 0 and the salt.
  void unscramble();

  // The writer's steps for an observer of `type`: type, payload length,
  // check value, the type byte swap of type-1024 senders, the optional
  // scrambling, and the header put in front of the payload in m_data.
  void frame_for_sending(int type, int row_count);
  // The same for data that already begins with 16 bytes of room for the
  // header (the payload after them): the header is written into the room
  // rather than put in front of the payload. REQUIRES: m_data holds at
  // least 16 bytes.
  void frame_in_room(int type, int row_count);

  // Moves the first 16 of the m_length received bytes in the body into the
  // header and the rest into m_data. False (record untouched) when the
  // datagram is shorter than 16 bytes or longer than the body can hold.
  bool split_received();
  // The same for a datagram of `length` bytes read elsewhere (a handler's
  // batch buffer): the header is copied, the payload stays where it was
  // read and the record lends it (payload()) until the next split or
  // reset; unscrambling happens there. The body's size still bounds the
  // datagram. False (record untouched) as split_received().
  // REQUIRES: the bytes stay unchanged by others while the record is used.
  bool split_received(uint8_t* bytes, size_t length);
  // The payload of a received datagram: the lent bytes after the split
  // above, else m_data.
  uint8_t* payload() {
    return m_lent != nullptr ? m_lent : reinterpret_cast<uint8_t*>(m_data.data());
  }
  size_t payload_size() const { return m_lent != nullptr ? m_lent_size : m_data.size(); }
  // Classifies and verifies a split datagram: 0 accept, -1 reject. NAT
  // detection server answers are rewritten into type-1024 payloads.
  int parse();

  std::array<uint8_t, kHeaderSize>& header() { return m_header; }
  const std::array<uint8_t, kHeaderSize>& header() const { return m_header; }
  std::vector<uint8_t>& body() { return m_body; }

private:
  void randomise_header(int row_count);
  // scramble() for the payload that begins at m_data[at].
  void scramble_from(size_t at, int row_count);
  // The framing steps before the header is placed, for the payload that
  // begins at m_data[at].
  void frame_payload_from(size_t at, int type, int row_count);
  uint16_t key() const;

  uint8_t* m_lent = nullptr; // a received payload left in the reader's buffer
  size_t m_lent_size = 0;
  sockaddr_in m_endpoint{};
  std::array<uint8_t, kHeaderSize> m_header{};
  std::vector<uint8_t> m_body; // body capacity = its size
};

// Computes and stores the check value of a 16-byte header.
void udp_header_set_check(uint8_t* header);
// True when the header's check value verifies.
bool udp_header_check_ok(const uint8_t* header);
// XORs the first min(n, 16) bytes as little-endian words with key; an odd
// last byte takes the key's low byte.
void udp_keyed_xor(uint8_t* bytes, int n, uint16_t key);
