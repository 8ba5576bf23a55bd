/*
 * Builds, measures and writes the MP4 box tree, and picks the class of each box. Given a path,
 * is_container tells whether children are expected and create_box makes the object; Box::parse
 * then hands the payload at the window cursor to the class's parse_payload. For output,
 * update_size sums sizes from the leaves up and serialize walks the tree depth first. Headers take
 * _size as it stands, so a tree put together by hand needs update_size before serialize.
 */
#include "mp4_explorer/Box.h"

#include <cassert>
#include <cstdlib>
#include <cstdio>

#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/mp4_content.h"

// The cursor must already be past the box header, because _size counts the payload alone. The
// window is not consumed here; moving past the payload is left to the caller.
int Box::parse(mp4_content_t* content) {
  if (content == nullptr || content->window.length() < _size) return -1;
  return parse_payload(content->window.data(), _size);
}

int Box::parse_payload(const uint8_t*, uint64_t) { return 0; }

int Box::write_header(byte_buffer& buffer) const {
  // The length field counts its own header. A payload of 0xFFFFFFF6 gives 0xFFFFFFFE and keeps the
  // 8-byte header; one byte more gives 0xFFFFFFFF and switches to the 16-byte form, where 1 in the
  // first field points to the 64-bit length.
  if (_size + 8 < 0xFFFFFFFFull) {
    buffer.put_u32(static_cast<uint32_t>(_size + 8));
    buffer.append(_type.data(), _type.size());
  } else {
    buffer.put_u32(1);
    buffer.append(_type.data(), _type.size());
    buffer.put_u64(_size + 16);
  }
  return 0;
}

int Box::serialize(byte_buffer& buffer) const {
  // An empty container is a builder bug, never a property of input data.
  if (_children.empty()) {
    std::fprintf(stderr, "mp4 toolkit: assertion failed: _children.size() > 0\n");
    std::abort();
  }
  if (write_header(buffer) != 0) return -1;
  for (const auto& child : _children)
    if (child->serialize(buffer) != 0) return -1;
  return 0;
}

// Sizes are added to what _size already holds, so a container must start at 0 and be measured
// once. Children go first: leaves of 192 and 292 bytes give their parent 200 + 300 = 500.
int Box::update_size() {
  for (auto& child : _children) {
    child->update_size();
    _size += child->_size + 8;
    // Same limit as in write_header: a child this large has a 16-byte header, so 8 more bytes are
    // counted.
    if (child->_size + 8 > 0xFFFFFFFEull) _size += 8;
  }
  return 0;
}

void build_box_type_table(box_type_table& table) {
  static const std::pair<const char*, bool> kPaths[] = {
      {"ftyp", false},
      {"moov", true},
      {"moov-mvhd", false},
      {"moov-trak", true},
      {"moov-trak-tkhd", false},
      {"moov-trak-edts", true},
      {"moov-trak-mdia", true},
      {"moov-trak-edts-elst", false},
      {"moov-trak-mdia-mdhd", false},
      {"moov-trak-mdia-hdlr", false},
      {"moov-trak-mdia-minf", true},
      {"moov-trak-mdia-minf-vmhd", false},
      {"moov-trak-mdia-minf-smhd", false},
      {"moov-trak-mdia-minf-dinf", false},
      {"moov-trak-mdia-minf-stbl", true},
      {"moov-trak-mdia-minf-stbl-stsd", false},
      {"moov-trak-mdia-minf-stbl-stts", false},
      {"moov-trak-mdia-minf-stbl-ctts", false},
      {"moov-trak-mdia-minf-stbl-stsc", false},
      {"moov-trak-mdia-minf-stbl-stsz", false},
      {"moov-trak-mdia-minf-stbl-stco", false},
      {"moov-trak-mdia-minf-stbl-co64", false},
      {"moov-trak-mdia-minf-stbl-stss", false},
  };
  for (const auto& [path, container] : kPaths) table.emplace(path, container);
}

// Keys are full paths, so "trak" alone is not found and counts as no container.
bool is_container(const box_type_table& table, const std::string& path) {
  auto it = table.find(path);
  return it != table.end() && it->second;
}

bool is_container(const std::string& path) {
  static const box_type_table kTable = [] {
    box_type_table t;
    build_box_type_table(t);
    return t;
  }();
  return is_container(kTable, path);
}

// Only the last four characters choose the class, so "moov-trak" and "trak" both give a trak_box;
// the parent path is not checked.
std::unique_ptr<Box> create_box(const std::string& path, uint64_t size) {
  if (path.size() < 4) return nullptr;
  const std::string type = path.substr(path.size() - 4);
  if (type == "ftyp") return std::make_unique<ftyp_box>(type, size);
  if (type == "elst") return std::make_unique<elst_box>(type, size);
  if (type == "hdlr") return std::make_unique<hdlr_box>(type, size);
  if (type == "mdhd") return std::make_unique<mdhd_box>(type, size);
  if (type == "mvhd") return std::make_unique<mvhd_box>(type, size);
  if (type == "tkhd") return std::make_unique<tkhd_box>(type, size);
  if (type == "vmhd") return std::make_unique<vmhd_box>(type, size);
  if (type == "smhd") return std::make_unique<smhd_box>(type, size);
  if (type == "stsd") return std::make_unique<stsd_box>(type, size);
  if (type == "stts") return std::make_unique<stts_box>(type, size);
  if (type == "ctts") return std::make_unique<ctts_box>(type, size);
  if (type == "stsc") return std::make_unique<stsc_box>(type, size);
  if (type == "stsz") return std::make_unique<stsz_box>(type, size);
  if (type == "stco") return std::make_unique<stco_box>(type, size);
  if (type == "co64") return std::make_unique<co64_box>(type, size);
  if (type == "stss") return std::make_unique<stss_box>(type, size);
  if (type == "moov") return std::make_unique<moov_box>(type, size);
  if (type == "trak") return std::make_unique<trak_box>(type, size);
  if (type == "edts") return std::make_unique<edts_box>(type, size);
  if (type == "mdia") return std::make_unique<mdia_box>(type, size);
  if (type == "minf") return std::make_unique<minf_box>(type, size);
  if (type == "stbl") return std::make_unique<stbl_box>(type, size);
  if (type == "dinf") return std::make_unique<dinf_box>(type, size);
  return std::make_unique<uknw_box>(type, size);
}
