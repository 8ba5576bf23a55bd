/*
 * Checks the picture catalogue from two sides: against a hand-kept list of names by screen, and
 * against names found by scanning the screens' source text with regular expressions. The scan
 * gathers the quoted names, constants and loop lists that reach a picture lookup, and a test of
 * its own runs it on a small sample. Other tests cover names drawn twice, sizes that layouts
 * depend on, and the sharing of one picture between calls and threads.
 */
#include "app/UI/Pictures/VmpPictureCatalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "vm_test_dirs.h"

namespace pui = platform::ui;

namespace {

// Every picture a screen names, by screen. A screen that asks for a name the
// catalogue cannot draw shows a blank where its picture belongs.
const std::vector<std::pair<const char*, std::vector<const char*>>> kScreenPictures = {
    {"launch and guide",
     {"Default-Landscape", "1024-748", "home_guide1", "home_guide2", "home_guide3",
      "home_guide_enter"}},
    {"tab bar and home", {"tabBar_homePage@2x",  "tabBar_homePage_h@2x",
                          "tabBar_person@2x",    "tabBar_person_h@2x",
                          "tabBar_more@2x",      "tabBar_more_h@2x",
                          "tabBar_more_arrow",   "nav_top_icon",
                          "home_focus_default",  "scroll_focus_default",
                          "home_cover_default",  "home_poster_default",
                          "focusTopicBg",        "home_Indicator",
                          "home_CurIndicator",   "home_icon",
                          "home_imageline",      "home_more",
                          "home_press_more",     "album_budge",
                          "advt_icon_point",     "personalRefreshBk",
                          "personalRefreshIcon", "grayArrow",
                          "update_img"}},
    {"prompts, alerts and empty states",
     {"wifi", "succeed", "NetworkUnavilable", "IsUsing3GWLAN", "promptBg", "vm_alert_bg",
      "ok_btn_press", "cancel_btn_press", "default_noCollect", "default_noComment",
      "default_noDownload", "default_noNetwork", "default_noNetwork_Relate", "default_noPlay",
      "default_noPlay_Relate", "default_retryButton"}},
    {"tiles (placeholders named after their size)",
     {"144-201", "177-248", "227-128", "310-174", "182-103", "140-90", "476-302", "984-204",
      "live_default", "musicDefault", "relate_media", "relate_video", "photo_default"}},
    {"channel pages",
     {"segment_pressed", "media_album_press", "video_press", "media_press", "filte_image",
      "more_normal_image", "more_select_image", "shadow_white", "black_rank@2x", "orange_rank@2x",
      "navigationBackView", "shade_image"}},
    {"search",
     {"search_icon", "search_line", "devide_line", "history_addressBg", "history_goback",
      "search-no-result", "search_media", "search_video", "noSearchResult_image"}},
    {"pop-up history", {"triangle", "history_ring", "history_delete"}},
    {"live", {"live_order_no", "live_order_ed", "live_playing", "arrow_live_selected"}},
    {"music",
     {"musicMiddleImageBorder", "vol", "music_topBg", "music_back", "music_back_down",
      "t1_bottom_bar_bg", "prevBtn", "prevBtn_down", "playBtn", "nextBtn", "nextBtn_down",
      "pauseBtn", "progressBarBg", "progressBarBody", "progressBtnLarge"}},
    {"scanner and title bars",
     {"scanline", "titleBackGround", "navigationBackView_", "navigationBackViewPress_"}},
    {"in-app web page",
     {"advtWebBackImage", "shutdownbtn", "shutdownbtn-press", "standlinebutton"}},
    {"user centre",
     {"user_center_guessulike", "user_center_guessulike_h", "user_center_history",
      "user_center_history_h", "user_center_collect", "user_center_collect_h",
      "user_center_download", "user_center_download_h", "user_center_setting",
      "user_center_setting_h", "user_icon_placeholder", "media_is_new", "delete_img",
      "delete_img_press", "user_center_download_task_start", "user_center_download_task_pause",
      "paused_button_press", "bar_back"}},
    {"login, settings, about and feedback",
     {"user_icon", "pwd_icon", "vel_login", "vel_login_bg_img", "ListImage", "Setting_line",
      "NewArrow", "download_num", "logo", "AboutcheckUpdate", "AboutcheckUpdate_press",
      "FeedBackThanksImage", "Submit_Image", "Submit_Image_Press"}},
    {"media page",
     {"episode_normal",
      "episode_normal_t",
      "episode_normal_l",
      "episode_normal_lt",
      "episode_disable",
      "episode_disable_t",
      "episode_disable_l",
      "episode_disable_lt",
      "episode_highted",
      "download_normal",
      "download_normal_t",
      "download_normal_l",
      "download_normal_lt",
      "download_bg_disable",
      "download_bg_disable_t",
      "download_bg_disable_l",
      "download_bg_disable_lt",
      "download_highted",
      "download_disable",
      "bit_select",
      "bar_download",
      "bar_download_select",
      "bar_fav",
      "bar_fav_select",
      "mediapage_bar_back",
      "mediapage_bar_back_press",
      "photo_line",
      "cancel_btn_img",
      "cancel_btn_press_img",
      "submmitbg",
      "publish_btn_enable_img",
      "publish_btn_disable_img",
      "media_score_submit",
      "media_score_star",
      "media_score_star_gray"}},
    {"episode and download panels",
     {"episode_select", "episode_movie", "episode_movie_select", "player_prevue",
      "player_episode_cell_normal", "player_episode_cell_selected", "player_download_selected",
      "player_already_download", "player_download_bitrate_backgroud",
      "player_download_bitrate_direction"}},
    {"player",
     {"player_touch_right",
      "pui_backbtn_b",
      "pui_playbtn_b",
      "pui_playbtn_b_press",
      "pui_pausebtn_b",
      "pui_pausebtn_b_press",
      "pui_playbtn_s",
      "pui_playbtn_s_press",
      "pui_pausebtn_s",
      "pui_pausebtn_s_press",
      "pui_nextbtn",
      "pui_nextbtn_press",
      "pui_zoominbtn",
      "pui_zoominbtn_press",
      "pui_zoomoutbtn",
      "pui_zoomoutbtn_press",
      "pui_settingbtn",
      "pui_settingbtn_press",
      "pui_collectionbtn",
      "pui_collectionbtn_press",
      "pui_downloadbtn",
      "pui_downloadbtn_press",
      "pui_bitratebtn",
      "pui_bitratebtn_press",
      "pui_airplaybtn",
      "pui_airplaybtn_disable",
      "pui_sliderblock",
      "pui_sliderblock_press",
      "pui_sliderblock_sound",
      "pui_unlockscreenbtn",
      "pui_setting_lighticon",
      "pui_setting_soundbtn",
      "pui_setting_nosoundbtn",
      "pui_animation_light",
      "pui_animation_mask",
      "pui_guidepic",
      "pui_message_logo",
      "pui_message_retrybtn",
      "pui_message_retrybtn_press"}},
    {"ads in the player",
     {"pui_advt_sound", "pui_advt_nosound", "pui_advt_detailbtn", "pui_pauseadvt_closebtn",
      "pui_innerweb_close"}},
};

// Looks at alpha only and stops at the first pixel that is not fully clear, so a black or very
// faint picture still counts as drawn.
bool drawsSomething(const pui::Image& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y).a != 0) return true;
  return false;
}

} // namespace

TEST(PictureCatalogue, EveryPictureAScreenNamesIsDrawn) {
  for (const auto& [screen, names] : kScreenPictures) {
    // Copies the literal into a std::string so that ".png" can be appended below.
    for (const std::string name : names) {
      SCOPED_TRACE(std::string(screen) + ": " + name);
      const auto picture = VmpPictureCatalogue::named(name);
      // A null picture ends the whole test, because the checks below dereference it; the trace
      // above puts the screen and the name into the message. The softer checks let the loop go on
      // to the next name.
      ASSERT_NE(picture, nullptr) << "not drawn";
      EXPECT_GT(picture->width(), 0);
      EXPECT_GT(picture->height(), 0);
      EXPECT_TRUE(drawsSomething(*picture)) << "drawn fully clear";
      // Compares pointers, not pixels: both spellings must lead to the same stored picture, so a
      // second drawing of equal content would fail.
      EXPECT_EQ(VmpPictureCatalogue::named(name + ".png"), picture)
          << "the file name finds the same picture";
    }
  }
}

TEST(PictureCatalogue, EachNameIsDrawnInOnePlace) {
  // Comparing with an empty list, not just testing for emptiness, makes a failure print the names
  // concerned.
  EXPECT_EQ(VmpPictureCatalogue::drawnTwice(), std::vector<std::string>{});
  const auto names = VmpPictureCatalogue::names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const auto& name : names)
    EXPECT_TRUE(VmpPictureCatalogue::contains(name)) << name;
}

// Sizes the screens rely on: a frame that is sized to its picture, or a
// picture stretched between caps that must be wider than both caps.
TEST(PictureCatalogue, SizesTheScreensPlaceThemAt) {
  struct Case {
    const char* name;
    int width, height;
  };
  // Where a name is itself a size, such as "310-174", the picture must measure exactly that.
  const Case cases[] = {{"144-201", 144, 201},
                        {"177-248", 177, 248},
                        {"310-174", 310, 174},
                        {"182-103", 182, 103},
                        {"140-90", 140, 90},
                        {"476-302", 476, 302},
                        {"984-204", 984, 204},
                        {"1024-748", 1024, 748},
                        {"user_center_history", 35, 35},
                        {"user_center_setting_h", 35, 35},
                        {"search-no-result", 178, 166},
                        {"prevBtn_down", 44, 44},
                        {"nextBtn_down", 44, 44},
                        {"titleBackGround", 772, 47}};
  for (const auto& c : cases) {
    const auto picture = VmpPictureCatalogue::named(c.name);
    ASSERT_NE(picture, nullptr) << c.name;
    EXPECT_EQ(picture->width(), c.width) << c.name;
    EXPECT_EQ(picture->height(), c.height) << c.name;
  }
  // The publish button's pictures are stretched between 4-point caps and the
  // button takes the picture's size: both states share one size.
  const auto enabled = VmpPictureCatalogue::named("publish_btn_enable_img");
  const auto disabled = VmpPictureCatalogue::named("publish_btn_disable_img");
  ASSERT_NE(enabled, nullptr);
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ(disabled->width(), enabled->width());
  EXPECT_EQ(disabled->height(), enabled->height());
  // Two 4-point caps take 4 + 4 = 8, so a side must exceed 8 to leave something between them to
  // stretch.
  EXPECT_GT(disabled->width(), 8);
  EXPECT_GT(disabled->height(), 8);
}

TEST(PictureCatalogue, DrawnOnceAndSharedAcrossThreads) {
  // An unknown name gives null from both lookups, with no exception and no substitute picture.
  EXPECT_EQ(VmpPictureCatalogue::named("no_such_picture"), nullptr);
  EXPECT_EQ(VmpPictureCatalogue::drawnAt("no_such_picture", 10, 10), nullptr);
  const auto row = VmpPictureCatalogue::drawnAt("ListImage", 300, 40);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->width(), 300);
  // The same name and size must return the same object, which shows that sized drawings are kept
  // as well as those at their own size.
  EXPECT_EQ(VmpPictureCatalogue::drawnAt("ListImage", 300, 40), row);
  // Screens on other threads ask at the same time: each gets the one picture.
  std::vector<std::shared_ptr<const pui::Image>> got(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back(
        [&got, i] { got[i] = VmpPictureCatalogue::named("user_center_collect_h"); });
  for (auto& t : threads)
    t.join();
  for (const auto& g : got)
    EXPECT_EQ(g, got[0]);
  // Four nulls would also equal one another, so the comparison above needs this check beside it.
  EXPECT_NE(got[0], nullptr);
}

namespace {

// Start of a lookup call up to its opening bracket, to which the patterns below append the
// argument they expect. It is searched for anywhere in the text, so "Catalogue::named" also
// matches the longer VmpPictureCatalogue::named. The raw strings use the delimiter re because some
// patterns contain a bracket followed by a quote, which would end a plain raw string.
const char* const kLookup = R"re((?:VmpImageNamed|Pictures::named|Pictures::drawnAt|Catalogue::named|Catalogue::drawnAt)\(\s*)re";

// The string literals of a braced list: the first of each inner braced group
// (a tuple's name) when it has groups, else every one.
std::vector<std::string> namesInList(const std::string& list) {
  static const std::regex literal(R"re("([^"\\]*)")re");
  std::vector<std::string> out;
  // Drops the outer braces, which the calling patterns include in their capture, so that a brace
  // found next can only belong to an inner group.
  const std::string inner = list.substr(1, list.size() - 2);
  if (inner.find('{') == std::string::npos) {
    // A flat list: {"p1.png", "p2.png", "p3"} yields all three strings.
    for (std::sregex_iterator it(inner.begin(), inner.end(), literal), end; it != end; ++it)
      out.push_back((*it)[1].str());
    return out;
  }
  // Takes a string only directly after an opening brace, so {"lefttop", 0.0, 0.0} yields "lefttop"
  // and a later string in the same group is passed over.
  static const std::regex group(R"re(\{\s*"([^"\\]*)")re");
  for (std::sregex_iterator it(inner.begin(), inner.end(), group), end; it != end; ++it)
    out.push_back((*it)[1].str());
  return out;
}

// What one source file asks the picture lookups for: quoted names handed to
// them, names reaching them through a constant (kName = "x", or a constant
// list indexed), names of a braced list a loop walks into them, and every
// quoted file name ending ".png".
// Constants are looked for in `s`, then in `elsewhere` (the other files).
std::set<std::string> picturesAskedIn(const std::string& s, const std::string& elsewhere = "") {
  std::set<std::string> asked;
  const std::regex quoted(std::string(kLookup) + R"re("([^"]+)")re");
  // Finds a file name anywhere in the text, in a lookup or not, and captures it without its
  // ending. A quoted "x.png" handed to a lookup is therefore collected twice, as "x.png" by the
  // first pattern and as "x" by this one; the catalogue accepts both forms.
  const std::regex file(R"re("([A-Za-z0-9_@-]+)\.png")re");
  for (const auto* re : {&quoted, &file})
    for (std::sregex_iterator it(s.begin(), s.end(), *re), end; it != end; ++it) asked.insert((*it)[1].str());
  // A constant handed over: kName, std::string(kName) + ".png", kNames[i].
  const std::regex byName(std::string(kLookup) + R"re((?:std::string\()?(k[A-Z][A-Za-z0-9_]*))re");
  for (std::sregex_iterator it(s.begin(), s.end(), byName), end; it != end; ++it) {
    // The constant must start with k and a capital letter. Its value is not visible at the call,
    // so the definition is searched for in two shapes: a single string, then an array.
    const std::string constant = (*it)[1].str();
    const std::regex one(constant + R"re(\s*=\s*"([^"]+)")re");
    // The capture runs to the last closing brace before the semicolon, which keeps nested groups
    // whole. For kPages[3] = {"p1.png", "p2.png", "p3"}; it holds the list with its outer braces.
    const std::regex many(constant + R"re(\s*\[[^\]]*\]\s*=\s*(\{[^;]*\}))re");
    std::smatch m;
    // The file's own definition is tried first, since another file may use the same constant name
    // for a different value.
    if (std::regex_search(s, m, one) || std::regex_search(elsewhere, m, one)) {
      asked.insert(m[1].str());
    } else if (std::regex_search(s, m, many) || std::regex_search(elsewhere, m, many)) {
      for (const auto& n : namesInList(m[1].str())) asked.insert(n);
    } else {
      // Not a name that can be drawn, so the test over the real code fails with the constant in
      // its message instead of quietly skipping it.
      asked.insert("<no value found for " + constant + ">");
    }
  }
  // A loop over a braced list whose (first) variable goes to a lookup.
  const std::regex loop(R"re(for\s*\(\s*const\s+(?:auto|char\s*\*|std::string)\s*&?\s*(?:\[\s*([A-Za-z_]\w*)[^\]]*\]|([A-Za-z_]\w*))\s*:\s*(\{[^;]*\})\s*\))re");
  for (std::sregex_iterator it(s.begin(), s.end(), loop), end; it != end; ++it) {
    // Group 1 is the first name of a structured binding, group 2 a plain loop variable; only one
    // of them matches. For [name, x, y] the variable is "name", in line with taking the first
    // string of each group. Group 3 is the list.
    const std::string var = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    // The variable must be the lookup's entire argument. The whole file is searched, not just the
    // loop's body, so a call elsewhere with the same variable name also brings the list in.
    const std::regex used(std::string(kLookup) + var + R"re(\s*\))re");
    if (!std::regex_search(s, used)) continue;
    for (const auto& n : namesInList((*it)[3].str())) asked.insert(n);
  }
  return asked;
}

} // namespace

// The finder itself: a name reached through a constant or a walked list is
// found as well as a quoted one.
TEST(PictureCatalogue, TheCodeScanFindsNamesThroughConstantsAndLists) {
  // Sample text that is only scanned, never compiled. It has one case for each route to a lookup,
  // and a last loop whose variable goes to set_identifier instead, so its string must stay out of
  // the result.
  const std::string code = R"cc(
    constexpr const char* kStar = "star_on";
    static const char* kPages[3] = {"p1.png", "p2.png", "p3"};
    a = VmpImageNamed("plain");
    b = VmpImageNamed(kStar);
    c = VmpImageNamed(kPages[i]);
    for (const auto& [name, x, y] : {std::tuple{"lefttop", 0.0, 0.0}, std::tuple{"righttop", 1.0, 0.0}}) {
      auto mark = make(VmpImageNamed(name));
    }
    for (const char* id : {"notAPicture"}) view->set_identifier(id);
  )cc";
  const auto asked = picturesAskedIn(code);
  // "p1" and "p2" come from the pattern for file names, while "p1.png" and "p2.png" come from the
  // kPages list; "p3" has no ending and so appears once.
  EXPECT_EQ(asked, (std::set<std::string>{"lefttop", "p1", "p1.png", "p2", "p2.png", "p3", "plain", "righttop",
                                          "star_on"}));
}

// The names the code hands to the picture lookups (see picturesAskedIn): each
// must be drawn.
TEST(PictureCatalogue, EveryNameTheCodeAsksForIsDrawn) {
  const std::filesystem::path root = std::filesystem::path(VM_SOURCE_DIR) / "src" / "app" / "UI";
  // Two passes: the texts are all read before the first is scanned, because a constant may be
  // defined in a file that the directory walk reaches later.
  std::vector<std::pair<std::string, std::string>> sources; // file name, text
  std::string everything;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto path = entry.path();
    const auto name = path.filename().string();
    // Test files are left out because they may name pictures that must not exist, as this one does
    // with "no_such_picture".
    if (!entry.is_regular_file() || name.find("_test.") != std::string::npos) continue;
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    sources.emplace_back(name, text.str());
    everything += text.str();
  }
  // Guards against an empty success: with few or no files read, the loop at the end would have
  // nothing to check and would pass.
  ASSERT_GT(sources.size(), 100u) << "the screens' code was not found under " << root;
  std::set<std::string> asked;
  // The file name goes in front so that a failure tells where the picture is asked for; the set
  // drops repeats within a file.
  for (const auto& [name, text] : sources)
    for (const auto& picture : picturesAskedIn(text, everything)) asked.insert(name + ": " + picture);
  // The same guard for the patterns: if the lookups were renamed and the scan no longer matched
  // them, too few names would remain and the test would stop here.
  ASSERT_GT(asked.size(), 50u);
  for (const auto& entry : asked) {
    // Cuts off the file name and the two characters of ": ", leaving the picture's name.
    const auto picture = entry.substr(entry.find(": ") + 2);
    EXPECT_TRUE(VmpPictureCatalogue::contains(picture)) << entry;
  }
}
