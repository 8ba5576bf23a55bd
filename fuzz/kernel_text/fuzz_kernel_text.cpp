// The first byte picks the decoder (modulo 4), the rest is its input:
//   0 url_decode and url_decode_utf8   1 utf8_to_wstring (strict)
//   2 CVmUrlParser::split              3 gzip_decompress
// Each decoder's contract is checked on what it answers.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

#include "kernel/common/CVmUrlParser.h"
#include "kernel/common/VmGzip.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"

namespace {

void check_url_decode(std::string_view in) {
  const std::string out = url_decode(in);
  if (out.size() > in.size()) std::abort();
  const std::string text = url_decode_utf8(in);
  if (text.find('\0') != std::string::npos) std::abort();
  bool ok = false;
  VM::utf8_to_utf32(text, &ok);
  if (!ok && !text.empty()) std::abort(); // the answer is valid UTF-8 or nothing
}

void check_utf8(std::string_view in) {
  const std::wstring wide = utf8_to_wstring(in);
  // Strict: either the whole text decodes, and then encodes back to itself,
  // or the answer is empty.
  if (!wide.empty() && VM::utf32_to_utf8(wide) != in) std::abort();
}

void check_split(std::string_view in) {
  // Small capacities, so that results that do not fit are exercised too.
  const std::wstring url = VM::utf8_to_utf32_lenient(in);
  constexpr size_t kHost = 16;
  constexpr size_t kPath = 24;
  wchar_t host[kHost + 1];
  wchar_t path[kPath + 1];
  host[kHost] = L'#';
  path[kPath] = L'#';
  uint16_t port = 0;
  const int rc = CVmUrlParser::split(url, host, kHost, port, path, kPath);
  if (host[kHost] != L'#' || path[kPath] != L'#') std::abort();
  if (rc == 0) {
    if (host[0] == L'\0' || path[0] != L'/') std::abort();
    if (std::wstring_view(path).find(L'?') != std::wstring_view::npos) std::abort();
  }
}

// The compressor's output read back by zlib itself, into a buffer of the
// expected size. gzip_decompress allocates and zeroes a 2 MiB work buffer on
// every call (as gzip_compress does): a second call here made every gzip
// input cost three of them, where the decoder under test costs one.
bool inflates_to(std::string_view packed, std::string_view expected) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return false; // gzip or zlib head
  std::string out(expected.size() + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const size_t got = out.size() - zs.avail_out;
  inflateEnd(&zs);
  return rc == Z_STREAM_END && std::string_view(out.data(), got) == expected;
}

void check_gzip(std::string_view in) {
  constexpr size_t kLimit = 1 << 22;
  constexpr size_t kRoundTripLimit = 1 << 16;
  std::string out = "kept";
  if (gzip_decompress(in, out, kLimit) != 0) {
    if (out != "kept") std::abort(); // a failure restores the output
    return;
  }
  if (out.size() - 4 > kLimit) std::abort();
  // The round trip checks the compressor, not the reader of outside bytes:
  // on a bomb's megabytes it tripled the time of a run (compressing and
  // unpacking them again under ASan), so large outputs skip it.
  if (out.size() - 4 > kRoundTripLimit) return;
  std::string packed;
  if (gzip_compress(std::string_view(out).substr(4), packed) != 0) std::abort();
  if (!inflates_to(packed, std::string_view(out).substr(4))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
  case 0: check_url_decode(in); break;
  case 1: check_utf8(in); break;
  case 2: check_split(in); break;
  case 3: check_gzip(in); break;
  }
  return 0;
}
