#pragma once
// The reply side of the tracker packets: `parser` unscrambles a reply in
// place, picks the parser of its command and version, and that parser acts
// on the context (delivers peer lists and scrape figures, sets the wait,
// redirects). A malformed reply changes nothing in the context.
// Tracker client thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernel/tracker/tracker_common.h"

namespace tracker_common {

class tas_context_base;

constexpr uint32_t kParseHandled = 0x00030001;
constexpr uint32_t kParseRedirected = 0x00030003;
constexpr uint32_t kParseMalformed = 0x80440000;

// Size of the buffer a compressed peer list inflates into: at most 332 entries.
constexpr size_t kInflateBufferSize = 12288;
// A peer list after a reply: the next announce this many seconds later.
constexpr int kReannounceWaitS = 300;

class parser_base {
public:
  virtual ~parser_base() = default;
  // REQUIRES: length >= 16 and the header already unscrambled.
  virtual uint32_t parse(const uint8_t* reply, size_t length, tas_context_base& context) = 0;
};

class parser_peerlist final : public parser_base {
public:
  uint32_t parse(const uint8_t* reply, size_t length, tas_context_base& context) override;

private:
  announce_notify_t m_notify;
};

class parser_redirect final : public parser_base {
public:
  uint32_t parse(const uint8_t* reply, size_t length, tas_context_base& context) override;
};

class parser_redirect_muti final : public parser_base {
public:
  uint32_t parse(const uint8_t* reply, size_t length, tas_context_base& context) override;
};

class parser_scrape final : public parser_base {
public:
  uint32_t parse(const uint8_t* reply, size_t length, tas_context_base& context) override;

private:
  scp_notify_t m_notify;
};

class parser_error final : public parser_base {
public:
  uint32_t parse(const uint8_t* reply, size_t length, tas_context_base& context) override;
  uint32_t last_code() const { return m_code; }

private:
  uint32_t m_code = 0;
};

class parser {
public:
  parser();
  virtual ~parser() = default;
  // Unscrambles `bytes` in place (a reply that is not scrambled, or whose
  // check value does not match, is parsed all the same) and runs the parser
  // of its command and version. kParseMalformed when none matches.
  virtual uint32_t dispatch_reply(uint8_t* bytes, size_t length, tas_context_base& context);

private:
  parser_peerlist m_peerlist;
  parser_redirect m_redirect;
  parser_redirect_muti m_redirect_muti;
  parser_scrape m_scrape;
  parser_error m_error;
};

// zlib (or gzip) inflation of `size` bytes into out[0, length); 0 with the
// produced length in `length`, the zlib result otherwise (also when the
// stream does not end within the buffer).
int inflate_peerlist(uint8_t* out, size_t& length, const uint8_t* data, size_t size);

// The tracker client's two parsers: stream and datagram replies.
parser& stream_parser();
parser& datagram_parser();

} // namespace tracker_common
