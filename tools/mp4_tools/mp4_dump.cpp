// mp4_dump FILE: prints the box tree (offset, path, size with header), one
// line per track and the position and size of the media data. Exit 1 with
// the reason when the file does not parse (a fragmented file is refused).

#include <cstdio>
#include <memory>
#include <string>

#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/file_querier_local.h"
#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_sample_table.h"
#include "mp4_explorer/mp4_toolkit.h"

namespace {

// Parses an MP4 file into a box tree and prints the tree, the tracks and the media range. Boxes
// are printed depth first, and print_box works out file positions by adding up sizes as it goes:
// the caller's offset enters as the box's start and leaves as the start of its next sibling. The
// track lines come from the same parsed content, with sample and key frame counts taken from the
// expanded sample tables. The toolkit must be set up before parsing and is shut down after the
// content is released.
void print_box(const Box& box, const std::string& prefix, uint64_t& offset) {
  const std::string path = prefix.empty() ? box._type : prefix + "-" + box._type;
  // _size leaves out the header, so the header length is added wherever a full size or a position
  // is needed.
  const uint64_t header = box_header_length(box._size);
  std::printf("box offset=%llu path=%s size=%llu\n", static_cast<unsigned long long>(offset),
              path.c_str(), static_cast<unsigned long long>(box._size + header));
  uint64_t child_offset = offset + header;
  for (const auto& child : box._children) print_box(*child, path, child_offset);
  // Advances by the box's own size, not by where its children ended. A box at 32 with an 8-byte
  // header and _size 100 has its first child at 40 and its next sibling at 140.
  offset += box._size + header;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mp4_dump FILE\n");
    return 2;
  }
  file_querier_local querier;
  mp4_toolkit* toolkit = mp4_toolkit::instance();
  // The toolkit is handed a pointer to this local querier, which stays alive until after uninit()
  // below.
  mp4_toolkit::init(toolkit, &querier, nullptr);
  auto content = std::make_shared<mp4_content_t>();
  int status = 0;
  if (parse_file(*content, &querier, "", argv[1]) != 0) {
    std::fprintf(stderr, "mp4_dump: %s: not a parsable MP4 file: %s\n", argv[1],
                 content->error.c_str());
    status = 1;
  } else {
    uint64_t offset = 0;
    for (const auto& box : content->top_boxes) print_box(*box, "", offset);
    for (const trak_box* trak : content->moov->_traks) {
      // Tracks that lack a header or media boxes are still listed, with id 0, handler "?" or zero
      // times standing in.
      const unsigned id = trak->_tkhd != nullptr ? trak->_tkhd->_track_id : 0;
      std::string handler = "?";
      unsigned long long scale = 0, duration = 0;
      if (trak->_mdia != nullptr && trak->_mdia->_hdlr != nullptr)
        handler = trak->_mdia->_hdlr->handler_type();
      if (trak->_mdia != nullptr && trak->_mdia->_mdhd != nullptr) {
        scale = trak->_mdia->_mdhd->_time_scale;
        duration = trak->_mdia->_mdhd->_duration;
      }
      std::vector<mp4_content_t::_sample_info_t> samples;
      std::vector<mp4_key_frame_t> keys;
      // Key frames are tried only once the sample table has been built. If either step fails, both
      // counts print as -1, which keeps a failure apart from an empty track; the exit status stays
      // 0.
      const bool expanded = mp4_build_sample_table(*content, *trak, samples) == 0 &&
                            mp4_key_frames(*content, *trak, keys) == 0;
      std::printf("track id=%u handler=%s timescale=%llu duration=%llu samples=%lld keyframes=%lld\n",
                  id, handler.c_str(), scale, duration,
                  expanded ? static_cast<long long>(samples.size()) : -1LL,
                  expanded ? static_cast<long long>(keys.size()) : -1LL);
    }
    std::printf("media offset=%llu size=%llu\n",
                static_cast<unsigned long long>(content->media_offset),
                static_cast<unsigned long long>(content->media_size));
  }
  // Drops the parsed boxes while the toolkit is still up.
  content.reset();
  mp4_toolkit::uninit();
  return status;
}
