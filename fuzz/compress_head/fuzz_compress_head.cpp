// Compressed MP4 heads as a media server or a peer sends them: a heads list
// in its 16-byte wire records, then sub-pieces of the compressed copies with
// the head index, piece and offset the sender chose. The heads manager must
// refuse what does not fit, inflate only what it can bound, and write into
// the task only whole sub-pieces of the task's own pieces.
//
// Input: one byte (1 + n % 3 heads), n wire records, then deliveries of
//   [head byte: 0xff = none, else % n][piece: 2 bytes][sub-piece: 1 byte]
//   [length: 2 bytes] and that many data bytes (fewer at the end).
// Head pieces are numbered after the task's; the piece field is added to the
// head's first virtual piece, so small values land inside a copy.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Peer/CVmBitArray.h"
#include "kernel/Protocol/VmMp4HeadRecord.h"
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"
#include "kernel/SingleThd/IHeadsGrid.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "foundation/VmClock.h"

namespace {

constexpr uint32_t kSub = 16384;
constexpr uint32_t kPiece = 262144;
constexpr uint32_t kTaskPieces = 64; // a 16 MiB film

class Grid : public IHeadsGrid {
public:
  std::set<std::pair<uint32_t, uint32_t>> written;
  CVmBitArray map;

  uint32_t get_piece_count() override { return kTaskPieces; }
  int32_t get_task_type() override { return 2; }
  bool task_has_piece(uint32_t) override { return false; }
  uint32_t task_piece_size(uint32_t) override { return kPiece; }
  IPiece* get_piece() override { return &map; }
  int32_t write_local_subpiece(const uint8_t* data, uint32_t piece, uint32_t offset, uint32_t length) override {
    // Only whole sub-pieces of the task's own pieces, each read in full.
    if (data == nullptr || piece >= kTaskPieces || offset % kSub != 0 || offset >= kPiece || length == 0 ||
        length > kSub) {
      std::abort();
    }
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < length; ++i) sink = sink ^ data[i];
    (void)sink;
    written.insert({piece, offset});
    return 0;
  }
  VM::peer get_pairid() override {
    uint8_t bytes[20] = {};
    bytes[1] = 0x5A;
    return VM::peer(bytes, 20);
  }
  bool playpos_approach_downloadpos(uint32_t) override { return true; }
};

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  static VM::ScopedClock scoped{clock};
  static RecordingReports reports;
  reports.records.clear();
  reports.lines.clear();

  const uint32_t count = 1 + data[0] % 3;
  size_t at = 1;
  const std::vector<MP4HeadInfo> heads = VM::parse_mp4_heads(data + at, size - at, count);
  if (heads.empty()) return 0;
  at += heads.size() * VM::kMp4HeadRecordBytes;

  Grid grid;
  ScriptedPeer peer;
  CVmCompressHeadMgmt mgmt(grid);
  mgmt.init_heads(heads, true);

  int deliveries = 0;
  while (at + 6 <= size && deliveries++ < 512) {
    const uint8_t head_byte = data[at];
    const int32_t head = head_byte == 0xff ? -1 : static_cast<int32_t>(head_byte % heads.size());
    uint32_t base = 0;
    mgmt.base_piece_of_head(head < 0 ? 0 : static_cast<uint32_t>(head), base);
    const uint32_t piece = base + be16(data + at + 1);
    const uint32_t offset = static_cast<uint32_t>(data[at + 3]) * kSub;
    uint32_t length = be16(data + at + 4);
    at += 6;
    if (length > size - at) length = static_cast<uint32_t>(size - at);
    // The sender's bytes in a buffer of their own, so a read past them shows.
    const std::vector<uint8_t> bytes(data + at, data + at + length);
    mgmt.write_head_data(peer, bytes.data(), head, piece, offset, length);
    at += length;
    mgmt.erase_finished_heads();
  }
  return 0;
}
