#include "kernel/source/CVmLiveM3u8Parser.h"

#include <array>
#include <limits>
#include <utility>

namespace {

struct TagName {
  std::string_view text;
  int code;
};

// The tag texts the parser acts on (the text before a line's first ":").
// "ERROR_UNKOWN" is the name the service's own tools give an unknown tag;
// it is known here only to be ignored.
constexpr std::array<TagName, 10> kTags{{
    {"#EXT-X-TARGETDURATION", 4},
    {"#EXT-X-MEDIA-SEQUENCE", 5},
    {"#EXTINF", 2},
    {"http", 17},
    {"ERROR_UNKOWN", 0},
    {"#EXT-VELMORIN-CHUNKSIZE", 18},
    {"#EXT-X-PROGRAM-DATE-TIME", 7},
    {"#EXT-VELMORIN-CHUNKSEQ", 19},
    {"#EXT-X-BYTERANGE", 20},
    {"#EXT-X-MAP", 21},
}};

constexpr std::string_view kEndList = "#EXT-X-ENDLIST";
// Seconds between the playlist's local time (UTC+8) and UTC.
constexpr int64_t kZoneOffset = 28800;
// Digits beyond this are not accumulated: every field is far smaller, and
// the cap keeps the arithmetic of a hostile number defined.
constexpr int64_t kNumberCap = int64_t{1} << 48;

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The C rule of atoi (leading white space, a sign, the leading digits; 0
// when there are none), without its undefined behaviour on overflow.
int64_t leading_number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_c_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (value < kNumberCap) value = value * 10 + (s[i] - '0');
  return negative ? -value : value;
}

// A field's value when it lies in [0, max of T]; otherwise 0.
template <typename T> T field_value(int64_t value) {
  return value >= 0 && value <= static_cast<int64_t>(std::numeric_limits<T>::max()) ? static_cast<T>(value) : T{0};
}

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A path goes into a request line as it stands: it must not be able to end
// that line or split it.
std::string request_safe(std::string_view path) {
  path = without_cr(path);
  for (char c : path)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return {};
  return std::string(path);
}

// Splits at every `separator`; the text after the last one is a part only
// when it is not empty (as the lines of the playlist are split).
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(pos));
      break;
    }
    parts.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// A segment file of fragmented MP4 (by its name, the query left out).
bool fragmented_mp4_name(std::string_view path) {
  path = path.substr(0, path.find('?'));
  return path.ends_with(".m4s") || path.ends_with(".mp4");
}

} // namespace

CVmLiveM3u8Parser::CVmLiveM3u8Parser() = default;

CVmLiveM3u8Parser::CVmLiveM3u8Parser(std::string playlist_path) {
  std::string_view path = playlist_path;
  path = path.substr(0, path.find('?'));
  const size_t slash = path.rfind('/');
  m_base_folder = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
  if (m_base_folder.front() != '/') m_base_folder.insert(0, "/");
}

int32_t CVmLiveM3u8Parser::parse(std::string_view text, std::vector<ChunkInfo>& out, int16_t& target_duration,
                                 int32_t& media_sequence) {
  if (text.empty()) return -1;
  m_target_duration = 0;
  m_media_sequence = 0;
  m_seq_from_tag = false;
  m_ended = false;
  m_record = ChunkInfo{};
  m_refusal.clear();
  m_untagged_segments = 0;
  out.clear();

  size_t pos = 0;
  size_t lines = 0;
  while (pos < text.size() && lines < kMaxLines && out.size() < kMaxChunks) {
    const size_t end = text.find('\n', pos);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    parse_line(text.substr(pos, stop - pos), out);
    pos = stop + 1;
    ++lines;
  }
  // Segments listed, none of them usable, and they lack what only the
  // service's own tags (or its file names) give: a standard packager's
  // playlist, which no later read of the same origin will change.
  if (m_refusal.empty() && out.empty() && m_untagged_segments != 0)
    refuse("segments without the service's chunk number and size tags");
  if (!m_refusal.empty()) out.clear();
  target_duration = m_target_duration;
  media_sequence = m_media_sequence;
  return static_cast<int32_t>(out.size());
}

void CVmLiveM3u8Parser::parse_line(std::string_view line, std::vector<ChunkInfo>& out) {
  const bool relative_allowed = !m_base_folder.empty();
  const bool address_like = line.starts_with("http") || (relative_allowed && !line.empty() && line[0] != '#');
  if (line.size() > kMaxLineLength) {
    // Whatever segment this line would have ended is dropped with it.
    if (address_like) m_record = ChunkInfo{};
    return;
  }
  if (without_cr(line) == kEndList) {
    m_ended = true;
    return;
  }

  const size_t colon = line.find(':');
  int code = -1;
  if (colon != std::string_view::npos)
    for (const auto& tag : kTags)
      if (tag.text == line.substr(0, colon)) code = tag.code;
  const std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);

  switch (static_cast<Tag>(code)) {
  case Tag::kTargetDuration: m_target_duration = field_value<int16_t>(leading_number(value)); return;
  case Tag::kMediaSequence: m_media_sequence = field_value<int32_t>(leading_number(value)); return;
  case Tag::kChunkSize: m_record.chunk_size = field_value<uint32_t>(leading_number(value)); return;
  case Tag::kChunkSeq:
    m_record.chunk_idx = field_value<int32_t>(leading_number(value));
    m_seq_from_tag = true;
    return;
  case Tag::kExtinf:
    // The value ends in the "," after the number; fractions are dropped.
    m_record.chunk_duration =
        value.empty() ? 0 : field_value<uint16_t>(leading_number(value.substr(0, value.size() - 1)));
    return;
  case Tag::kProgramDateTime: m_record.chunk_start_utc = convert_date(value, DateForm::kSeparated); return;
  case Tag::kByteRange:
    refuse("byte-range segments (EXT-X-BYTERANGE) cannot be a live task's chunks");
    return;
  case Tag::kMap: refuse("fragmented MP4 segments (EXT-X-MAP) cannot be a live task's chunks"); return;
  case Tag::kHttp: {
    const size_t slash = line.find('/', 7);
    finish_segment(line, slash == std::string_view::npos ? std::string{} : request_safe(line.substr(slash)), out);
    return;
  }
  case Tag::kUnknown:
    return;
  }

  // No known tag: with a playlist path, an address line that is not "http".
  if (!relative_allowed || !address_like || without_cr(line).empty()) return;
  std::string path;
  const size_t scheme = line.find("://");
  if (scheme != std::string_view::npos) {
    const size_t slash = line.find('/', scheme + 3);
    if (slash != std::string_view::npos) path = request_safe(line.substr(slash));
  } else if (line[0] == '/') {
    path = request_safe(line);
  } else {
    path = request_safe(line);
    if (!path.empty()) path.insert(0, m_base_folder);
  }
  finish_segment(line, std::move(path), out);
}

void CVmLiveM3u8Parser::finish_segment(std::string_view line, std::string path, std::vector<ChunkInfo>& out) {
  if (fragmented_mp4_name(path)) refuse("fragmented MP4 segment files (" + path + ") cannot be a live task's chunks");
  m_record.text = std::move(path);
  if (!m_seq_from_tag) take_number_from_address(line);
  if (m_record.chunk_idx == 0 || m_record.chunk_size == 0) ++m_untagged_segments;
  if (record_complete() && record_in_span(out)) out.push_back(m_record);
  m_record = ChunkInfo{};
}

void CVmLiveM3u8Parser::refuse(std::string reason) {
  if (m_refusal.empty()) m_refusal = std::move(reason);
}

void CVmLiveM3u8Parser::take_number_from_address(std::string_view line) {
  // ".../name_x_YYYYMMDD_hhmmss_N.ts": the third and fourth "_" parts are
  // the start time, the fifth (up to its ".") the chunk number. The whole
  // line is split, host and folders included, as the server names them.
  const auto parts = split(line, '_');
  if (parts.size() < 5) return;
  if (m_record.chunk_start_utc == 0) {
    std::string date(parts[2]);
    date += parts[3];
    m_record.chunk_start_utc = convert_date(date, DateForm::kCompact);
  }
  m_record.chunk_idx = field_value<int32_t>(leading_number(parts[4].substr(0, parts[4].find('.'))));
}

bool CVmLiveM3u8Parser::record_complete() const {
  const ChunkInfo& r = m_record;
  if (r.chunk_idx == 0 || r.chunk_size == 0 || r.chunk_start_utc == 0 || r.text.empty()) return false;
  if (r.chunk_size > kMaxChunkSize) return false;
  if (m_media_sequence != 0 && r.chunk_idx < static_cast<uint32_t>(m_media_sequence)) return false;
  return m_target_duration == 0 || r.chunk_duration <= m_target_duration;
}

bool CVmLiveM3u8Parser::record_in_span(const std::vector<ChunkInfo>& out) const {
  if (out.empty()) return true;
  const uint32_t first = out.front().chunk_idx;
  const uint32_t chunk = m_record.chunk_idx;
  return (chunk >= first ? chunk - first : first - chunk) < kMaxChunkSpread;
}

uint32_t CVmLiveM3u8Parser::convert_date(std::string_view text, DateForm form) {
  // Offsets of month, day, hour, minute, second after the 4-digit year.
  static constexpr std::array<size_t, 5> kCompact{4, 6, 8, 10, 12};
  static constexpr std::array<size_t, 5> kSeparated{5, 8, 11, 14, 17};
  const auto& at = form == DateForm::kCompact ? kCompact : kSeparated;
  auto field = [&](size_t pos, size_t len) -> int64_t {
    return pos < text.size() ? leading_number(text.substr(pos, len)) : -1;
  };
  int64_t year = field(0, 4);
  int64_t month = field(at[0], 2);
  const int64_t day = field(at[1], 2);
  const int64_t hour = field(at[2], 2);
  const int64_t minute = field(at[3], 2);
  const int64_t second = field(at[4], 2);
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return 0;
  // Days from 1970-01-01 counted with March as the first month of the year,
  // so that a leap day falls at the end.
  if (month <= 2) {
    month += 10;
    year -= 1;
  } else {
    month -= 2;
  }
  const int64_t days = year / 4 - year / 100 + year / 400 + 367 * month / 12 + day + 365 * year - 719499;
  const int64_t seconds = ((days * 24 + hour) * 60 + minute) * 60 + second - kZoneOffset;
  return field_value<uint32_t>(seconds);
}
