#pragma once
// The reliable-UDP packet layer on the shared UDP port: the observer of
// message type 4096. It decodes each received payload into a CVpPacket and
// hands it to the connection set's received queue, and it
// encodes and sends the packets that connections produce.
//
// Wire layout of a packet: command (1 byte; 1-6 basic, 33-38 extended),
// sequence number (4, big-endian), in the extended form 4 reserved zero
// bytes, then the command data.
//
// Packets are handed on once per read of the port (on_batch_done), so the
// connection set takes a read's datagrams under one lock with one wake.
//
// Threads: on_recv runs on the UDP handler's thread; the sink must only
// queue. send may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/netasio/CVmObserver.h"
#include "kernel/udpt/CVpPacket.h"

// Whether data of length d is valid for basic command b (1 to 6).
bool if_valid(int command, int data_length);

class CVmUpdtObserver : public CVmObserver {
public:
  static constexpr int kMessageType = 4096;
  static constexpr int kBasicHeader = 5;
  static constexpr int kExtendedHeader = 9;
  static constexpr int kExtendedOffset = 32;
  static constexpr int kMaxData = 1399;
  static constexpr int kSendBuffer = 1500;
  // The most payload framed in front of a lent tail without first making
  // the datagram whole (a minipiece's header is 12 bytes).
  static constexpr uint32_t kFramedHeadRoom = 32;
  // The command data's length: the payload and a lent tail.
  static uint32_t data_length(const CVpPacket& packet);

  using packet_sink = std::function<void(std::unique_ptr<CVpPacket>)>;
  // Takes the packets of one read (the vector is the observer's, left for
  // it to empty).
  using batch_sink = std::function<void(std::vector<std::unique_ptr<CVpPacket>>&)>;

  // The process-wide instance, created on first use.
  static CVmUpdtObserver* instance();

  // A new packet, or null when the payload is not a valid packet. Port and
  // address in network byte order; flag is the datagram's scrambled flag.
  static std::unique_ptr<CVpPacket> decode(const uint8_t* data, uint16_t port, uint32_t address,
                                           int length, uint8_t flag);
  // Writes the packet (payload, then any lent tail) into buffer and
  // returns the bytes written.
  // REQUIRES: buffer holds header + data_length bytes.
  static int encode(const CVpPacket& packet, uint8_t* buffer);
  // Writes the header alone (command, sequence, the extended form's zeros);
  // its length. REQUIRES: buffer holds kExtendedHeader bytes.
  static int encode_header(const CVpPacket& packet, uint8_t* buffer);

  int get_type() const override { return kMessageType; }
  // Decodes a packet and keeps it until the read ends; -1 for no data,
  // else 0.
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
              uint8_t scrambled) override;
  // Hands the read's packets to the batch sink in one step, one by one to
  // the packet sink, or else to the process's connection set.
  void on_batch_done() override;
  // Encodes and sends to the packet's peer with its scramble value; the
  // bus's result. The packet stays the caller's. -1 for a packet too large
  // to encode.
  int send(const CVpPacket& packet);
  // The framed datagram send() would hand over, for a batch; null for a
  // packet too large to encode.
  std::unique_ptr<CVmUdpData> frame(const CVpPacket& packet) const;

  // Where decoded packets go: the batch sink where one is set, else the
  // packet sink (tests install them); with none, the process's connection
  // set (made on first use) queues them. Setting either clears the other.
  void set_packet_sink(packet_sink sink);
  void set_batch_sink(batch_sink sink);

private:
  CVmUpdtObserver() = default;

  std::mutex m_mutex;
  packet_sink m_sink;                             // guarded by m_mutex
  batch_sink m_batch_sink;                        // guarded by m_mutex
  std::vector<std::unique_ptr<CVpPacket>> m_read; // guarded by m_mutex: this read's packets
};
