/*
 * Reads and writes the payloads of the MP4 leaf boxes field by field. Parsing is a chain of reader
 * calls that stops at the first failed read and returns -1, with the fields before it already
 * overwritten. Serializing writes the box header and then the same fields in the same order. In
 * boxes with times or durations, the version byte read first picks 32 or 64 bits in both
 * directions, so changing the version of a parsed box changes its written size.
 */
#include "mp4_explorer/movie_boxes.h"

#include "mp4_explorer/box_reader.h"
#include "mp4_explorer/byte_buffer.h"

namespace {

// Any version other than 1 takes the 32-bit path, where both values go through locals: a failed
// read there leaves the outputs untouched.
bool read_times(box_reader& r, uint8_t version, uint64_t& creation, uint64_t& modification) {
  if (version == 1) return r.u64(creation) && r.u64(modification);
  uint32_t c = 0, m = 0;
  if (!r.u32(c) || !r.u32(m)) return false;
  creation = c;
  modification = m;
  return true;
}

bool read_wide(box_reader& r, uint8_t version, uint64_t& out) {
  if (version == 1) return r.u64(out);
  uint32_t v = 0;
  if (!r.u32(v)) return false;
  out = v;
  return true;
}

// Version 0 keeps 32-bit fields: a widened value is written as its low 32 bits.
void write_wide(byte_buffer& b, uint8_t version, uint64_t value) {
  // For example, 0x100000005 in a version 0 box is written as 5.
  if (version == 1)
    b.put_u64(value);
  else
    b.put_u32(static_cast<uint32_t>(value));
}

// The count comes from the array's type, so resizing a field in the header changes the file
// layout: nine matrix values take 36 bytes.
template <size_t N>
bool read_u32s(box_reader& r, std::array<uint32_t, N>& out) {
  for (auto& v : out)
    if (!r.u32(v)) return false;
  return true;
}

template <size_t N>
void write_u32s(byte_buffer& b, const std::array<uint32_t, N>& values) {
  for (uint32_t v : values) b.put_u32(v);
}

} // namespace

// Must run before the other fields are read, because their widths can depend on the version.
bool full_box_header::read(box_reader& reader) {
  return reader.u8(version) && reader.bytes(3, flags.data());
}

void full_box_header::write(byte_buffer& buffer) const {
  buffer.put_u8(version);
  buffer.append(flags.data(), 3);
}

int raw_box::parse_payload(const uint8_t* data, uint64_t size) {
  // The box's own _size decides how much is taken; the data given may run on past it.
  if (_size > size) return -1;
  box_reader r(data, size);
  return r.bytes(_size, _payload) ? 0 : -1;
}

int raw_box::serialize(byte_buffer& buffer) const {
  write_header(buffer);
  buffer.append(_payload.data(), _payload.size());
  return 0;
}

// Needs 100 payload bytes in version 0 and 112 in version 1, where two times and the duration grow
// by 4 bytes apiece. Bytes after the last field are not looked at.
int mvhd_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  bool ok = _header.read(r) && read_times(r, _header.version, _creation_time, _modification_time);
  ok = ok && r.u32(_time_scale) && read_wide(r, _header.version, _duration);
  ok = ok && r.u32(_rate) && r.u16(_volume) && r.u16(_reserved1) && read_u32s(r, _reserved2);
  ok = ok && read_u32s(r, _matrix) && read_u32s(r, _pre_defined) && r.u32(_next_track_id);
  return ok ? 0 : -1;
}

int mvhd_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  write_wide(b, _header.version, _creation_time);
  write_wide(b, _header.version, _modification_time);
  b.put_u32(_time_scale);
  write_wide(b, _header.version, _duration);
  b.put_u32(_rate);
  b.put_u16(_volume);
  b.put_u16(_reserved1);
  write_u32s(b, _reserved2);
  write_u32s(b, _matrix);
  write_u32s(b, _pre_defined);
  b.put_u32(_next_track_id);
  return 0;
}

int tkhd_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  bool ok = _header.read(r) && read_times(r, _header.version, _creation_time, _modification_time);
  // Here a reserved word stands between the track id and the duration; the fixed payload is 84
  // bytes in version 0 and 96 in version 1.
  ok = ok && r.u32(_track_id) && r.u32(_reserved1) && read_wide(r, _header.version, _duration);
  ok = ok && read_u32s(r, _reserved2) && r.u16(_layer) && r.u16(_alternate_group);
  ok = ok && r.u16(_volume) && r.u16(_reserved3) && read_u32s(r, _matrix);
  ok = ok && r.u32(_width) && r.u32(_height);
  return ok ? 0 : -1;
}

int tkhd_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  write_wide(b, _header.version, _creation_time);
  write_wide(b, _header.version, _modification_time);
  b.put_u32(_track_id);
  b.put_u32(_reserved1);
  write_wide(b, _header.version, _duration);
  write_u32s(b, _reserved2);
  b.put_u16(_layer);
  b.put_u16(_alternate_group);
  b.put_u16(_volume);
  b.put_u16(_reserved3);
  write_u32s(b, _matrix);
  b.put_u32(_width);
  b.put_u32(_height);
  return 0;
}

int mdhd_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  bool ok = _header.read(r) && read_times(r, _header.version, _creation_time, _modification_time);
  ok = ok && r.u32(_time_scale) && read_wide(r, _header.version, _duration);
  // The language stays as its two raw bytes, so it is written back exactly as read.
  ok = ok && r.bytes(2, _language.data()) && r.u16(_pre_defined);
  return ok ? 0 : -1;
}

int mdhd_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  write_wide(b, _header.version, _creation_time);
  write_wide(b, _header.version, _modification_time);
  b.put_u32(_time_scale);
  write_wide(b, _header.version, _duration);
  b.append(_language.data(), 2);
  b.put_u16(_pre_defined);
  return 0;
}

int hdlr_box::parse_payload(const uint8_t* data, uint64_t size) {
  // The name is what the box holds after its 24 fixed bytes; a payload
  // shorter than that (or than the bytes present) is rejected.
  if (_size < 24 || _size > size) return -1;
  box_reader r(data, _size);
  bool ok = _header.read(r) && r.u32(_pre_defined) && r.bytes(4, _handler_type);
  // The 24 fixed bytes are 4 of version and flags, 4 pre-defined, 4 of handler type and 12
  // reserved. A _size of 33 leaves a 9-byte name; the check above keeps the subtraction from
  // wrapping.
  ok = ok && read_u32s(r, _reserved) && r.bytes(_size - 24, _name);
  return ok ? 0 : -1;
}

int hdlr_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u32(_pre_defined);
  b.append(_handler_type.data(), _handler_type.size());
  write_u32s(b, _reserved);
  // No terminator is added; the name is written with just the bytes it holds.
  b.append(_name.data(), _name.size());
  return 0;
}

int vmhd_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  bool ok = _header.read(r) && r.u16(_graphics_mode);
  // Once a read has failed, the && skips the remaining ones.
  for (auto& v : _opcolor) ok = ok && r.u16(v);
  return ok ? 0 : -1;
}

int vmhd_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u16(_graphics_mode);
  for (uint16_t v : _opcolor) b.put_u16(v);
  return 0;
}

int smhd_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  return _header.read(r) && r.u16(_balance) && r.u16(_reserved) ? 0 : -1;
}

int smhd_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  b.put_u16(_balance);
  b.put_u16(_reserved);
  return 0;
}

int elst_box::parse_payload(const uint8_t* data, uint64_t size) {
  box_reader r(data, size);
  uint32_t count = 0;
  if (!_header.read(r) || !r.u32(count)) return -1;
  // An entry is two wide fields and two 16-bit ones: 8 + 8 + 2 + 2 or 4 + 4 + 2 + 2 bytes.
  const uint64_t entry_size = _header.version == 1 ? 20 : 12;
  // The count comes from the file, so it is checked against the data before the vector is sized by
  // it.
  if (!r.fits(count, entry_size)) return -1;
  _entries.assign(count, _elst_item{});
  for (auto& e : _entries) {
    if (!read_wide(r, _header.version, e._segment_duration) ||
        !read_wide(r, _header.version, e._media_time) || !r.u16(e._media_rate_integer) ||
        !r.u16(e._media_rate_fraction))
      return -1;
  }
  return 0;
}

int elst_box::serialize(byte_buffer& b) const {
  write_header(b);
  _header.write(b);
  // The count is taken from the vector, so entries can be added or removed without another field
  // to update.
  b.put_u32(static_cast<uint32_t>(_entries.size()));
  for (const auto& e : _entries) {
    write_wide(b, _header.version, e._segment_duration);
    // A 32-bit media time is held zero-extended: 0xFFFFFFFF is kept as 4294967295 and goes back
    // out as the same four bytes.
    write_wide(b, _header.version, e._media_time);
    b.put_u16(e._media_rate_integer);
    b.put_u16(e._media_rate_fraction);
  }
  return 0;
}
