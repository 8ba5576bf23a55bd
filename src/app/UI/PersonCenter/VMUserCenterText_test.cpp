/*
 * Checks the user centre's text and decision functions against tables of inputs and expected
 * results. The cases sit mostly on boundaries, such as the last valid row, a character that needs
 * two units, exactly one day elapsed or a contact one digit too short. Each test builds its own
 * data and needs no window or stored history. Loops stream the input into the failure message
 * where the values alone would not tell which case broke.
 */
#include "app/UI/PersonCenter/VMUserCenterText.h"

#include "app/UI/Player/VmpPlayHistory.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Covers both ends of the row range and one type, 9, that is no page type and must open row 0 in
// both modes.
TEST(VMUserCenterRows, NormalAndReviewModeRowsAndStartRows) {
  EXPECT_EQ(VMUserCenterRowCount(false), 5);
  EXPECT_EQ(VMUserCenterRowCount(true), 3);
  EXPECT_EQ(VMUserCenterPageForRow(3, false), VMUserCenterPage::kDownload);
  EXPECT_EQ(VMUserCenterPageForRow(0, true), VMUserCenterPage::kHistory);
  EXPECT_EQ(VMUserCenterPageForRow(2, true), VMUserCenterPage::kSetting);
  EXPECT_EQ(VMUserCenterPageForRow(3, true), std::nullopt);
  EXPECT_EQ(VMUserCenterPageForRow(-1, false), std::nullopt);
  // type -> row, normal then review
  const int table[][3] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {3, 3, 0}, {4, 4, 0}, {9, 0, 0}};
  for (const auto& c : table) {
    EXPECT_EQ(VMUserCenterRowForType(c[0], false), c[1]) << c[0];
    EXPECT_EQ(VMUserCenterRowForType(c[0], true), c[2]) << c[0];
  }
}

TEST(VMUserCenterText, Utf16CutsNeverSplitACharacter) {
  const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
  EXPECT_EQ(VMUtf16Length("ab"), 2u);
  EXPECT_EQ(VMUtf16Length("中文"), 2u);
  EXPECT_EQ(VMUtf16Length(emoji), 2u);
  // The result must equal `cut` and also stay within `units` when measured by VMUtf16Length, so
  // the counting and the cutting function are checked against each other.
  struct Case {
    std::string text;
    std::size_t units;
    std::string cut;
  } cases[] = {
      {"abc", 2, "ab"},
      {"中文字", 2, "中文"},
      {"a" + emoji, 2, "a"},          // the pair would be split: it goes whole
      {"a" + emoji, 3, "a" + emoji},
      {std::string(300, 'x') + "y", 300, std::string(300, 'x')},
      {"a\xFF" "b", 2, "a\xFF"},      // a stray byte counts one unit
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    const std::string cut = VMCutToUtf16(c.text, c.units);
    EXPECT_EQ(cut, c.cut) << c.text;
    EXPECT_LE(VMUtf16Length(cut), c.units);
  }
}

// The two number cases differ in length: "12" disappears into the episode name, while the
// date-like number is repeated because it has five characters or more.
TEST(VmpHistoryTexts, NamesFollowTheEpisodeRules) {
  struct Case {
    const char* media;
    const char* num;
    const char* episode;
    const char* name;
  } cases[] = {
      {"A", "12", "B", "A 12 B"},
      {"A", "12", "第12集", "A 第12集"},        // a short number inside the episode name
      {"A", "20140512", "20140512期", "A 20140512 20140512期"},
      {"A", "3", "A", "A"},                     // episode name = media name
      {"A", "", "", "A"},
      {"A", "5", "", "A 5"},
  };
  for (const auto& c : cases) {
    VmpPlayHistory h;
    h.mediaName = c.media;
    h.episodeNum = c.num;
    h.episodeName = c.episode;
    EXPECT_EQ(VmpHistoryItemName(h), c.name);
  }
}

// 119.9 of 120 is 99.9 % and must show 99, so a film that is nearly over is not rounded up to
// complete. Zero durations must give 0 % instead of a division result.
TEST(VmpHistoryTexts, WatchedBadgeIsTheWholePercentAndSafeWithoutDuration) {
  struct Case {
    double position, duration;
    const char* text;
  } cases[] = {
      {-1, 120, "已观看完"}, {30, 120, "已观看25%"}, {119.9, 120, "已观看99%"}, {0, 0, "已观看0%"},
      {50, 0, "已观看0%"},   {130, 120, "已观看108%"}, {0, 120, "已观看0%"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VmpHistoryWatchedText(c.position, c.duration), c.text) << c.position << "/" << c.duration;
}

TEST(VmpHistoryTexts, TodayByDateAndPopupGroupsByElapsedTime) {
  EXPECT_TRUE(VmpHistoryIsToday("2026-12-12 00:01:00", "2026-12-12"));
  EXPECT_FALSE(VmpHistoryIsToday("2026-12-11 23:59:00", "2026-12-12"));
  EXPECT_FALSE(VmpHistoryIsToday("2026-12", "2026-12-12"));

  // Made with mktime in the same local zone the function uses, so the expected groups do not
  // depend on where the test runs.
  std::tm tm{};
  strptime("2026-12-12 10:00:00", "%Y-%m-%d %H:%M:%S", &tm);
  tm.tm_isdst = -1;
  const std::int64_t now = std::mktime(&tm);
  // One minute short of a day, 86340 s; the next line is exactly 86400 s and already belongs to
  // yesterday.
  EXPECT_EQ(VMWatchHistoryGroupOf("2026-12-11 10:01:00", now), VMWatchHistoryGroup::kToday);
  EXPECT_EQ(VMWatchHistoryGroupOf("2026-12-11 10:00:00", now), VMWatchHistoryGroup::kYesterday);
  // Exactly 172800 s, the first second that no longer counts as yesterday.
  EXPECT_EQ(VMWatchHistoryGroupOf("2026-12-10 10:00:00", now), VMWatchHistoryGroup::kEarlier);
  // A save time in the future gives a negative elapsed time, which is under a day.
  EXPECT_EQ(VMWatchHistoryGroupOf("2026-12-13 10:00:00", now), VMWatchHistoryGroup::kToday);
  EXPECT_EQ(VMWatchHistoryGroupOf("garbage", now), VMWatchHistoryGroup::kEarlier);
  EXPECT_EQ(VmpHistoryDateText(now), "2026-12-12");
}

// Only -1 means finished; -5 is treated like a start of under a minute. 3599 and 3600 lie on
// either side of the change from minutes to hours.
TEST(VmpHistoryTexts, PopupPlayTimes) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-1, "已看完"},         {30, "观看少于1分钟"},      {0, "观看少于1分钟"},         {-5, "观看少于1分钟"},
      {60, "观看至1分钟"},    {3599, "观看至59分钟"},     {3600, "观看至1小时0分钟"},   {5000, "观看至1小时23分钟"},
  };
  for (const auto& [s, text] : cases)
    EXPECT_EQ(VMWatchHistoryPlayTime(s), text) << s;
}

// The two 11-digit numbers show the order of the tests: the prefix 13 makes a mobile number, 19
// leaves it to qq. Four and twelve digits lie just outside the qq range.
TEST(VMFeedbackContact, KindsByTheFirstMatchingPattern) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"13812345678", "mobile"}, {"19812345678", "qq"},   {"12345", "qq"},
      {"1234", std::nullopt},    {"123456789012", std::nullopt},
      {"a.b_c@example.com", "email"}, {"no-at-sign.com", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [contact, kind] : cases)
    EXPECT_EQ(VMFeedbackContactType(contact), kind) << contact;
  // The character closing a label need not be a dot: "bbbcom" can be read as the label "bbb"
  // followed by "com".
  for (const char* mail : {"a@b-c.com", "a@_b.com", "a@bb.cc.dd", "a@bbbcom"})
    EXPECT_EQ(VMFeedbackContactType(mail), std::optional<std::string>("email")) << mail;
  // In turn: a last part of one letter, a label of one character, nothing before the sign, and a
  // space in the local part.
  for (const char* other : {"a@bbb.c", "a@x.com", "@bb.com", "a b@bb.com"})
    EXPECT_EQ(VMFeedbackContactType(other), std::nullopt) << other;
  // Texts a backtracking matcher takes minutes on or crashes with are
  // answered at once, at any length.
  EXPECT_EQ(VMFeedbackContactType("a@" + std::string(60, 'a') + "!"), std::nullopt);
  // The long local part is valid; the contact fails on the one-character label "x" and is too long
  // to be a number.
  EXPECT_EQ(VMFeedbackContactType(std::string(100000, 'a') + "@x.com"), std::nullopt);
  // Here the length lies in a single label, whose range of possible closing characters covers
  // nearly the whole domain.
  EXPECT_EQ(VMFeedbackContactType("a@" + std::string(100000, 'b') + ".com"),
            std::optional<std::string>("email"));
  EXPECT_EQ(VMTrimWhitespace(" \n*#73#\r\n "), "*#73#");
}

// Each refused address differs from the result address in one respect: the site, a longer path,
// the lacking query, the port, or not being an address at all.
TEST(VMLoginResult, MatchesSchemeHostAndPathNotAMention) {
  const std::string result = "http://puser.example:8080/v5/user/information?";
  EXPECT_TRUE(VMLoginIsResultAddress("http://puser.example:8080/v5/user/information?token=t&uname=x", result));
  EXPECT_TRUE(VMLoginIsResultAddress("HTTP://PUSER.example:8080/v5/user/information?token=t", result));
  // The expected address stands in the query here, so the origin compared is that of the outer
  // site.
  EXPECT_FALSE(VMLoginIsResultAddress(
      "http://evil.example/x?next=http://puser.example:8080/v5/user/information?token=t", result));
  EXPECT_FALSE(VMLoginIsResultAddress("http://puser.example:8080/v5/user/information/more?token=t", result));
  EXPECT_FALSE(VMLoginIsResultAddress("http://puser.example:8080/v5/user/information", result));
  EXPECT_FALSE(VMLoginIsResultAddress("http://puser.example:9090/v5/user/information?token=t", result));
  EXPECT_FALSE(VMLoginIsResultAddress("not a url", result));
}

} // namespace
