/*
 * Turns an MP4 file into a box tree by one forward pass over a sliding window. parse_file opens
 * the querier, runs parse_boxes over the whole file and then checks that the required boxes were
 * found. parse_boxes calls itself for containers, hands leaf payloads to their boxes and jumps
 * over mdat. Between steps, content.position is the file offset of the window's first byte and
 * content.next_offset that of the next read, so their difference equals the window length; code
 * that consumes or skips bytes must move them together.
 */
#include "mp4_explorer/mp4_file_parser.h"

#include <algorithm>
#include <vector>

#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/i_file_querier.h"
#include "mp4_explorer/mp4_toolkit.h"

namespace {

// Big-endian, so bytes 00 00 01 02 give 258. The caller guarantees n readable bytes, with n at
// most 8.
uint64_t load_be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Calls read_more until the window holds `need` bytes.
int fill_window(mp4_content_t& content, uint64_t need) {
  // Ends for sure: each successful read adds at least one byte, and read_more fails at the end of
  // the file.
  while (content.window.length() < need) {
    if (read_more(content) != 0) return -1;
  }
  return 0;
}

} // namespace

int read_more(mp4_content_t& content) {
  // Checked before the unsigned subtraction below, which would wrap if next_offset were past the
  // end.
  if (content.next_offset >= content.file_size || content.querier == nullptr) return -1;
  const uint32_t n =
      static_cast<uint32_t>(std::min<uint64_t>(kMp4ReadChunk, content.file_size - content.next_offset));
  uint8_t chunk[kMp4ReadChunk];
  uint32_t delivered = n;
  if (content.querier->read(content.name1, content.name2, content.next_offset, chunk,
                            delivered) != 0 ||
      delivered != n)
    return -1;
  if (content.window.append(chunk, n) != 0) return -1;
  // Moves only after the bytes are in the window, so a failed read leaves the offsets in step.
  content.next_offset += n;
  return 0;
}

int read_box_header(mp4_content_t& content, std::string& type, uint64_t& box_size,
                    uint32_t& header_length) {
  // One read is enough: it brings up to 8192 bytes, and fewer only when the file ends there.
  if (content.window.length() < 8 && (read_more(content) != 0 || content.window.length() < 8))
    return -1;
  const uint8_t* p = content.window.data();
  box_size = load_be(p, 4);
  type.assign(reinterpret_cast<const char*>(p + 4), 4);
  header_length = 8;
  // A size of 1 means the real size follows the type as 64 bits.
  if (box_size == 1) {
    if (content.window.length() < 16 &&
        (read_more(content) != 0 || content.window.length() < 16))
      return -1;
    // Fetched again because read_more may have appended to the window since p was taken.
    p = content.window.data();
    box_size = load_be(p + 8, 8);
    header_length = 16;
    if (box_size < 16) return -1;
  } else if (box_size == 0) {
    // A size of 0 runs to the end of the file. The header is not consumed yet, so position is
    // still the start of this box.
    box_size = content.file_size - content.position;
    if (box_size < header_length) return -1;
  } else if (box_size < 8) {
    return -1;
  }
  if (type == std::string(4, ' ') || type == std::string(4, '\0')) return -1;
  return 0;
}

int parse_boxes(const std::string& prefix, Box* parent, mp4_content_t& content, uint64_t length) {
  const uint64_t start = content.position;
  const uint64_t end = start + length;
  while (content.position < end) {
    std::string type;
    uint64_t box_size = 0;
    uint32_t header_length = 0;
    if (read_box_header(content, type, box_size, header_length) != 0) return -1;
    // Written as a subtraction because position plus a huge 64-bit size could wrap and pass.
    if (box_size > end - content.position) return -1; // a box must end inside its parent
    // The path tells equal types apart by place: a trak under moov becomes "moov-trak", while one
    // at top level stays "trak" and is read as a leaf.
    const std::string path = prefix.empty() ? type : prefix + "-" + type;
    // Cannot wrap, since read_box_header refuses sizes smaller than the header.
    const uint64_t payload = box_size - header_length;

    std::unique_ptr<Box> created = create_box(path, payload);
    Box* box = created.get();
    if (box != nullptr) {
      if (parent != nullptr)
        parent->add_child(std::move(created));
      else
        content.top_boxes.push_back(std::move(created));
    }
    content.window.consume(header_length);
    content.position += header_length;

    // The recursion leaves position at the end of the container. parse runs afterwards because the
    // children must already be attached.
    if (is_container(path)) {
      if (box == nullptr || parse_boxes(path, box, content, payload) != 0) return -1;
      box->parse(&content); // link failures leave empty links; users check them
      continue;
    }
    if (type == "mdat") {
      // The header is consumed, so this is the offset of the first media byte. A later mdat
      // overwrites an earlier one.
      content.media_offset = content.next_offset - content.window.length();
      content.media_size = payload;
    } else {
      // The limit comes first, so an oversized leaf is refused before anything is buffered for it.
      if (payload > kMp4MaxLeafPayload || fill_window(content, payload) != 0) return -1;
      if (box != nullptr && box->parse_payload(content.window.data(), payload) != 0) return -1;
    }
    // Only mdat gets here, as other leaves were filled above. With a payload of 100000 and 8000
    // bytes in the window, next_offset jumps 92000 and the window empties.
    if (content.window.length() < payload) {
      content.next_offset += payload - content.window.length();
      content.window.consume(content.window.length());
    } else {
      content.window.consume(payload);
    }
    content.position += payload;
  }
  return 0;
}

Box* find_top_box(const mp4_content_t& content, const std::string& type) {
  for (const auto& box : content.top_boxes)
    if (box->_type == type) return box.get();
  return nullptr;
}

int parse_file(mp4_content_t& content, i_file_querier* querier, const std::string& name1,
               const std::string& name2) {
  const auto fail = [&content](std::string why) {
    content.error = std::move(why);
    return -1;
  };
  if (querier == nullptr) return fail("no file reader");
  if (querier->open(name1, name2) != 0) return fail("cannot be opened");
  uint64_t size = 0;
  if (querier->size(name1, name2, size) != 0 || size == 0) {
    querier->close(name1, name2);
    return fail("empty or of unknown size");
  }
  content.file_size = size;
  content.name1 = name1;
  content.name2 = name2;
  content.querier = querier;
  const int parsed = parse_boxes("", nullptr, content, size);
  // Closed before the result is looked at, so a failed parse closes it too.
  querier->close(name1, name2);
  if (parsed != 0)
    return fail("malformed or cut short box at offset " + std::to_string(content.position));
  content.moov = dynamic_cast<moov_box*>(find_top_box(content, "moov"));
  content.ftyp = dynamic_cast<ftyp_box*>(find_top_box(content, "ftyp"));
  // Tested before the missing-box checks so that a fragmented file gets this reason and not a
  // vaguer one.
  bool fragmented = find_top_box(content, "moof") != nullptr;
  if (content.moov != nullptr)
    for (const auto& child : content.moov->_children)
      fragmented = fragmented || child->_type == "mvex";
  if (fragmented)
    return fail("fragmented MP4 (movie fragments, moof) is not supported: its samples lie in "
                "the fragments");
  if (content.ftyp == nullptr) return fail("no ftyp box");
  if (content.moov == nullptr) return fail("no moov box");
  // An offset of 0 means no mdat was seen, because a payload starts at least 8 bytes into the
  // file.
  if (content.media_offset == 0 || content.media_size == 0) return fail("no media data (mdat)");
  // Drops a reason left by an earlier attempt with the same record.
  content.error.clear();
  return 0;
}

int parse_file(mp4_content_t& content, const std::string& name1, const std::string& name2) {
  return parse_file(content, mp4_toolkit_parameter_instance()->querier, name1, name2);
}
