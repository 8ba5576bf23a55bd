/*
 * Maps menu rows to pages and turns stored history fields, times, contacts and web addresses into
 * display texts or decisions. The row functions share two tables, one for each mode. Byte strings
 * are walked through sequence_length, so UTF-16 counting, cutting, the short-number test and the
 * email match agree on where a character ends. The time functions work in the local zone, and the
 * login check compares the pieces that split_url produces. Apart from constants nothing is kept
 * between calls, so no order of calls is needed.
 */
#include "app/UI/PersonCenter/VMUserCenterText.h"

#include "app/UI/Player/VmpPlayHistory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

// The order is a contract: in normal mode VMUserCenterRowForType returns the type itself as the
// row, so entry n must be the page of type n.
constexpr VMUserCenterPage kNormalRows[] = {VMUserCenterPage::kGuessULike, VMUserCenterPage::kHistory,
                                            VMUserCenterPage::kCollect, VMUserCenterPage::kDownload,
                                            VMUserCenterPage::kSetting};
// Row 1 here is what VMUserCenterRowForType returns for type 2 in review mode. The number of
// entries must stay equal to VMUserCenterRowCount(true), which is the only bound checked before
// indexing.
constexpr VMUserCenterPage kReviewRows[] = {VMUserCenterPage::kHistory, VMUserCenterPage::kCollect,
                                            VMUserCenterPage::kSetting};

// Length of the UTF-8 sequence starting with `lead`, 1 for a stray byte.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else if (lead >= 0xE0) {
    // Bytes 0xF5 to 0xFF also reach this branch, as the test above refused them; they start no
    // UTF-8 sequence and count as one stray byte.
    n = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    n = 2;
  }
  // A sequence cut off by the end of the text is read as single bytes, so callers that advance by
  // the result never step past the end.
  if (at + n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += sequence_length(text, at))
    ++count;
  return count;
}

// What split_url keeps of an address for comparison; a fragment and the text of the query are
// dropped.
struct UrlParts {
  std::string origin; // scheme://authority, lower case
  std::string path;
  bool has_query = false;
};

std::optional<UrlParts> split_url(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  // The search starts behind "://", otherwise the scheme's own slashes would end the authority.
  const std::size_t authority_end = url.find_first_of("/?#", scheme_end + 3);
  UrlParts parts;
  parts.origin = std::string(url.substr(0, authority_end));
  std::transform(parts.origin.begin(), parts.origin.end(), parts.origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (authority_end == std::string_view::npos) return parts;
  const std::size_t path_end = url.find_first_of("?#", authority_end);
  // With no query or fragment path_end is npos; the count is then larger than the rest and substr
  // stops at the end of the address.
  parts.path = std::string(url.substr(authority_end, path_end - authority_end));
  // The first of "?" and "#" decides: a question mark inside a fragment, as in "/a#b?c", is no
  // query.
  parts.has_query = path_end != std::string_view::npos && url[path_end] == '?';
  return parts;
}

} // namespace

int VMUserCenterRowCount(bool audit) { return audit ? 3 : 5; }

std::optional<VMUserCenterPage> VMUserCenterPageForRow(std::int64_t row, bool audit) {
  // The tables are indexed without a further check, so a negative or too large row has to be
  // turned away here.
  if (row < 0 || row >= VMUserCenterRowCount(audit)) return std::nullopt;
  return audit ? kReviewRows[row] : kNormalRows[row];
}

int VMUserCenterRowForType(int type, bool audit) {
  if (!audit) return type >= 0 && type < 5 ? type : 0;
  return type == 2 ? 1 : 0;
}

const char* VMUserCenterPageText(VMUserCenterPage page) {
  switch (page) {
  case VMUserCenterPage::kGuessULike: return "猜你喜欢";
  case VMUserCenterPage::kHistory: return "观看记录";
  case VMUserCenterPage::kCollect: return "我的收藏";
  case VMUserCenterPage::kDownload: return "下载管理";
  case VMUserCenterPage::kSetting: return "基础设置";
  }
  // Reached only by a value cast from outside the enum; the switch has no default, so a compiler
  // can warn when a new page lacks its text.
  return "";
}

const char* VMUserCenterPagePicture(VMUserCenterPage page, bool selected) {
  switch (page) {
  case VMUserCenterPage::kGuessULike: return selected ? "user_center_guessulike_h.png" : "user_center_guessulike.png";
  case VMUserCenterPage::kHistory: return selected ? "user_center_history_h.png" : "user_center_history.png";
  case VMUserCenterPage::kCollect: return selected ? "user_center_collect_h.png" : "user_center_collect.png";
  case VMUserCenterPage::kDownload: return selected ? "user_center_download_h.png" : "user_center_download.png";
  case VMUserCenterPage::kSetting: return selected ? "user_center_setting_h.png" : "user_center_setting.png";
  }
  return "";
}

std::size_t VMUtf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = sequence_length(text, at);
    // A four-byte sequence encodes a code point above U+FFFF, which UTF-16 writes as a surrogate
    // pair.
    units += n == 4 ? 2 : 1;
    at += n;
  }
  return units;
}

std::string VMCutToUtf16(std::string_view text, std::size_t units) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = sequence_length(text, at);
    const std::size_t cost = n == 4 ? 2 : 1;
    // The walk ends at the first character that does not fit, even if a narrower one follows. "a"
    // and an emoji cut to 2 units: 1 used plus 2 makes 3, so only "a" stays.
    if (used + cost > units) break;
    used += cost;
    at += n;
  }
  return std::string(text.substr(0, at));
}

std::string VmpHistoryItemName(const VmpPlayHistory& h) {
  std::string name;
  if (!h.mediaName.empty()) name = h.mediaName;
  if (!h.episodeNum.empty()) {
    // The number is left out when the episode name already shows it and it has under five
    // characters, or when the episode name merely repeats the media name. "12" in "第12集" is
    // dropped, while the eight characters of "20140512" are kept even though "20140512期" contains
    // them.
    const bool suppressed =
        !h.episodeName.empty() &&
        ((h.episodeName.find(h.episodeNum) != std::string::npos && code_points(h.episodeNum) < 5) ||
         h.mediaName == h.episodeName);
    if (!suppressed) name += " " + h.episodeNum;
  }
  if (!h.episodeName.empty() && h.episodeName != h.mediaName) name += " " + h.episodeName;
  return name;
}

std::string VmpHistoryWatchedText(double position, double duration) {
  if (position < 0) return "已观看完";
  long percent = 0;
  // A zero duration or a value that is not finite leaves 0 %; dividing by it could give a NaN or
  // an infinity, whose conversion to long is undefined.
  if (duration > 0 && std::isfinite(position) && std::isfinite(duration)) {
    // A position past the length shows past 100 (130 s of 120 s: 108 %);
    // the bound only keeps a wild ratio inside a long.
    const double raw = std::trunc(position / duration * 100);
    percent = static_cast<long>(std::clamp(raw, 0.0, 1e15));
  }
  return "已观看" + std::to_string(percent) + "%";
}

bool VmpHistoryIsToday(const std::string& startPlayTime, const std::string& today) {
  // The length test comes first because compare would otherwise accept a short time against an
  // equally short `today`.
  return startPlayTime.size() >= 10 && startPlayTime.compare(0, 10, today) == 0;
}

std::string VmpHistoryDateText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Groups go by elapsed seconds, not by calendar date: a record saved at 23:00 and looked at two
// hours later is still in the today group, though VmpHistoryIsToday says no.
VMWatchHistoryGroup VMWatchHistoryGroupOf(const std::string& startPlayTime, std::int64_t nowSeconds) {
  std::tm tm{};
  const char* end = strptime(startPlayTime.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  // strptime returns null on a mismatch and otherwise the first unread character, so trailing text
  // makes the time unreadable too.
  if (!end || *end != '\0') return VMWatchHistoryGroup::kEarlier;
  // Minus one lets mktime find out whether summer time applied; the zero left by the initialiser
  // would claim standard time and put summer records an hour off.
  tm.tm_isdst = -1;
  const std::time_t saved = std::mktime(&tm);
  if (saved == static_cast<std::time_t>(-1)) return VMWatchHistoryGroup::kEarlier;
  const std::int64_t elapsed = nowSeconds - static_cast<std::int64_t>(saved);
  if (elapsed < 86400) return VMWatchHistoryGroup::kToday;
  if (elapsed < 172800) return VMWatchHistoryGroup::kYesterday;
  return VMWatchHistoryGroup::kEarlier;
}

const char* VMWatchHistoryGroupTitle(VMWatchHistoryGroup group) {
  switch (group) {
  case VMWatchHistoryGroup::kToday: return "今天";
  case VMWatchHistoryGroup::kYesterday: return "昨天";
  case VMWatchHistoryGroup::kEarlier: return "更早";
  }
  return "";
}

std::string VMWatchHistoryPlayTime(std::int64_t s) {
  if (s == -1) return "已看完";
  // Negative values other than -1 also end up here.
  if (s < 60) return "观看少于1分钟";
  if (s < 3600) return "观看至" + std::to_string(s / 60) + "分钟";
  // 5000 s is 1 hour with 1400 s left, which gives 23 whole minutes.
  return "观看至" + std::to_string(s / 3600) + "小时" + std::to_string((s % 3600) / 60) + "分钟";
}

std::string VMTrimWhitespace(std::string_view text) {
  // Plain comparisons are used because std::isspace depends on the locale and is undefined for
  // negative char values, which UTF-8 bytes can be.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && space(text[begin]))
    ++begin;
  while (end > begin && space(text[end - 1]))
    --end;
  return std::string(text.substr(begin, end - begin));
}

namespace {

// The whole text matches "^[-a-zA-Z0-9_.]+@([0-9A-Za-z_][0-9A-Za-z-]+.)+
// [A-Za-z]{2,5}$" ("." any one character but a line end). Matched by hand
// in one sweep: a backtracking regex engine takes time exponential in the
// length on this pattern ("a@", forty letters and a "!" froze the page for
// seconds) and overflows its stack on a long text (a pasted page crashed
// the app).
bool isEmailContact(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto alnum = [&](char c) { return letter(c) || (c >= '0' && c <= '9'); };
  const auto local = [&](char c) { return alnum(c) || c == '-' || c == '_' || c == '.'; };
  const auto first = [&](char c) { return alnum(c) || c == '_'; };
  const auto inner = [&](char c) { return alnum(c) || c == '-'; };
  // The part before the sign cannot contain "@" itself, so the first one is the only possible
  // split; a later one can still serve as a label's closing character.
  const auto at = text.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), local)) return false;
  const std::string_view d = text.substr(at + 1);
  const std::size_t n = d.size();
  // runEnd[k]: the first index from k on that is no inner character.
  std::vector<std::size_t> runEnd(n + 2, n);
  for (std::size_t k = n; k-- > 0;)
    runEnd[k] = inner(d[k]) ? runEnd[k + 1] : k;
  // A label starting at i (after the previous label, or at 0) is d[i], one
  // or more inner characters, then any character at a position p in
  // [i + 2, runEnd[i + 1]]; it ends after the whole UTF-8 sequence at p.
  // Open ranges of such p are counted in `open` as the sweep passes them.
  std::vector<char> starts(n + 1, 0);
  // A difference array: +1 where a range of closing positions begins and -1 just behind its end,
  // so a label costs constant work however long its range is.
  std::vector<int> delta(n + 2, 0);
  starts[0] = 1;
  int open = 0;
  for (std::size_t p = 0; p < n; ++p) {
    open += delta[p];
    // Everything in a range before runEnd is ASCII, so p stands at the start of a character and
    // the whole sequence is skipped. The mark lands ahead of p, so starts[p] is final when the
    // next line reads it.
    if (open > 0 && d[p] != '\n' && d[p] != '\r') starts[p + sequence_length(d, p)] = 1;
    if (starts[p] && first(d[p])) {
      const std::size_t lo = p + 2;
      const std::size_t hi = std::min(runEnd[p + 1], n - 1);
      // Fails when no inner character follows the first one. In "x.com" at p = 0, lo is 2 but
      // runEnd[1] is 1, so a one-character label opens no range.
      if (lo <= hi) {
        ++delta[lo];
        --delta[hi + 1];
      }
    }
  }
  // The last label is followed by two to five letters up to the end.
  std::size_t letters = 0;
  for (std::size_t k = n; k > 0 && letter(d[k - 1]) && letters < 5;) {
    --k;
    ++letters;
    // starts[0] is set without any label having been read, so k > 0 is what demands at least one;
    // without it "a@com" would pass.
    if (letters >= 2 && k > 0 && starts[k]) return true;
  }
  return false;
}

// True for an empty text, so callers check the length as well.
bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::string> VMFeedbackContactType(std::string_view contact) {
  if (isEmailContact(contact)) return "email";
  // Must come before the qq test, which accepts 11 digits too: "13812345678" is a mobile number,
  // while "19812345678" falls through to qq.
  if (contact.size() == 11 && allDigits(contact) &&
      (contact.starts_with("13") || contact.starts_with("15") || contact.starts_with("18")))
    return "mobile";
  if (contact.size() >= 5 && contact.size() <= 11 && allDigits(contact)) return "qq";
  return std::nullopt;
}

bool VMLoginIsResultAddress(std::string_view url, std::string_view resultAddress) {
  const auto got = split_url(url);
  const auto want = split_url(resultAddress);
  // The texts must be equal as written, so a default port spelled out on one side only is a
  // mismatch. Only `url` needs a query; the one in `resultAddress` is ignored.
  return got && want && got->origin == want->origin && got->path == want->path && got->has_query;
}
