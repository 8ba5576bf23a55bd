/*
 * Gives tests two ways to get a movie. The string helpers nest boxes into real bytes, which
 * memory_querier serves to the parser as if they came from a file. The tree builders skip parsing
 * and link box objects directly: make_movie sets up the content record with its moov, then
 * add_track hangs a track under that moov. In those trees each box is owned by its parent or by
 * the record, while the named links are plain pointers to the same objects.
 */
#pragma once
// Helpers shared by the toolkit's unit tests: an in-memory file querier, a
// byte builder for tiny hand-made box layouts and a builder of synthetic
// track trees for the sample-table and head-builder tests.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/i_file_querier.h"
#include "mp4_explorer/mp4_content.h"

namespace mp4_test {

// Serves files from memory; counts calls; can deliver short reads on cue.
class memory_querier : public i_file_querier {
public:
  // The two names are joined without a separator, so ("AB", "C") and ("A", "BC") reach the same
  // entry.
  std::map<std::string, std::string> files; // key name1 + name2
  int opens = 0;
  int reads = 0;
  // A negative value turns the short reads off.
  int64_t short_read_at = -1; // offsets at or after this deliver one byte less

  int open(const std::string& n1, const std::string& n2) override {
    ++opens;
    return files.count(n1 + n2) ? 0 : -1;
  }
  void close(const std::string&, const std::string&) override {}
  // length is the wanted size on entry and the delivered size on return. With a 10-byte file,
  // asking for 4 bytes at offset 8 returns 0 and sets length to 2, or to 1 when short_read_at is
  // 8. An offset equal to the file size succeeds with length 0; only an offset past it gives -1.
  int read(const std::string& n1, const std::string& n2, uint64_t offset, uint8_t* dst,
           uint32_t& length) override {
    ++reads;
    // Unlike open and size, which return -1 for an unknown name, at() throws, so a test must
    // register the file before reading it.
    const std::string& f = files.at(n1 + n2);
    if (offset > f.size()) return -1;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, f.size() - offset));
    if (short_read_at >= 0 && offset >= static_cast<uint64_t>(short_read_at) && n > 0) --n;
    std::copy(f.begin() + static_cast<long>(offset), f.begin() + static_cast<long>(offset + n), dst);
    length = n;
    return 0;
  }
  int size(const std::string& n1, const std::string& n2, uint64_t& size) override {
    auto it = files.find(n1 + n2);
    if (it == files.end()) return -1;
    size = it->second.size();
    return 0;
  }
};

// Big-endian, the byte order of MP4 fields: be(0x0102, 4) gives 00 00 01 02. Bits above the
// requested width are dropped.
inline std::string be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline std::string u32(uint64_t v) { return be(v, 4); }
// The size field counts its own 4 bytes and the 4 of the type, hence the 8: a payload of 20 bytes
// is announced as 28. The type must be exactly four characters for that sum to hold.
inline std::string box(const std::string& type, const std::string& payload) {
  return u32(payload.size() + 8) + type + payload;
}
// Prepends the version byte and three flag bytes, all zero. Version 0 means that the time fields
// in the headers below are 32 bits wide.
inline std::string full(const std::string& payload) { return std::string(4, '\0') + payload; }

// A small valid moov with one video track: 2 samples of 10 bytes in one chunk
// at `chunk_offset`, stss {1}.
inline std::string tiny_moov(uint32_t chunk_offset) {
  // Time scale 1000 and duration 2000 make a movie of 2 seconds; mdhd repeats both values for the
  // track.
  const std::string mvhd = box("mvhd", full(u32(0) + u32(0) + u32(1000) + u32(2000) + std::string(80, '\0')));
  const std::string tkhd = box("tkhd", full(u32(0) + u32(0) + u32(1) + u32(0) + u32(2000) + std::string(60, '\0')));
  const std::string mdhd = box("mdhd", full(u32(0) + u32(0) + u32(1000) + u32(2000) + std::string(4, '\0')));
  const std::string hdlr = box("hdlr", full(u32(0) + "vide" + std::string(12, '\0') + "v\0"));
  const std::string vmhd = box("vmhd", full(std::string(8, '\0')));
  // The tables must agree with each other: stts gives 2 samples of 1000 units, matching the
  // duration of 2000; stsc puts 2 samples into each chunk from chunk 1 on; stsz lists two sizes of
  // 10, so the one chunk in stco covers 20 bytes of media.
  const std::string stbl = box(
      "stbl", box("stsd", full(u32(0))) + box("stts", full(u32(1) + u32(2) + u32(1000))) +
                  box("stsc", full(u32(1) + u32(1) + u32(2) + u32(1))) +
                  box("stsz", full(u32(0) + u32(2) + u32(10) + u32(10))) +
                  box("stco", full(u32(1) + u32(chunk_offset))) + box("stss", full(u32(1) + u32(1))));
  const std::string minf = box("minf", vmhd + stbl);
  const std::string mdia = box("mdia", mdhd + hdlr + minf);
  // The length does not depend on chunk_offset, which takes four bytes whatever its value. A test
  // can therefore measure tiny_moov(0) to find where the media will start and then build the final
  // moov with that offset.
  return box("moov", mvhd + box("trak", tkhd + mdia));
}

inline std::string ftyp() { return box("ftyp", "isom" + u32(512) + "isomiso2"); }

// A synthetic track built in memory (no bytes): the tables given, links set.
struct track_spec {
  uint32_t track_id = 1;
  uint32_t time_scale = 1000;
  bool video = true;
  bool sound_header = true; // when not video: an smhd
  std::vector<_stts_item> stts;
  std::vector<uint32_t> sizes; // stsz entries (sample size 0)
  // A non-zero value makes add_track ignore `sizes` and leave the stsz entries empty.
  uint32_t common_size = 0;    // when non-zero: stsz sample size, count = common_count
  uint32_t common_count = 0;
  std::vector<stsc_box::_stsc_item> stsc;
  std::vector<uint32_t> stco;
  std::vector<uint64_t> co64; // used when stco is empty
  std::vector<uint32_t> stss;
  bool has_stss = false;
};

inline trak_box* add_track(moov_box& moov, const track_spec& spec) {
  auto trak_owned = std::make_unique<trak_box>("trak", 0);
  // The plain pointer is taken before the unique_ptr is moved into its parent. Moving the owner
  // does not move the box, so the pointer stays valid as long as the moov keeps the track. The
  // boxes below follow the same pattern.
  trak_box* trak = trak_owned.get();
  moov.add_child(std::move(trak_owned));
  moov._traks.push_back(trak);
  auto tkhd = std::make_unique<tkhd_box>("tkhd", 84);
  tkhd->_track_id = spec.track_id;
  trak->_tkhd = tkhd.get();
  trak->add_child(std::move(tkhd));
  auto mdia = std::make_unique<mdia_box>("mdia", 0);
  trak->_mdia = mdia.get();
  auto mdhd = std::make_unique<mdhd_box>("mdhd", 24);
  mdhd->_time_scale = spec.time_scale;
  mdia->_mdhd = mdhd.get();
  mdia->add_child(std::move(mdhd));
  auto hdlr = std::make_unique<hdlr_box>("hdlr", 25);
  hdlr->_handler_type = spec.video ? "vide" : "soun";
  hdlr->_name = std::string(1, '\0');
  mdia->_hdlr = hdlr.get();
  mdia->add_child(std::move(hdlr));
  auto minf = std::make_unique<minf_box>("minf", 0);
  mdia->_minf = minf.get();
  // With video and sound_header both false, neither media header is added, which gives a track
  // that is neither kind by its header although its handler still says "soun".
  if (spec.video) {
    auto vmhd = std::make_unique<vmhd_box>("vmhd", 12);
    minf->_vmhd = vmhd.get();
    minf->add_child(std::move(vmhd));
  } else if (spec.sound_header) {
    auto smhd = std::make_unique<smhd_box>("smhd", 8);
    minf->_smhd = smhd.get();
    minf->add_child(std::move(smhd));
  }
  auto stbl = std::make_unique<stbl_box>("stbl", 0);
  auto stsd = std::make_unique<stsd_box>("stsd", 8);
  stsd->_payload = std::string(8, '\0');
  stbl->_stsd = stsd.get();
  stbl->add_child(std::move(stsd));
  auto stts = std::make_unique<stts_box>("stts", 0);
  stts->_entries = spec.stts;
  stbl->_stts = stts.get();
  stbl->add_child(std::move(stts));
  auto stsc = std::make_unique<stsc_box>("stsc", 0);
  stsc->_entries = spec.stsc;
  stbl->_stsc = stsc.get();
  stbl->add_child(std::move(stsc));
  auto stsz = std::make_unique<stsz_box>("stsz", 0);
  if (spec.common_size != 0) {
    stsz->_sample_size = spec.common_size;
    stsz->_sample_count = spec.common_count;
  } else {
    stsz->_entries = spec.sizes;
    stsz->_sample_count = static_cast<uint32_t>(spec.sizes.size());
  }
  stbl->_stsz = stsz.get();
  stbl->add_child(std::move(stsz));
  // When both offset lists are empty an empty stco is still linked, so the track has a
  // chunk-offset table with no entries rather than none at all. A filled stco wins over co64.
  if (!spec.stco.empty() || spec.co64.empty()) {
    auto stco = std::make_unique<stco_box>("stco", 0);
    stco->_entries = spec.stco;
    stbl->_stco = stco.get();
    stbl->add_child(std::move(stco));
  } else {
    auto co64 = std::make_unique<co64_box>("co64", 0);
    co64->_entries = spec.co64;
    stbl->_co64 = co64.get();
    stbl->add_child(std::move(co64));
  }
  if (spec.has_stss) {
    auto stss = std::make_unique<stss_box>("stss", 0);
    stss->_entries = spec.stss;
    stbl->_stss = stss.get();
    stbl->add_child(std::move(stss));
    // Must come after _stts has been linked, because the times are computed from it. Sync samples
    // {1, 3} with a delta of 1000 get the times 0 and 2000.
    stbl->_stss->build_sync_times(*stbl);
  }
  minf->_stbl = stbl.get();
  minf->add_child(std::move(stbl));
  mdia->_minf = minf.get();
  mdia->add_child(std::move(minf));
  trak->add_child(std::move(mdia));
  return trak;
}

// A content record holding a synthetic movie (no bytes behind it).
inline void make_movie(mp4_content_t& content, uint32_t movie_scale, uint64_t file_size = 1 << 30) {
  auto moov = std::make_unique<moov_box>("moov", 0);
  auto mvhd = std::make_unique<mvhd_box>("mvhd", 96);
  mvhd->_time_scale = movie_scale;
  moov->_mvhd = mvhd.get();
  moov->add_child(std::move(mvhd));
  content.moov = moov.get();
  content.top_boxes.push_back(std::move(moov));
  auto ftyp_owned = std::make_unique<ftyp_box>("ftyp", 8);
  ftyp_owned->_payload = "isom" + u32(0);
  content.ftyp = ftyp_owned.get();
  // Put in front of the moov to give the usual file order, ftyp first. The insertion shifts only
  // the owning pointers, so content.moov still points at its box.
  content.top_boxes.insert(content.top_boxes.begin(), std::move(ftyp_owned));
  content.file_size = file_size;
}

} // namespace mp4_test
