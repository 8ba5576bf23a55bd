/*
 * Turns a built head into bytes and joins it with media copied from the source file. write_file
 * takes the head already serialized and places the media right behind it, so the head's length
 * sets both the file size and the first media position. The copy goes through the querier held by
 * the content record, which is opened and closed around it.
 */
#include "mp4_explorer/mp4_outputer.h"

#include <unistd.h>

#include <algorithm>

#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/i_file_querier.h"
#include "mp4_explorer/k_fstream.h"

namespace {

constexpr uint64_t kCopyPiece = 8192;

// Closes the source on every exit path.
class querier_open {
public:
  // A null querier or a failed open leaves m_ok false, and the destructor then skips the close.
  querier_open(i_file_querier* q, const std::string& n1, const std::string& n2)
      : m_q(q), m_n1(n1), m_n2(n2), m_ok(q != nullptr && q->open(n1, n2) == 0) {}
  ~querier_open() {
    if (m_ok) m_q->close(m_n1, m_n2);
  }
  querier_open(const querier_open&) = delete;
  querier_open& operator=(const querier_open&) = delete;
  bool ok() const { return m_ok; }

private:
  i_file_querier* m_q;
  // References, not copies: the names must outlive this object, as the content record's do in
  // copy_media.
  const std::string& m_n1;
  const std::string& m_n2;
  bool m_ok;
};

int copy_media(const mp4_content_t& content, vm::k_fstream& out, uint64_t at, uint64_t start,
               uint64_t length) {
  querier_open source(content.querier, content.name1, content.name2);
  if (!source.ok()) return -1;
  uint8_t piece[kCopyPiece];
  uint64_t done = 0;
  while (done < length) {
    const uint32_t n = static_cast<uint32_t>(std::min(kCopyPiece, length - done));
    // Passes in the wanted count and comes back with the count read; a short read is a failure,
    // since the head promises the full length.
    uint32_t got = n;
    if (content.querier->read(content.name1, content.name2, start + done, piece, got) != 0 ||
        got != n)
      return -1;
    if (fstream_write_at(out, piece, at + done, n) != static_cast<int64_t>(n)) return -1;
    done += n;
  }
  return 0;
}

} // namespace

int mp4_outputer::write_head(const mp4_head_t& head, byte_buffer& buffer) {
  if (!head.ftyp || !head.moov) return -1;
  if (head.ftyp->serialize(buffer) != 0 || head.moov->serialize(buffer) != 0) return -1;
  const uint64_t length = head.media_length;
  // The size field counts its own header: 1000 media bytes give 1008. A total that does not fit
  // below 0xFFFFFFFF gets the marker 1 and a 64-bit size after the type, which makes the header 16
  // bytes.
  if (length + 8 < 0xFFFFFFFFull) {
    buffer.put_u32(static_cast<uint32_t>(length + 8));
    return buffer.append("mdat", 4);
  }
  buffer.put_u32(1);
  buffer.append("mdat", 4);
  return buffer.put_u64(length + 16);
}

int mp4_outputer::write_file(const mp4_content_t& content, const std::wstring& path,
                             const byte_buffer& head, uint64_t start_offset,
                             uint64_t media_length) {
  if (create_sized_file(path, head.length() + media_length) != 0) return -1;
  vm::k_fstream out;
  int result = -1;
  if (fstream_open(out, path, false) == 0 &&
      fstream_write_at(out, head.data(), 0, head.length()) ==
          static_cast<int64_t>(head.length()) &&
      copy_media(content, out, head.length(), start_offset, media_length) == 0) {
    // Flushed before the state is tested, so an error in writing buffered bytes counts too.
    out.flush();
    result = out ? 0 : -1;
  }
  fstream_close(out);
  // A failed output is removed: left behind, a cut-short file passed for a
  // whole one with the name the caller asked for.
  if (result != 0) ::unlink(vm::narrow_path(path).c_str());
  return result;
}
