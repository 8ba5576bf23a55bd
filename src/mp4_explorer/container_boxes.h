#pragma once
// The container boxes the toolkit links: after its children were parsed, a
// container's parse() points its typed links at them (a later child of the
// same type replaces an earlier link). Links are non-owning; the children
// own the boxes. A failed link leaves the box in the tree with empty links,
// so every user of a link checks it.

#include <vector>

#include "mp4_explorer/sample_boxes.h"

class trak_box;
class edts_box;
class mdia_box;
class minf_box;

class moov_box : public Box {
public:
  using Box::Box;
  int parse(mp4_content_t* content) override; // always 0

  mvhd_box* _mvhd = nullptr;
  std::vector<trak_box*> _traks;
};

class trak_box : public Box {
public:
  using Box::Box;
  // 0 when the track header and the media box are set.
  int parse(mp4_content_t* content) override;

  tkhd_box* _tkhd = nullptr;
  edts_box* _edts = nullptr;
  mdia_box* _mdia = nullptr;
};

class edts_box : public Box {
public:
  using Box::Box;
  // 0 when the first child is an elst.
  int parse(mp4_content_t* content) override;

  elst_box* _elst = nullptr;
};

class mdia_box : public Box {
public:
  using Box::Box;
  // 0 when mdhd, hdlr and minf are all set.
  int parse(mp4_content_t* content) override;

  mdhd_box* _mdhd = nullptr;
  hdlr_box* _hdlr = nullptr;
  minf_box* _minf = nullptr;
};

class minf_box : public Box {
public:
  using Box::Box;
  // 0 when the sample table and at least one of vmhd and smhd are set.
  int parse(mp4_content_t* content) override;

  vmhd_box* _vmhd = nullptr;
  smhd_box* _smhd = nullptr;
  stbl_box* _stbl = nullptr;
};

class stbl_box : public Box {
public:
  using Box::Box;
  // 0 when stsd, stts, stsz, stsc and a chunk-offset table are set and the
  // stss (when present) could place its key frames.
  int parse(mp4_content_t* content) override;

  stsd_box* _stsd = nullptr;
  stts_box* _stts = nullptr;
  ctts_box* _ctts = nullptr;
  stsc_box* _stsc = nullptr;
  stsz_box* _stsz = nullptr;
  stco_box* _stco = nullptr;
  co64_box* _co64 = nullptr;
  stss_box* _stss = nullptr;
};
