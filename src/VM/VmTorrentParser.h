#pragma once
// VM::torrent_file: a metafile (bencoded torrent description) read into a
// plain record: trackers, name, files with lengths, piece length, piece
// hashes and the info hash (SHA-1 of the raw "info" value). Filled once by a
// constructor, never changed afterwards; no failure throws: the code of the
// failure that ended parsing is kept in last_err(), what is wrong in words in
// reason(), and the fields filled so far stay. Callers treat a record whose
// is_valid() is false as unusable.
//
// Besides the fields it needs, a metafile is refused (kInvalid, with the
// reason) when its info dictionary (or a dictionary inside it) repeats a key,
// when it holds "info" twice, when the number of whole 20-byte hashes in
// "pieces" (a shorter rest is ignored) differs from what the total length and
// the piece length need, when the piece length does not fit the 31 bits it is
// kept in, or when its name or any file's path would leave the download
// folder, or a file of some bytes has no usable path (an element that is not
// text, none at all). One such file refuses the whole metafile: dropping it
// would move the bytes of the files after it. Keys need not be sorted and integers may
// have leading zeros; the info hash is taken over the info value's bytes as
// they are stored.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CBEncode;
class CBEncodeDict;

namespace VM {

class torrent_file {
public:
  using hash_t = std::array<uint8_t, 20>;

  // Failure codes kept in last_err().
  enum : int32_t {
    kNotReadable = -1,
    kEmpty = -2,
    kNoInfo = -4,
    kInvalid = -5,
    kNoDictionary = -7,
    kOpenFailed = -8,
    kSizeFailed = -9,
    kNoMemory = -10,
    kShortRead = -11,
  };
  // Metafiles above this size are refused (kNoMemory) instead of read whole.
  static constexpr int64_t kMaxFileSize = 64ll << 20;

  explicit torrent_file(const std::wstring& path);
  torrent_file(const uint8_t* bytes, int32_t length);
  virtual ~torrent_file() = default;

  int32_t last_err() const { return m_last_error; }
  void last_err(int32_t code) { m_last_error = code; }
  // What is wrong, in words ("duplicate key 'length' in info dictionary");
  // empty while last_err() is 0.
  const std::string& reason() const { return m_reason; }
  // Files, info hash, piece count, piece length and piece hashes all present.
  bool is_valid() const;

  // "GBK" 936, "BIG5" 950, any other text 65001.
  static int64_t code_page_of(const std::wstring& encoding);
  // Cuts the text at ";" and white space and appends each new piece.
  void add_trackers(const std::wstring& text);

  std::vector<std::wstring> m_trackers;
  std::vector<std::pair<std::wstring, int64_t>> m_files;
  // Files of some bytes that cannot be placed, their paths as written (an
  // element that is not text as "?"): a path with an element "..", "." or
  // one holding a "/" (the file would land outside the download folder), or
  // no usable path. Any refuses the metafile.
  std::vector<std::wstring> m_refused_files;
  std::wstring m_name;
  int64_t m_piece_length = 0;
  uint64_t m_piece_count = 0;
  hash_t m_info_hash{};
  int64_t m_creation_date = 0;
  int64_t m_code_page = 0;
  std::vector<hash_t> m_piece_hashes;
  int32_t m_last_error = 0;
  std::string m_reason;

private:
  bool fail(int32_t code, std::string reason);
  bool m_refused = false; // a check beyond the required fields failed
  bool load(const std::wstring& path);
  bool parse(const uint8_t* bytes, int32_t length);
  bool getinfo(const CBEncodeDict& top, const CBEncode& decoder);
  // The steps of getinfo. What the files and pieces declare, for the last
  // check: the payload's total length, whether the lengths overflowed, why
  // the first refused file was refused, the piece length as written and
  // the size of "pieces" (-1 when absent).
  struct PayloadLayout {
    uint64_t total = 0;
    bool total_overflow = false;
    std::string refusal;
    int64_t declared_piece_length = 0;
    int64_t pieces_bytes = -1;
  };
  void read_announce(const CBEncodeDict& top);
  // False (and the metafile refused) when "info" or a key inside it repeats.
  bool refuse_repeated_keys(const CBEncodeDict& top, const CBEncodeDict& info);
  void read_files(const CBEncodeDict& info, PayloadLayout& layout);
  // Whether the name, the files and the pieces make one placeable payload.
  bool check_layout(const CBEncodeDict& info, const PayloadLayout& layout);
};

} // namespace VM
