#include "app/UI/PersonCenter/VMUserCenterText.h"

#include "app/UI/Player/VmpPlayHistory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <regex>

namespace {

constexpr VMUserCenterPage kNormalRows[] = {VMUserCenterPage::kGuessULike, VMUserCenterPage::kHistory,
                                            VMUserCenterPage::kCollect, VMUserCenterPage::kDownload,
                                            VMUserCenterPage::kSetting};
constexpr VMUserCenterPage kReviewRows[] = {VMUserCenterPage::kHistory, VMUserCenterPage::kCollect,
                                            VMUserCenterPage::kSetting};

// Length of the UTF-8 sequence starting with `lead`, 1 for a stray byte.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    n = 2;
  }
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

struct UrlParts {
  std::string origin; // scheme://authority, lower case
  std::string path;
  bool has_query = false;
};

std::optional<UrlParts> split_url(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  const std::size_t authority_end = url.find_first_of("/?#", scheme_end + 3);
  UrlParts parts;
  parts.origin = std::string(url.substr(0, authority_end));
  std::transform(parts.origin.begin(), parts.origin.end(), parts.origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (authority_end == std::string_view::npos) return parts;
  const std::size_t path_end = url.find_first_of("?#", authority_end);
  parts.path = std::string(url.substr(authority_end, path_end - authority_end));
  parts.has_query = path_end != std::string_view::npos && url[path_end] == '?';
  return parts;
}

} // namespace

int VMUserCenterRowCount(bool audit) { return audit ? 3 : 5; }

std::optional<VMUserCenterPage> VMUserCenterPageForRow(std::int64_t row, bool audit) {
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
  if (duration > 0 && std::isfinite(position) && std::isfinite(duration)) {
    const double raw = std::trunc(position / duration * 100);
    percent = static_cast<long>(std::clamp(raw, 0.0, 100.0));
  }
  return "已观看" + std::to_string(percent) + "%";
}

bool VmpHistoryIsToday(const std::string& startPlayTime, const std::string& today) {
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

VMWatchHistoryGroup VMWatchHistoryGroupOf(const std::string& startPlayTime, std::int64_t nowSeconds) {
  std::tm tm{};
  const char* end = strptime(startPlayTime.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  if (!end || *end != '\0') return VMWatchHistoryGroup::kEarlier;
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
  if (s < 60) return "观看少于1分钟";
  if (s < 3600) return "观看至" + std::to_string(s / 60) + "分钟";
  return "观看至" + std::to_string(s / 3600) + "小时" + std::to_string((s % 3600) / 60) + "分钟";
}

std::string VMTrimWhitespace(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && space(text[begin]))
    ++begin;
  while (end > begin && space(text[end - 1]))
    --end;
  return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> VMFeedbackContactType(std::string_view contact) {
  if (contact.size() > kMaxContactLength) return std::nullopt;
  static const std::regex email("^[-a-zA-Z0-9_.]+@([0-9A-Za-z_][0-9A-Za-z-]+.)+[A-Za-z]{2,5}$");
  static const std::regex mobile("^(13|15|18)[0-9]{9}$");
  static const std::regex qq("^[0-9]{5,11}$");
  const std::string text(contact);
  if (std::regex_match(text, email)) return "email";
  if (std::regex_match(text, mobile)) return "mobile";
  if (std::regex_match(text, qq)) return "qq";
  return std::nullopt;
}

bool VMLoginIsResultAddress(std::string_view url, std::string_view resultAddress) {
  const auto got = split_url(url);
  const auto want = split_url(resultAddress);
  return got && want && got->origin == want->origin && got->path == want->path && got->has_query;
}
