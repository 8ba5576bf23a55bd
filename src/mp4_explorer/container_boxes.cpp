/*
 * Points the typed links of each container at its own children, which must have been parsed
 * before. Each parse walks _children and answers -1 when a required link is missing, though links
 * already found stay set. The content argument is not used.
 */
#include "mp4_explorer/container_boxes.h"

namespace {

template <class T>
void link(Box* child, const char* type, T*& field) {
  // Both type text and class must match; a box with the right text but another class sets the link
  // to null.
  if (child->_type == type) field = dynamic_cast<T*>(child);
}

} // namespace

int moov_box::parse(mp4_content_t*) {
  for (auto& child : _children) {
    link(child.get(), "mvhd", _mvhd);
    if (child->_type == "trak") {
      // Tracks are appended in file order, so a second parse would list them twice.
      if (auto* trak = dynamic_cast<trak_box*>(child.get())) _traks.push_back(trak);
    }
  }
  return 0;
}

int trak_box::parse(mp4_content_t*) {
  for (auto& child : _children) {
    link(child.get(), "tkhd", _tkhd);
    link(child.get(), "edts", _edts);
    link(child.get(), "mdia", _mdia);
  }
  return _tkhd != nullptr && _mdia != nullptr ? 0 : -1;
}

int edts_box::parse(mp4_content_t*) {
  if (_children.empty() || _children.front()->_type != "elst") return -1;
  _elst = dynamic_cast<elst_box*>(_children.front().get());
  return _elst != nullptr ? 0 : -1;
}

int mdia_box::parse(mp4_content_t*) {
  for (auto& child : _children) {
    link(child.get(), "mdhd", _mdhd);
    link(child.get(), "hdlr", _hdlr);
    link(child.get(), "minf", _minf);
  }
  return _mdhd != nullptr && _hdlr != nullptr && _minf != nullptr ? 0 : -1;
}

int minf_box::parse(mp4_content_t*) {
  for (auto& child : _children) {
    link(child.get(), "vmhd", _vmhd);
    link(child.get(), "smhd", _smhd);
    link(child.get(), "stbl", _stbl);
  }
  // One media header is enough, either video or sound.
  return _stbl != nullptr && (_vmhd != nullptr || _smhd != nullptr) ? 0 : -1;
}

int stbl_box::parse(mp4_content_t*) {
  for (auto& child : _children) {
    Box* c = child.get();
    link(c, "stsd", _stsd);
    link(c, "stts", _stts);
    link(c, "ctts", _ctts);
    link(c, "stsc", _stsc);
    link(c, "stsz", _stsz);
    link(c, "stco", _stco);
    link(c, "co64", _co64);
    link(c, "stss", _stss);
  }
  // Key-frame times are placed whenever they can be, even when another link
  // is missing: the key-frame map of a track only needs stss and stts.
  const int sync = _stss != nullptr ? _stss->build_sync_times(*this) : 0;
  // Either chunk-offset table will do, 32-bit or 64-bit.
  if (_stsd == nullptr || _stts == nullptr || _stsz == nullptr || _stsc == nullptr ||
      (_stco == nullptr && _co64 == nullptr))
    return -1;
  // With all links present, a failure to place the key frames still becomes the result.
  return sync;
}
