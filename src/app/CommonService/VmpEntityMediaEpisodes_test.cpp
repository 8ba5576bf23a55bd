/*
 * Checks the episode reply with its lookups and share links, the number kept beside each episode's
 * text, and the loading of related replies: the profile, the update states and the older formats.
 * Several tests start from one shared JSON text, and each loads its own entity from it, so changes
 * made in one test do not reach another.
 */
#include "app/CommonService/VmpEntityMediaEpisodes.h"

#include "app/CommonService/VMEntityMediaCommons.h"
#include "app/CommonService/VMEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpMediaUpdateInfoEntity.h"

#include <gtest/gtest.h>

namespace {

// Episodes 702 and 703 share the number 2, once as a JSON number and once as a text, so that a
// lookup has to choose. The last episode's number is a date.
constexpr const char* kEpisodes = R"({"media": "7", "share": "http://s.invalid/m/7/", "cid": 2, "template": "tv",
    "definition": [{"code": "hd", "name": "HD"}],
    "episodes": [{"id": "701", "num": "1", "name": "Arrival"}, {"id": "702", "num": 2, "name": "Storm"},
                 {"id": "703", "num": "2", "name": "Storm again"}, {"id": "704", "num": "20140710", "name": "Live"}],
    "prevues": [{"id": "v1", "name": "Trailer", "num": "1", "release": "2014"}]})";

TEST(VmpEntityMediaEpisodesTest, LookupsByNumberIdAndIndex) {
  auto e = vmLoad<VmpEntityMediaEpisodes>(kEpisodes);
  EXPECT_EQ(e->channelId, "2");
  EXPECT_EQ(e->mediaTemplate, "tv");
  ASSERT_EQ(e->episodes->size(), 4u);
  EXPECT_EQ((*e->prevues)[0]->releaseData, "2014"); // through the video base's renames
  EXPECT_EQ((*e->prevues)[0]->num, "1");

  // "2" gives index 1, not 2, because the first match wins. The unknown "9", nil and the empty
  // text give 0, just as a real match on "1" does, so a caller cannot tell them apart by the
  // result.
  struct NumCase {
    std::optional<std::string> num;
    int64_t index;
  } nums[] = {{"1", 0}, {"2", 1}, {"20140710", 3}, {"9", 0}, {std::nullopt, 0}, {"", 0}};
  for (const auto& c : nums) EXPECT_EQ(e->getEpisodeIndexWithEpisodeNum(c.num), c.index) << c.num.value_or("nil");

  EXPECT_EQ(e->getEpisodeEntityWithEpisodeId("703"), (*e->episodes)[2]);
  EXPECT_FALSE(e->getEpisodeEntityWithEpisodeId("999"));
  EXPECT_FALSE(e->getEpisodeEntityWithEpisodeId(std::nullopt));
  // Index 3 is the last of the four episodes; 4 and -1 lie just outside on either side.
  EXPECT_EQ(e->getEpisodeWithEpisodeIndex(3), (*e->episodes)[3]);
  EXPECT_FALSE(e->getEpisodeWithEpisodeIndex(4));
  EXPECT_FALSE(e->getEpisodeWithEpisodeIndex(-1));
  EXPECT_EQ(e->getFirstEpisodeEntity(), (*e->episodes)[0]);

  // An empty array loads as a list without entries, so the lookups run on a list that exists; the
  // object in the last check of this test leaves the list nil instead.
  auto none = vmLoad<VmpEntityMediaEpisodes>(R"({"episodes": []})");
  ASSERT_TRUE(none->episodes);
  EXPECT_TRUE(none->episodes->empty());
  EXPECT_FALSE(none->getFirstEpisodeEntity());
  EXPECT_EQ(none->getEpisodeIndexWithEpisodeNum("1"), 0);
  EXPECT_FALSE(vmLoad<VmpEntityMediaEpisodes>(R"({"episodes": {"id": "1"}})")->episodes);
}

// The argument is a position in the list, not an episode number: position 1 is the second episode,
// whose number 2 ends the link.
TEST(VmpEntityMediaEpisodesTest, ShareUrlJoinsThePrefixAndTheEpisodeNumber) {
  auto e = vmLoad<VmpEntityMediaEpisodes>(kEpisodes);
  struct Case {
    int64_t index;
    const char* url;
  } cases[] = {{0, "http://s.invalid/m/7/1"}, {1, "http://s.invalid/m/7/2"}, {4, ""}, {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(e->shareUrlWithIndex(c.index), c.url) << c.index;
  (*e->episodes)[0]->setNum(std::nullopt);
  // Position 0 gave a link in the loop above, so the empty result here comes from the number just
  // removed.
  EXPECT_EQ(e->shareUrlWithIndex(0), ""); // no number, no address (never "<prefix>" alone)
  e->share = "";
  EXPECT_EQ(e->shareUrlWithIndex(0), "");
  e->share.reset();
  EXPECT_EQ(e->shareUrlWithIndex(0), "");
}

// setNum() keeps the text and its integer in step, and loading from JSON has the same effect: the
// fixture's fourth episode gets 20140710.
TEST(VmpEntityMediaEpisodesTest, EpisodeNumberSetsItsIntegerAndTellsDates) {
  auto e = vmLoad<VmpEntityMediaEpisodes>(kEpisodes);
  EXPECT_EQ((*e->episodes)[1]->num, "2"); // a JSON number as its text
  EXPECT_EQ((*e->episodes)[1]->episodeNum, 2);
  EXPECT_EQ((*e->episodes)[3]->episodeNum, 20140710);

  VmpMediaEpisodeEntity episode;
  // Parsing takes the leading digits: "12a" gives 12, and "abc", which has none, gives 0.
  episode.setNum("12a");
  EXPECT_EQ(episode.episodeNum, 12);
  episode.setNum("abc");
  EXPECT_EQ(episode.episodeNum, 0);
  // A number is set first, so that the nil that follows has a 7 to reset to 0.
  episode.setNum("7");
  episode.setNum(std::nullopt);
  EXPECT_EQ(episode.episodeNum, 0);
  EXPECT_FALSE(episode.num);

  // A number counts as a date when its integer is above 99: "99" is not one and "100" is. Leading
  // spaces are skipped, so "  150" counts, while "-500", "abc", an empty text and nil do not.
  struct Case {
    std::optional<std::string> num;
    bool isDate;
  } cases[] = {{"99", false}, {"100", true}, {"", false}, {std::nullopt, false}, {"20140710", true},
               {"abc", false}, {"-500", false}, {"  150", true}};
  for (const auto& c : cases) EXPECT_EQ(episode_num_is_date(c.num), c.isDate) << c.num.value_or("nil");

  // episodeNum, the selection flags and the lists survive the archive.
  (*e->episodes)[1]->isSelected = true;
  // The checks after the whole comparison look at a derived integer and a flag set in code,
  // neither of which is a key in the fixture.
  auto back = vmArchiveRoundTrip(e);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toValue(), e->toValue());
  EXPECT_EQ((*back->episodes)[1]->episodeNum, 2);
  EXPECT_TRUE((*back->episodes)[1]->isSelected);
}

// The number 1001 becomes text, " plot " is trimmed and the key "unknown" does no harm. The second
// entity shows that the field's own name works as a key beside the short "id" and "cid".
TEST(VmpEntityMediaEpisodesTest, ProfileRenamesAndSameNameKeysFillTheInheritedFields) {
  auto p = vmLoad<VmpEntityMediaProfile>(
      R"({"id": 1001, "cid": "2", "release": "2014", "description": " plot ", "name": "守灯人", "unknown": 1})");
  EXPECT_EQ(p->mediaId, "1001");
  EXPECT_EQ(p->channelId, "2");
  EXPECT_EQ(p->releaseDate, "2014");
  EXPECT_EQ(p->mediaDescription, "plot");
  auto same = vmLoad<VmpEntityMediaProfile>(R"({"mediaId": "9", "channelId": "3"})");
  EXPECT_EQ(same->mediaId, "9");
  EXPECT_EQ(same->channelId, "3");
  auto back = vmArchiveRoundTrip(p);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mediaId, "1001");
  EXPECT_EQ(back->toValue(), p->toValue());
}

// "id" fills mid, and the numeric time stamp becomes text. A single object in place of the array
// is not wrapped into a list: medias stays nil.
TEST(VmpEntityMediaEpisodesTest, UpdateStatesNeedAList) {
  auto u = vmLoad<VmpMediaUpdateInfoEntity>(R"({"ts": 1405000000, "medias": [{"id": 5, "update": "1"}]})");
  EXPECT_EQ(u->ts, "1405000000");
  ASSERT_EQ(u->medias->size(), 1u);
  EXPECT_EQ((*u->medias)[0]->mid, "5");
  EXPECT_FALSE(vmLoad<VmpMediaUpdateInfoEntity>(R"({"medias": {"id": 5}})")->medias);
}

// Comma-separated texts are split into arrays in their order. In the episode, only the first
// language has a cid, so arraycdnCids holds just the integer 7, while arraylanguages gets both
// names; the text "bad" adds to neither.
TEST(VmpEntityMediaEpisodesTest, OlderFormatDerivesLanguageAndClarityLists) {
  auto old = vmLoad<VMEntityMediaEpisodes>(R"({"language_types": "cn,en", "clarity_types": "tv,dvd,hd",
      "list": [{"serialid": "1", "languages": [{"cid": 7, "language": "cn"}, {"language": "en"}, "bad"]}]})");
  EXPECT_EQ(old->languages, (pf::Array{"cn", "en"}));
  EXPECT_EQ(old->clarity, (pf::Array{"tv", "dvd", "hd"}));
  ASSERT_EQ(old->list->size(), 1u);
  const auto& episode = *(*old->list)[0];
  EXPECT_EQ(episode.arraycdnCids, (pf::Array{int64_t{7}}));
  EXPECT_EQ(episode.arraylanguages, (pf::Array{"cn", "en"}));

  // The setters rebuild the derived arrays: "hd" replaces the three clarities by one, and a nil
  // text clears the languages.
  old->setClarity_types("hd");
  EXPECT_EQ(old->clarity, (pf::Array{"hd"}));
  old->setLanguage_types(std::nullopt);
  EXPECT_FALSE(old->languages);

  // The strict list rule: an object leaves the list, a list of texts clears it.
  old->loadFromDic(vmJson(R"({"list": {"serialid": "2"}})"));
  EXPECT_TRUE(old->list);
  // This load comes second because it clears the list, and the object before it needed a filled
  // one to leave alone.
  old->loadFromDic(vmJson(R"({"list": ["a"]})"));
  EXPECT_FALSE(old->list);

  // This older reply has its own key names: "media_id" fills mid and "name_cn" fills name.
  auto commons = vmLoad<VMEntityMediaCommons>(R"({"list": [{"media_id": 3, "name_cn": "灯", "karma": "9"}]})");
  ASSERT_EQ(commons->list->size(), 1u);
  EXPECT_EQ((*commons->list)[0]->mid, "3");
  EXPECT_EQ((*commons->list)[0]->name, "灯");
  EXPECT_EQ((*commons->list)[0]->karma, "9");
}

} // namespace
