/*
 * Turns one raw tracker reply into calls on a context. Control enters through dispatch_reply,
 * which unscrambles the header, reads the command at bytes 8-9 and the version at 10-11, and hands
 * the same buffer to one of five parsers. Those check the length against the entry count before
 * they touch the context, so a refused reply has no effect on it. The peer list and scrape parsers
 * fill a notify member, deliver it and empty it again, which ties a parser object to one thread.
 */
#include "kernel/tracker/parser.h"

#include <zlib.h>

#include <cstring>

#include "kernel/session/tracker_header.h"
#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/tas_context_base.h"
#include "kernel/tracker/tracker_packets.h"

namespace tracker_common {
namespace {

constexpr uint16_t kPeerListCommand = 113;
constexpr uint16_t kRedirectCommand = 114;
constexpr uint16_t kFailureCommand = 115;
constexpr uint16_t kScrapeCommand = 116;
constexpr uint16_t kMultiRedirectCommand = 118;

constexpr size_t kPeerListHead = 32;
// 20 bytes of id, two 4-byte addresses, four 2-byte values and one type byte: 20 + 8 + 8 + 1 = 37.
constexpr size_t kPeerEntry = 37;
constexpr size_t kRedirectSize = 24;
constexpr size_t kFailureSize = 20;
constexpr size_t kScrapeHead = 20;
constexpr size_t kScrapeEntry = 40;
constexpr size_t kMultiHead = 24;
constexpr size_t kMultiEntry = 26;
constexpr size_t kMultiSlack = 8;
// zlib or gzip header, detected.
constexpr int kInflateWindowBits = 47;

peer_info_t unpack_peer(const uint8_t* p) {
  peer_info_t peer;
  std::memcpy(peer.peer_id, p, kHashSize);
  peer.public_ip = get32(p + 20);
  peer.local_ip = get32(p + 24);
  peer.public_port = get16(p + 28);
  peer.local_port = get16(p + 30);
  peer.third_port = get16(p + 32);
  peer.nat_info = get16(p + 34);
  peer.nat_type = p[36];
  return peer;
}

} // namespace

// `length` is the capacity on entry and the produced size on return. It is also overwritten when
// inflation fails, but not when inflateInit2 does.
int inflate_peerlist(uint8_t* out, size_t& length, const uint8_t* data, size_t size) {
  z_stream stream{};
  int result = inflateInit2(&stream, kInflateWindowBits);
  if (result != Z_OK) return result;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(length);
  result = inflate(&stream, Z_FINISH);
  length = stream.total_out;
  inflateEnd(&stream);
  // Z_OK is itself 0, the success value here, so a stream that has not reached its end must be
  // turned into an error explicitly.
  return result == Z_STREAM_END ? 0 : (result == Z_OK ? Z_BUF_ERROR : result);
}

uint32_t parser_peerlist::parse(const uint8_t* reply, size_t length, tas_context_base& context) {
  if (length < kPeerListHead) return kParseMalformed;
  // The top bit marks compressed entries and the low 15 bits are the count: 0x8002 means two
  // entries, compressed.
  const uint16_t word = get16(reply + 30);
  const size_t count = word & 0x7FFFu;
  if (get16(reply + 8) != kPeerListCommand || get16(reply + 10) != 2) return kParseMalformed;
  m_notify.first_rate = get32(reply + 24);
  m_notify.second_rate = get32(reply + 20);
  m_notify.peers.clear();
  const bool stream = context.transport() == kTransportStream;

  // An empty list skips count_peer_list but still delivers the two rates. Over the stream
  // transport it also sends the context back to its primary address.
  if (count == 0) {
    if (stream) context.reset(true);
    context.set_wait(kReannounceWaitS);
    context.deliver_peer_list(m_notify);
    return kParseHandled;
  }

  const uint8_t* entries = reply + kPeerListHead;
  uint8_t inflated[kInflateBufferSize] = {};
  if ((word & 0x8000u) == 0) {
    // Two plain entries need 32 + 37 * 2 = 106 bytes. Trailing bytes are accepted, so this is a
    // lower bound only.
    if (length < kPeerListHead + kPeerEntry * count) return kParseMalformed;
  } else {
    size_t produced = sizeof inflated;
    if (inflate_peerlist(inflated, produced, reply + kPeerListHead, length - kPeerListHead) != 0)
      return kParseMalformed;
    // The entries must lie inside what was inflated, not beyond it.
    if (produced < kPeerEntry * count) return kParseMalformed;
    entries = inflated;
  }
  m_notify.peers.reserve(count);
  for (size_t i = 0; i < count; ++i) m_notify.peers.push_back(unpack_peer(entries + kPeerEntry * i));

  context.count_peer_list();
  context.deliver_peer_list(m_notify);
  m_notify.peers.clear();
  if (stream) context.reset(false);
  context.set_wait(kReannounceWaitS);
  return kParseHandled;
}

uint32_t parser_redirect::parse(const uint8_t* reply, size_t length, tas_context_base& context) {
  if (length < kRedirectSize) return kParseMalformed;
  // The visit is reported while the context still has its old address, because redirect changes
  // the current one.
  context.report_visit(false);
  context.redirect(0, get32(reply + 16), get16(reply + 20));
  return kParseRedirected;
}

uint32_t parser_error::parse(const uint8_t* reply, size_t length, tas_context_base& context) {
  if (length < kFailureSize) return kParseMalformed;
  std::memcpy(&m_code, reply + 16, sizeof m_code);
  // Address 0 with port 0 stands for a failure: the receiver gets an error and the context's
  // current address stays as it was.
  context.redirect(0, 0, 0);
  return kParseHandled;
}

uint32_t parser_scrape::parse(const uint8_t* reply, size_t length, tas_context_base& context) {
  // Reading up to byte 11 ahead of the length test relies on the precondition of at least 16
  // bytes. The count at byte 18 is read only after the 20-byte head is assured.
  if (get16(reply + 8) != kScrapeCommand || get16(reply + 10) != 2 || length < kScrapeHead)
    return kParseMalformed;
  const size_t count = get16(reply + 18);
  if (count == 0) return kParseHandled;
  // Unlike a peer list, a scrape must match exactly: one entry makes 60 bytes, and 61 is refused.
  // A count of 0 has already returned without a delivery.
  if (length != kScrapeHead + kScrapeEntry * count) return kParseMalformed;
  m_notify.count = static_cast<uint32_t>(count);
  m_notify.states.clear();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = reply + kScrapeHead + kScrapeEntry * i;
    task_state_t state;
    std::memcpy(state.hash, p, kHashSize);
    for (size_t f = 0; f < 5; ++f) state.figures[f] = get32(p + 20 + 4 * f);
    m_notify.states.push_back(state);
  }
  context.deliver_scrape(m_notify);
  m_notify.states.clear();
  return kParseHandled;
}

uint32_t parser_redirect_muti::parse(const uint8_t* reply, size_t length, tas_context_base& context) {
  if (length < kMultiHead) return kParseMalformed;
  const size_t count = get16(reply + 22) & 0x7FFFu;
  const size_t expected = kMultiHead + kMultiEntry * count;
  // Up to 8 surplus bytes are tolerated, so one entry is accepted from 50 to 58 bytes.
  if (length < expected || length > expected + kMultiSlack) return kParseMalformed;
  // This must precede the loop: each redirect sets the wait to 0, so the reply's own wait lasts
  // only when there are no entries.
  context.set_wait(get16(reply + 16));
  context.report_visit(false);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = reply + kMultiHead + kMultiEntry * i;
    context.redirect(static_cast<int>(i), get32(p + 20), get16(p + 24));
  }
  return kParseRedirected;
}

parser::parser() = default;

uint32_t parser::dispatch_reply(uint8_t* bytes, size_t length, tas_context_base& context) {
  if (bytes == nullptr || length < kTrackerHeaderSize) return kParseMalformed;
  tracker_header_unscramble(bytes, static_cast<int>(std::min<size_t>(length, 0x7FFFFFFF)));
  const uint16_t command = get16(bytes + 8);
  const uint16_t version = get16(bytes + 10);
  parser_base* chosen = nullptr;
  // The version takes part in the choice: 118 is known only as version 1 and the other four
  // commands only as version 2.
  if (version == 2) {
    switch (command) {
    case kPeerListCommand:
      chosen = &m_peerlist;
      break;
    case kRedirectCommand:
      chosen = &m_redirect;
      break;
    case kFailureCommand:
      chosen = &m_error;
      break;
    case kScrapeCommand:
      chosen = &m_scrape;
      break;
    default:
      break;
    }
  } else if (version == 1 && command == kMultiRedirectCommand) {
    chosen = &m_redirect_muti;
  }
  return chosen ? chosen->parse(bytes, length, context) : kParseMalformed;
}

// Separate instances keep the notify buffers and last failure code of stream replies apart from
// those of datagram replies.
parser& stream_parser() {
  static parser instance;
  return instance;
}

parser& datagram_parser() {
  static parser instance;
  return instance;
}

} // namespace tracker_common
