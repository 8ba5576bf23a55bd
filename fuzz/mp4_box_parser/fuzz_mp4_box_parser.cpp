// Feeds arbitrary bytes to the MP4 file parser as a file; when they parse,
// expands every track, looks key frames up and builds a head at a few times.

#include <cstdint>
#include <cstring>
#include <string>

#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/i_file_querier.h"
#include "mp4_explorer/mp4_creater.h"
#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_outputer.h"
#include "mp4_explorer/mp4_sample_table.h"

namespace {

// Serves the fuzz input from memory as the one file the parser reads, whatever names it is asked
// for. It borrows the bytes, so they must outlive it; the parsed content then feeds the sample
// tables and the heads.
class bytes_querier : public i_file_querier {
public:
  bytes_querier(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  int open(const std::string&, const std::string&) override { return 0; }
  void close(const std::string&, const std::string&) override {}
  int read(const std::string&, const std::string&, uint64_t offset, uint8_t* dst,
           uint32_t& length) override {
    // An offset equal to the size passes and reads zero bytes; refusing larger ones keeps the
    // subtraction below from wrapping.
    if (offset > m_size) return -1;
    const uint64_t n = std::min<uint64_t>(length, m_size - offset);
    std::memcpy(dst, m_data + offset, n);
    // A short read still succeeds and reports its count here: with 10 bytes held, asking for 8 at
    // offset 6 gives 4.
    length = static_cast<uint32_t>(n);
    return 0;
  }
  int size(const std::string&, const std::string&, uint64_t& size) override {
    size = m_size;
    return 0;
  }

private:
  const uint8_t* m_data;
  size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bytes_querier querier(data, size);
  mp4_content_t content;
  // Only a zero result lets the loop below dereference moov.
  if (parse_file(content, &querier, "", "fuzz") != 0) return 0;
  for (const trak_box* trak : content.moov->_traks) {
    std::vector<mp4_content_t::_sample_info_t> samples;
    mp4_build_sample_table(content, *trak, samples);
    std::vector<mp4_key_frame_t> keys;
    mp4_key_frames(content, *trak, keys);
  }
  for (double at : {0.0, 1.0, 1e6}) {
    mp4_head_t head;
    // A refused time is no finding, so the next one is still tried.
    if (mp4_creater().create(content, head, at) != 0) continue;
    byte_buffer out;
    mp4_outputer().write_head(head, out);
  }
  return 0;
}
