/*
 * Cuts an MP4 at a play time by running the toolkit's workers in a chain: the parser yields the
 * content record, the creater fills a head from it, and the outputer serializes that head into a
 * buffer. One entry point then has the outputer write the file, the other hands the media range
 * back to its caller. A step that fails ends the chain with -1.
 */
#include "mp4_explorer/mp4_split.h"

#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/mp4_toolkit.h"

namespace {

struct workers {
  i_mp4_parser* parser;
  i_mp4_creater* creater;
  i_mp4_outputer* outputer;
  bool ok() const { return parser != nullptr && creater != nullptr && outputer != nullptr; }
};

// The worker pointers are null until mp4_toolkit::init has run; ok() turns that case into a -1
// return instead of a null dereference.
workers current_workers() {
  mp4_toolkit* holder = mp4_toolkit::instance();
  return {mp4_toolkit::parser(holder), mp4_toolkit::creater(holder),
          mp4_toolkit::outputer(holder)};
}

} // namespace

int mp4_split::split_to_file(const std::string& name1, const std::string& name2,
                             const std::wstring& path, double start_seconds) {
  const workers w = current_workers();
  if (!w.ok()) return -1;
  auto content = w.parser->parse(name1, name2);
  if (!content) return -1;
  mp4_head_t head;
  if (w.creater->create(*content, head, start_seconds) != 0) return -1;
  byte_buffer buffer;
  if (w.outputer->write_head(head, buffer) != 0) return -1;
  return w.outputer->write_file(*content, path, buffer, head.start_offset, head.media_length);
}

int mp4_split::split_to_buffer(const std::string& name1, const std::string& name2,
                               byte_buffer& buffer, uint64_t& start_offset,
                               uint64_t& media_length, double start_seconds) {
  const workers w = current_workers();
  if (!w.ok()) return -1;
  auto content = w.parser->parse(name1, name2);
  if (!content) return -1;
  mp4_head_t head;
  if (w.creater->create(*content, head, start_seconds) != 0) return -1;
  if (w.outputer->write_head(head, buffer) != 0) return -1;
  // Assigned only once every step has succeeded, so on -1 both keep the caller's values.
  start_offset = head.start_offset;
  media_length = head.media_length;
  return 0;
}
