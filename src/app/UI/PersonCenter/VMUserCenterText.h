#pragma once
// The user centre's rules as plain functions: which page a menu row shows
// in normal and review mode, text cut to a number of UTF-16 units, the
// watch history's names, badges and groups, the feedback contact's kind and
// the web login's result address. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VmpPlayHistory;

// --- menu rows
enum class VMUserCenterPage { kGuessULike, kHistory, kCollect, kDownload, kSetting };

// 5 rows, or 3 in review mode (no guess-you-like, no downloads).
int VMUserCenterRowCount(bool audit);
// The page of a row of the current mode; nullopt outside the mode's rows.
std::optional<VMUserCenterPage> VMUserCenterPageForRow(std::int64_t row, bool audit);
// The row a page type (0 guess-you-like .. 4 settings) opens on: the type in
// normal mode (row 0 for a type outside 0..4); in review mode history and
// favourites keep their page, every other type opens history.
int VMUserCenterRowForType(int type, bool audit);
const char* VMUserCenterPageText(VMUserCenterPage page);
const char* VMUserCenterPagePicture(VMUserCenterPage page, bool selected);

// --- text lengths as the platform counts them (UTF-16 code units)
std::size_t VMUtf16Length(std::string_view text);
// The longest prefix of at most `units` UTF-16 units that ends on a code
// point boundary: a character needing two units is never split. Invalid
// UTF-8 bytes count one unit each and are kept as they are.
std::string VMCutToUtf16(std::string_view text, std::size_t units);

// --- watch history
// "<media> <number> <episode>" by the page's rules.
std::string VmpHistoryItemName(const VmpPlayHistory& history);
// "已观看完" for a negative position, else "已观看N%" with N the whole percent
// of the duration, clamped to 0..100 (0 without a duration).
std::string VmpHistoryWatchedText(double position, double duration);
// Today's records: the first 10 characters of the save time equal `today`
// ("yyyy-MM-dd"); a shorter time is never today.
bool VmpHistoryIsToday(const std::string& startPlayTime, const std::string& today);
// "yyyy-MM-dd" of `seconds` since 1970 in the device's zone.
std::string VmpHistoryDateText(std::int64_t seconds);

enum class VMWatchHistoryGroup { kToday, kYesterday, kEarlier };
// By the time since the save ("yyyy-MM-dd HH:mm:ss", local): under a day
// (or in the future) today, under two days yesterday, else (also an
// unreadable time) earlier.
VMWatchHistoryGroup VMWatchHistoryGroupOf(const std::string& startPlayTime, std::int64_t nowSeconds);
const char* VMWatchHistoryGroupTitle(VMWatchHistoryGroup group);
// The pop-up's played-time text for whole seconds.
std::string VMWatchHistoryPlayTime(std::int64_t seconds);

// --- feedback
// Whitespace and line ends removed from both ends.
std::string VMTrimWhitespace(std::string_view text);
// "email", "mobile" or "qq" by the first pattern the whole contact matches;
// nullopt for none. Any length, in time linear in it.
std::optional<std::string> VMFeedbackContactType(std::string_view contact);

// --- web login
// True when `url` is the login result address: its scheme, host (with
// port) and path equal those of `resultAddress` ("http://host/v5/user/
// information?"), compared without regard to case for scheme and host, and
// it has a query. A page that merely mentions the address is no result:
// another site's address naming it in its own query would otherwise have
// its values saved as the user's login.
bool VMLoginIsResultAddress(std::string_view url, std::string_view resultAddress);
