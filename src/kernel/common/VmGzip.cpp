#include "kernel/common/VmGzip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

constexpr size_t kWorkBufferSize = 2097152; // 2 MiB
constexpr int kGzipWindowBits = 31;         // 15-bit window + gzip framing
constexpr int kMemoryLevel = 9;

enum class StreamKind { kDeflate, kInflate };

// Owner of one z_stream: ends it on destruction.
class ZStream {
public:
  explicit ZStream(StreamKind kind) : m_kind(kind) {}
  ~ZStream() {
    if (!m_ready) return;
    if (m_kind == StreamKind::kDeflate) {
      deflateEnd(&m_stream);
    } else {
      inflateEnd(&m_stream);
    }
  }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  bool init() {
    const int rc = m_kind == StreamKind::kDeflate
                       ? deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                                      kMemoryLevel, Z_DEFAULT_STRATEGY)
                       : inflateInit2(&m_stream, kGzipWindowBits);
    m_ready = rc == Z_OK;
    return m_ready;
  }
  z_stream* get() { return &m_stream; }

private:
  const StreamKind m_kind;
  z_stream m_stream{};
  bool m_ready = false;
};

// Feeds input in chunks that fit zlib's 32-bit counters.
void refill(z_stream* zs, std::string_view input, size_t& consumed) {
  if (zs->avail_in != 0 || consumed >= input.size()) return;
  const size_t chunk = std::min<size_t>(input.size() - consumed, 1u << 30);
  zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
  zs->avail_in = static_cast<uInt>(chunk);
  consumed += chunk;
}

} // namespace

int gzip_compress(std::string_view input, std::string& output) {
  const size_t original_size = output.size();
  ZStream stream(StreamKind::kDeflate);
  if (!stream.init()) return -1;
  z_stream* zs = stream.get();
  // Written before it is read: not zero-filled (2 MiB a call).
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kWorkBufferSize);
  size_t consumed = 0;
  for (;;) {
    refill(zs, input, consumed);
    const bool last = consumed >= input.size();
    zs->next_out = buffer.get();
    zs->avail_out = static_cast<uInt>(kWorkBufferSize);
    const int rc = deflate(zs, last ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) {
      output.resize(original_size);
      return -1;
    }
    output.append(reinterpret_cast<const char*>(buffer.get()), kWorkBufferSize - zs->avail_out);
    if (rc == Z_STREAM_END) return 0;
  }
}

int gzip_decompress(std::string_view input, std::string& output, size_t max_output) {
  const size_t original_size = output.size();
  auto fail = [&] {
    output.resize(original_size);
    return -1;
  };
  ZStream stream(StreamKind::kInflate);
  if (!stream.init()) return -1;
  z_stream* zs = stream.get();
  // Written before it is read: not zero-filled (2 MiB a call).
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kWorkBufferSize);
  size_t consumed = 0;
  size_t produced = 0;
  for (;;) {
    refill(zs, input, consumed);
    zs->next_out = buffer.get();
    zs->avail_out = static_cast<uInt>(kWorkBufferSize);
    const int rc = inflate(zs, Z_NO_FLUSH);
    const size_t got = kWorkBufferSize - zs->avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return fail();
    if (got > max_output - produced) return fail();
    produced += got;
    output.append(reinterpret_cast<const char*>(buffer.get()), got);
    if (rc == Z_STREAM_END) return 0;
    // No progress possible: the input ran out before the member's trailer.
    // A truncated stream answers -1: taken as whole, a cut-short text passed
    // for the complete one.
    if (zs->avail_in == 0 && consumed >= input.size() && got == 0) return fail();
    if (rc == Z_BUF_ERROR && got == 0) return fail();
  }
}
