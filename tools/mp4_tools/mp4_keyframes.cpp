// mp4_keyframes FILE [TRACK_ID]: one line per key frame of every track (or of
// the given track): its sample number, decode time in milliseconds, file
// offset and size. A track without a sync-sample table lists every sample.
// Exit 1 when the file does not parse (with the reason; a fragmented file is
// refused) or a track cannot be expanded.

#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>

#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/file_querier_local.h"
#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_sample_table.h"
#include "mp4_explorer/mp4_toolkit.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: mp4_keyframes FILE [TRACK_ID]\n");
    return 2;
  }
  const long only = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
  file_querier_local querier;
  mp4_toolkit* toolkit = mp4_toolkit::instance();
  mp4_toolkit::init(toolkit, &querier, nullptr);
  auto content = std::make_shared<mp4_content_t>();
  int status = 0;
  if (parse_file(*content, &querier, "", argv[1]) != 0) {
    std::fprintf(stderr, "mp4_keyframes: %s: not a parsable MP4 file: %s\n", argv[1],
                 content->error.c_str());
    status = 1;
  } else {
    for (const trak_box* trak : content->moov->_traks) {
      const long id = trak->_tkhd != nullptr ? trak->_tkhd->_track_id : 0;
      if (only >= 0 && id != only) continue;
      std::string handler = "?";
      if (trak->_mdia != nullptr && trak->_mdia->_hdlr != nullptr)
        handler = trak->_mdia->_hdlr->handler_type();
      std::vector<mp4_key_frame_t> keys;
      if (mp4_key_frames(*content, *trak, keys) != 0) {
        std::fprintf(stderr, "mp4_keyframes: track %ld cannot be expanded\n", id);
        status = 1;
        continue;
      }
      for (const auto& k : keys)
        std::printf("track=%ld handler=%s sample=%u time_ms=%llu offset=%llu size=%llu\n", id,
                    handler.c_str(), k.sample, static_cast<unsigned long long>(k.start_ms),
                    static_cast<unsigned long long>(k.offset),
                    static_cast<unsigned long long>(k.size));
    }
  }
  content.reset();
  mp4_toolkit::uninit();
  return status;
}
