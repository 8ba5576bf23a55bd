#pragma once
// CVmFilePiece: one cached piece of at most 262,144 bytes with the bitmap of
// its 16 KiB sub-pieces. A sub-piece counts as present only when a write
// covered its first byte; every byte of a sub-piece that a write reached but
// did not fill is zero, so that a partly written sub-piece never exposes
// stale memory. Sub-pieces no write reached hold whatever the buffer held
// (they are never read). Guarded by the lock of the cache that holds it.

#include <cstdint>
#include <memory>

namespace FileSystem {

class CVmFilePiece {
public:
  // Storage states.
  static constexpr int32_t kInFiles = 0; // the data is in the task's files
  static constexpr int32_t kPending = 1; // not yet written to the task's files

  // A piece's buffer, freed as it was made: whole-piece buffers are slots
  // of mapped blocks (mapped alone when no block can be had), others come
  // from new[].
  struct BufferRelease {
    static constexpr size_t kBlockSlot = ~size_t{0};
    size_t mapped; // bytes mapped, kBlockSlot for a block's slot, or 0 for new[]
    void operator()(char* buffer) const;
  };
  using Buffer = std::unique_ptr<char[], BufferRelease>;

  // Whole-piece buffers a gone piece leaves for the next (at most this many).
  static constexpr size_t kKeptBuffers = 32;

  CVmFilePiece(int32_t length, int32_t type);
  ~CVmFilePiece() { release(); }
  CVmFilePiece(const CVmFilePiece&) = delete;
  CVmFilePiece& operator=(const CVmFilePiece&) = delete;

  // Copies [offset, offset + length) in; -1 for no source, length <= 0 or a
  // range past the piece. Sets the bits of the sub-pieces starting inside.
  int32_t write(const char* source, int32_t offset, int32_t length, int32_t buffer_size);
  // write() of [0, length) with bytes that `fill` puts straight into the
  // piece's buffer (a load from the task's files reads there instead of
  // into a buffer of its own that write() would copy). `fill(buffer)` answers
  // whether the bytes are good; when not, the piece holds nothing (reset())
  // and load answers -1, as for a bad range.
  template <typename Fill> int32_t load(int32_t length, int32_t buffer_size, Fill&& fill) {
    char* into = prepare(0, length, buffer_size);
    if (into == nullptr) return -1;
    if (!fill(into)) {
      reset();
      return -1;
    }
    account(0, length);
    return 0;
  }
  // -1 unless every sub-piece the range touches is present.
  int32_t read(char* destination, int32_t offset, int32_t length);
  // Adds the sub-pieces the range touches to `counter`; answers how many of
  // them are present (all for a finished piece). 0 for a bad range.
  int32_t count_present(int32_t offset, int32_t length, int32_t& counter) const;
  void reset();
  // Drops the buffer (a whole-piece one is kept for the next piece: a fresh
  // one costs a first touch of every page, and the allocator gives freed
  // ones back to the system).
  void release();
  // Whole-piece buffers kept now (tests).
  static size_t kept_buffers();
  // Blocks the whole-piece buffers are cut from, mapped now (tests).
  static size_t mapped_blocks();

  void set_length(int32_t length) { m_length = length; }
  int32_t get_length() const { return m_length; }
  void set_type(int32_t type) { m_type = type; }
  int32_t get_type() const { return m_type; }
  int64_t get_visitor_time() const { return m_visitor_time; }
  bool is_finished() const { return m_finished; }
  uint16_t bitmap() const { return m_bitmap; }
  // The buffer; only the sub-pieces writes reached are defined (tests).
  const char* data() const { return m_data.get(); }

private:
  bool valid_range(int32_t offset, int32_t length) const {
    return offset >= 0 && length > 0 && int64_t{offset} + length <= m_length;
  }
  void update_finished();
  // write()'s two halves: the buffer ready for [offset, offset + length)
  // (nullptr for a bad range), and the bitmap and counts once it holds them.
  char* prepare(int32_t offset, int32_t length, int32_t buffer_size);
  void account(int32_t offset, int32_t length);
  // Zeroes buffer[from, to) except the range [offset, offset + length).
  static void zero_outside(char* buffer, int32_t from, int32_t to, int32_t offset, int32_t length);

  static Buffer take_buffer(int32_t size);

  Buffer m_data;
  int32_t m_size = 0; // bytes allocated
  int32_t m_type;
  int32_t m_total = 0;
  int32_t m_length;
  uint16_t m_bitmap = 0;
  uint16_t m_touched = 0; // sub-pieces some write reached since the last reset
  int64_t m_visitor_time;
  bool m_finished = false;
};

} // namespace FileSystem
