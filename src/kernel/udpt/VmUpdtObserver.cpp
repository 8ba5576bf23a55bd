/*
 * Turns datagram payloads into packets and packets back into datagrams, and gathers what one read
 * of the port brings. On the way in, on_recv decodes each payload and appends the result to m_read
 * under m_mutex; on_batch_done then passes the whole vector to whichever receiver is set and
 * empties it. A packet therefore goes no further until on_batch_done follows its on_recv. On the
 * way out, send and frame apply the same size limit and header writer, but send passes on a
 * finished buffer while frame leaves the final copying to the base class.
 */
#include "kernel/udpt/VmUpdtObserver.h"

#include <array>
#include <mutex>

#include "kernel/netasio/CVmUdpData.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/minireq_info.h"

bool if_valid(int command, int data_length) {
  switch (command) {
  case 1:
  case 2:
  case 4:
    return data_length == 0;
  case 3:
    return data_length >= 1 && data_length <= CVmUpdtObserver::kMaxData;
  case 5:
    return data_length == minireq_info::kSize;
  case 6:
    // A minipiece needs its header and at least one byte after it: with a 12-byte header, 12 bytes
    // are refused and 13 accepted.
    return data_length >= minipece::kSize + 1 && data_length <= CVmUpdtObserver::kMaxData;
  default:
    return false;
  }
}

CVmUpdtObserver* CVmUpdtObserver::instance() {
  static CVmUpdtObserver* observer = new CVmUpdtObserver(); // lives until the process ends
  return observer;
}

std::unique_ptr<CVpPacket> CVmUpdtObserver::decode(const uint8_t* data, uint16_t port,
                                                   uint32_t address, int length, uint8_t flag) {
  if (data == nullptr || length < 1) {
    return nullptr;
  }
  const int command = data[0];
  const bool extended = command > kExtendedOffset;
  const int header = extended ? kExtendedHeader : kBasicHeader;
  const int data_length = length - header;
  const int basic = extended ? command - kExtendedOffset : command;
  // This check also covers datagrams shorter than their header, so it must stay ahead of the reads
  // of data[1] to data[4]. Four bytes with command 1 give 4 - 5 = -1, which no command accepts.
  // Command 32 is not above the offset, stays 32 and is refused, while 33 reduces to 1.
  if (!if_valid(basic, data_length)) {
    return nullptr;
  }
  const uint32_t sequence = (static_cast<uint32_t>(data[1]) << 24) |
                            (static_cast<uint32_t>(data[2]) << 16) |
                            (static_cast<uint32_t>(data[3]) << 8) | data[4];
  auto packet = std::make_unique<CVpPacket>(command, port, address, sequence);
  // The payload starts after the full header, so an extended packet's four reserved bytes are
  // skipped without being looked at.
  if (data_length > 0) {
    packet->set_payload(data + header, static_cast<uint32_t>(data_length));
  }
  packet->m_scramble = flag;
  return packet;
}

int CVmUpdtObserver::encode_header(const CVpPacket& packet, uint8_t* buffer) {
  buffer[0] = static_cast<uint8_t>(packet.m_command);
  buffer[1] = static_cast<uint8_t>(packet.m_sequence >> 24);
  buffer[2] = static_cast<uint8_t>(packet.m_sequence >> 16);
  buffer[3] = static_cast<uint8_t>(packet.m_sequence >> 8);
  buffer[4] = static_cast<uint8_t>(packet.m_sequence);
  if (packet.m_command > kExtendedOffset) {
    buffer[5] = buffer[6] = buffer[7] = buffer[8] = 0;
    return kExtendedHeader;
  }
  return kBasicHeader;
}

int CVmUpdtObserver::encode(const CVpPacket& packet, uint8_t* buffer) {
  int length = encode_header(packet, buffer);
  const uint8_t* payload = packet.payload();
  if (payload != nullptr) {
    std::copy_n(payload, packet.m_payload_length, buffer + length);
    length += static_cast<int>(packet.m_payload_length);
  }
  if (packet.tail() != nullptr) {
    std::copy_n(packet.tail(), packet.tail_length(), buffer + length);
    length += static_cast<int>(packet.tail_length());
  }
  return length;
}

int CVmUpdtObserver::on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
                             uint8_t scrambled) {
  if (payload == nullptr) {
    return -1;
  }
  auto packet = decode(payload, source.sin_port, source.sin_addr.s_addr, length, scrambled);
  // A payload that does not decode is dropped here, and the caller still gets 0.
  if (packet) {
    std::lock_guard lock(m_mutex);
    m_read.push_back(std::move(packet));
  }
  return 0;
}

void CVmUpdtObserver::on_batch_done() {
  // The lock is held while the sink runs, so a sink that calls set_packet_sink or set_batch_sink
  // would block on this same mutex.
  std::lock_guard lock(m_mutex);
  if (m_read.empty()) return;
  if (m_batch_sink) {
    m_batch_sink(m_read);
  } else if (m_sink) {
    for (auto& packet : m_read)
      m_sink(std::move(packet));
  } else {
    // The shared port carries reliable UDP from the moment it opens, before
    // the connection set's thread starts: a SYN dropped then cost its
    // sender a whole retry interval.
    CVpUdpts::queue_for_instance(m_read);
  }
  // Drops whatever the receiver left behind, including the null pointers that remain after the
  // one-by-one moves, so nothing is handed on twice.
  m_read.clear();
}

namespace {
// Port and address are already in network byte order in the packet, so they are copied without
// conversion.
sockaddr_in destination_of(const CVpPacket& packet) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = packet.m_port;
  to.sin_addr.s_addr = packet.m_address;
  return to;
}
} // namespace

uint32_t CVmUpdtObserver::data_length(const CVpPacket& packet) {
  return (packet.payload() != nullptr ? packet.m_payload_length : 0) + packet.tail_length();
}

int CVmUpdtObserver::send(const CVpPacket& packet) {
  // The buffer is fixed; a payload that would overrun it is refused rather
  // than written past its end.
  if (data_length(packet) > kSendBuffer - kExtendedHeader) {
    return -1;
  }
  std::array<uint8_t, kSendBuffer> buffer;
  const int length = encode(packet, buffer.data());
  return send_to(buffer.data(), length, destination_of(packet), packet.m_scramble);
}

std::unique_ptr<CVmUdpData> CVmUpdtObserver::frame(const CVpPacket& packet) const {
  if (data_length(packet) > kSendBuffer - kExtendedHeader) {
    return nullptr;
  }
  // The header and the command data go straight to their places in the
  // record; with a lent tail, the header and the (short) payload before it
  // are put together first, and the tail is copied once, from where it is
  // lent.
  std::array<uint8_t, kExtendedHeader + kFramedHeadRoom> head;
  int head_length = encode_header(packet, head.data());
  const uint8_t* body = packet.payload();
  uint32_t body_length = body != nullptr ? packet.m_payload_length : 0;
  if (packet.tail() != nullptr) {
    // The head array has room for 9 + 32 bytes. A 12-byte payload before a 1350-byte tail under
    // command 38 gives a 21-byte head and a 1350-byte body; a 40-byte payload would overrun the
    // array, so that datagram is encoded whole first.
    if (body_length > kFramedHeadRoom) {
      std::array<uint8_t, kSendBuffer> whole;
      return CVmObserver::frame(whole.data(), encode(packet, whole.data()), destination_of(packet),
                                packet.m_scramble);
    }
    if (body_length > 0) std::copy_n(body, body_length, head.data() + head_length);
    head_length += static_cast<int>(body_length);
    body = packet.tail();
    body_length = packet.tail_length();
  }
  return CVmObserver::frame(head.data(), head_length, body, static_cast<int>(body_length),
                            destination_of(packet), packet.m_scramble);
}

void CVmUpdtObserver::set_packet_sink(packet_sink sink) {
  std::lock_guard lock(m_mutex);
  m_sink = std::move(sink);
  m_batch_sink = nullptr;
  // Packets still waiting from an unfinished read are discarded, so the new sink sees only those
  // received after the change. Passing null here leaves both sinks empty, which selects the
  // connection set's queue.
  m_read.clear();
}

void CVmUpdtObserver::set_batch_sink(batch_sink sink) {
  std::lock_guard lock(m_mutex);
  m_batch_sink = std::move(sink);
  m_sink = nullptr;
  m_read.clear();
}
