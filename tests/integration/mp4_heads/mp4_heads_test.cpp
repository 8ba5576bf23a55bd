// Heads of ffmpeg-made MP4 files, built by the toolkit's head builder for a
// start at 0 s, laid out as the heads of a two-file task, compressed with
// gzip, delivered as sub-pieces at their virtual piece numbers and inflated
// by the heads manager: every plain sub-piece the task receives is the
// builder's bytes at that place.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Peer/CVmBitArray.h"
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"
#include "kernel/SingleThd/IHeadsGrid.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "foundation/VmClock.h"
#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/file_querier_local.h"
#include "mp4_explorer/mp4_creater.h"
#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_outputer.h"
#include "tests/fixtures/media/media_fixtures.h"

namespace {

namespace fx = media_fixtures;
constexpr uint32_t kSub = 16384;
// A piece holds 16 sub-pieces (262144 / 16384), so a byte position splits into a piece number and
// an offset that is a multiple of kSub.
constexpr uint32_t kPiece = 262144;

// Stands in for the task: the manager under test asks it for the piece layout and hands it the
// inflated sub-pieces, which the test later compares with the builder's bytes.
class TaskGrid : public IHeadsGrid {
public:
  uint32_t pieces = 0;
  // Keyed by piece and offset within the piece. A second write to the same place replaces the
  // first, so the map's size counts distinct places, not calls.
  std::map<std::pair<uint32_t, uint32_t>, std::string> written;
  CVmBitArray map;

  uint32_t get_piece_count() override { return pieces; }
  int32_t get_task_type() override { return 2; }
  bool task_has_piece(uint32_t) override { return false; }
  uint32_t task_piece_size(uint32_t) override { return kPiece; }
  IPiece* get_piece() override { return &map; }
  int32_t write_local_subpiece(const uint8_t* data, uint32_t piece, uint32_t offset, uint32_t length) override {
    // The bytes are copied, so the record does not depend on how long the caller keeps its buffer.
    written[{piece, offset}] = std::string(reinterpret_cast<const char*>(data), length);
    return 0;
  }
  VM::peer get_pairid() override { return VM::peer(); }
  bool playpos_approach_downloadpos(uint32_t) override { return false; }
};

// The toolkit's head for playing `file` from its start.
std::string built_head(const std::string& file) {
  // Any step that fails gives an empty string, which the size checks in the test then turn into a
  // failure.
  file_querier_local querier;
  mp4_content_t content;
  if (parse_file(content, &querier, "", file) != 0) return {};
  mp4_creater creater;
  mp4_head_t head;
  if (creater.create(content, head, 0.0) != 0) return {};
  byte_buffer out;
  mp4_outputer outputer;
  if (outputer.write_head(head, out) != 0) return {};
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

std::string gzip(const std::string& plain) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream to give a worst-case size. With that much room, the
  // single Z_FINISH call below can complete the whole stream without a loop.
  std::string out(deflateBound(&stream, plain.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A clip long enough that its head spans several sub-pieces.
std::string long_clip() {
  // The process id keeps test processes running side by side from overwriting each other's clip.
  const std::string path = std::filesystem::temp_directory_path() / ("heads_clip_" + std::to_string(::getpid()) + ".mp4");
  int status = 0;
  // The head's sample tables grow with the number of samples, not with picture size: 240 s at 25
  // frames per second gives 6000 video frames, while the tiny picture keeps the encoding quick.
  fx::run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi "
          "-i sine=frequency=440:sample_rate=22050 -t 240 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p "
          "-c:a aac -b:a 16k -y " + path + " >/dev/null 2>&1",
          &status);
  return status == 0 ? path : std::string();
}

TEST(Mp4Heads, BuilderHeadsArriveIntactThroughTheCompressedDownload) {
  if (fx::dir().empty() || !fx::have("ffmpeg")) GTEST_SKIP() << "ffmpeg fixtures unavailable";
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 5000);
  VM::ScopedClock scoped(clock);
  RecordingReports reports;

  // Two files of one task: the first file's head at 0, the second's after
  // the first file's media (placed off any sub-piece boundary).
  const std::string clip = long_clip();
  ASSERT_FALSE(clip.empty());
  const std::string first = built_head(clip);
  std::filesystem::remove(clip);
  const std::string second = built_head(fx::path("av_front.mp4"));
  // More than 65536 bytes from offset 0 guarantees four whole sub-pieces, which the lower bound on
  // expected_writes relies on.
  ASSERT_GT(first.size(), 4u * kSub);
  ASSERT_GT(second.size(), 1000u);
  // This is 786432 + 12345 = 798777, in piece 3 and inside a sub-piece, so the second head's bytes
  // must be shifted to fit the task's grid.
  const uint64_t second_offset = 3 * kPiece + 12345;
  const std::vector<std::string> heads = {first, second};
  const std::vector<uint64_t> offsets = {0, second_offset};
  std::vector<std::string> copies;
  std::vector<MP4HeadInfo> list;
  for (size_t i = 0; i < heads.size(); ++i) {
    copies.push_back(gzip(heads[i]));
    MP4HeadInfo info;
    info.offset = offsets[i];
    // length counts the plain bytes and compressed_length the gzip bytes; the two must come from
    // the same head.
    info.length = static_cast<uint32_t>(heads[i].size());
    info.compressed_length = static_cast<uint32_t>(copies[i].size());
    list.push_back(info);
  }

  TaskGrid grid;
  grid.pieces = 8;
  CVmCompressHeadMgmt mgmt(grid);
  mgmt.init_heads(list, true);
  ScriptedPeer peer;
  for (uint32_t k = 0; k < heads.size(); ++k) {
    CVmMP4HeadFile* file = mgmt.find_head_file(k);
    ASSERT_NE(nullptr, file);
    // The loop below delivers gzip bytes, which makes sense only if the manager chose the
    // compressed form for this head.
    ASSERT_EQ(CVmMP4HeadFile::kCompressed, file->mode());
    uint32_t base = 0;
    ASSERT_EQ(0, mgmt.base_piece_of_head(k, base));
    int32_t count = 1000;
    file->issue_head_requests(grid, peer, count, 0, 0, base);
    // Walks the compressed copy, not the plain head; the last sub-piece may be short. For example,
    // at = 278528 goes to piece base + 1, offset 16384.
    for (uint32_t at = 0; at < copies[k].size(); at += kSub) {
      const uint32_t length = std::min<uint32_t>(kSub, static_cast<uint32_t>(copies[k].size()) - at);
      ASSERT_EQ(0, mgmt.write_head_data(peer, reinterpret_cast<const uint8_t*>(copies[k].data()) + at, -1,
                                        base + at / kPiece, at % kPiece, length));
    }
  }

  size_t expected_writes = 0;
  for (size_t k = 0; k < heads.size(); ++k) {
    // Only sub-pieces lying wholly inside the head are expected, so the start is rounded up and
    // the end down. For the second head, 798777 becomes 802816, and its first 4039 bytes are not
    // looked for.
    const uint64_t begin = (offsets[k] + kSub - 1) / kSub * kSub;
    const uint64_t end = (offsets[k] + heads[k].size()) / kSub * kSub;
    for (uint64_t at = begin; at + kSub <= end; at += kSub) {
      ++expected_writes;
      const auto found = grid.written.find({static_cast<uint32_t>(at / kPiece), static_cast<uint32_t>(at % kPiece)});
      ASSERT_NE(grid.written.end(), found) << "head " << k << " at " << at;
      EXPECT_EQ(heads[k].substr(at - offsets[k], kSub), found->second) << "head " << k << " at " << at;
    }
  }
  EXPECT_GE(expected_writes, 4u);
  // Equal counts show that nothing else was written, such as a partly filled sub-piece at a head's
  // edge.
  EXPECT_EQ(expected_writes, grid.written.size());
  ASSERT_EQ(2u, reports.records.size());
  for (const std::string& record : reports.records) EXPECT_NE(std::string::npos, record.find("&rst=0&"));
}

} // namespace
