/*
 * Tests the live replies: the choice of a stream by clarity, the list rule that keeps earlier
 * streams, and the loading of programmes, weeks and channels. Entities are made from JSON text
 * with vmLoad; some are then loaded again, set by property name or passed through an archive to
 * see which values stay.
 */
#include "app/CommonService/VmpLivePlayInfoListEntity.h"

#include "app/CommonService/VmpEntityRules.h"
#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpLiveListEntity.h"
#include "app/CommonService/VmpLiveProgramListEntity.h"
#include "app/CommonService/VmpLiveWeekListEntity.h"

#include <gtest/gtest.h>

namespace {

TEST(VmpLivePlayInfoListEntityTest, SelectedPlayInfoPrefersTheSelectedCode) {
  // One definition is a text and the other a number, so the cases with "2" and 2 show that codes
  // are compared as text.
  constexpr const char* kTwo = R"([{"name": "SD", "definition": "1", "infohash": "AA"},
                                  {"name": "HD", "definition": 2, "infohash": "BB"}])";
  struct Case {
    std::string json;
    // Tells the entries apart: "BB" means the code matched, "AA" that the first entry was taken
    // instead.
    const char* hash; // nullptr: no selection
  } cases[] = {
      {std::string(R"({"selected": "2", "ts": )") + kTwo + "}", "BB"},
      {std::string(R"({"selected": 2, "ts": )") + kTwo + "}", "BB"},
      {std::string(R"({"selected": "9", "ts": )") + kTwo + "}", "AA"},
      {std::string(R"({"ts": )") + kTwo + "}", "AA"},
      {R"({"selected": "2", "ts": []})", nullptr},
      {R"({"selected": "2", "ts": {"definition": "2"}})", nullptr},
      {R"({"selected": "2"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto play = vmLoad<VmpLivePlayInfoListEntity>(c.json);
    auto selected = play->selectedPlayInfo();
    if (c.hash == nullptr) {
      EXPECT_FALSE(selected);
    } else {
      // Ends the test before a null selection would be dereferenced.
      ASSERT_TRUE(selected);
      EXPECT_EQ(selected->hashId, c.hash);
    }
  }
}

TEST(VmpLivePlayInfoListEntityTest, ClarityListKeepsItsValueOnAnythingButAList) {
  // The first element is an object, so the list is accepted and the 5 after it still gets an
  // entry, which makes two.
  auto play = vmLoad<VmpLivePlayInfoListEntity>(R"({"live": "c1", "name": "综合", "ts": [{"definition": "1"}, 5]})");
  EXPECT_EQ(play->liveId, "c1");
  EXPECT_EQ(play->liveName, "综合");
  ASSERT_EQ(play->allKindOfClarityPlayInfos->size(), 2u);
  EXPECT_FALSE((*play->allKindOfClarityPlayInfos)[1]->clarityCode); // a later non-object: an empty entry

  // The same entity takes each value in turn, so a list that one of them cleared would fail the
  // checks at once.
  for (const char* other : {R"({"ts": {"definition": "3"}})", R"({"ts": "3"})", R"({"ts": [3]})", R"({"ts": null})"}) {
    play->loadFromDic(vmJson(other));
    ASSERT_TRUE(play->allKindOfClarityPlayInfos) << other;
    EXPECT_EQ(play->allKindOfClarityPlayInfos->size(), 2u) << other;
  }
  // This path runs the row's setter, not its loader; under kKeep the setter has its own test for
  // nil.
  vmSetProperty(*play, "allKindOfClarityPlayInfos", pf::Value());
  EXPECT_EQ(play->allKindOfClarityPlayInfos->size(), 2u); // nil leaves it too
  // An empty array is still a list, so it replaces the two entries.
  play->loadFromDic(vmJson(R"({"ts": []})"));
  EXPECT_TRUE(play->allKindOfClarityPlayInfos->empty());

  // The selected entry is the second one; if the code were lost in the archive, the first would be
  // chosen, and it has no hash.
  auto restored = vmArchiveRoundTrip(vmLoad<VmpLivePlayInfoListEntity>(R"({"selected": "2",
      "ts": [{"definition": "1"}, {"definition": "2", "infohash": "BB"}]})"));
  ASSERT_TRUE(restored);
  ASSERT_TRUE(restored->selectedPlayInfo());
  EXPECT_EQ(restored->selectedPlayInfo()->hashId, "BB");
}

TEST(VmpLivePlayInfoListEntityTest, ProgrammesWeeksAndChannels) {
  // The outer "live" key and the programme's own "liveID" key hold different ids, so a mix-up
  // between the two would show.
  auto epg = vmLoad<VmpLiveProgramListEntity>(R"({"live": "c1", "datecode": 20140710, "epg": [
      {"id": "p1", "begintime": 1404990000, "endtime": "1404991800", "timeshow": "19:00", "status": 3, "liveID": "c9"}]})");
  EXPECT_EQ(epg->liveID, "c1");
  EXPECT_EQ(epg->datecode, "20140710");
  ASSERT_EQ(epg->listProgram->size(), 1u);
  // Refers to an entity owned by the list, so it sees later changes and is valid only while that
  // entity lives.
  const auto& p = *(*epg->listProgram)[0];
  EXPECT_EQ(p.programID, "p1");
  EXPECT_EQ(p.timestamp, "1404990000");
  EXPECT_EQ(p.endtimestamp, "1404991800");
  EXPECT_EQ(p.time, "19:00");
  EXPECT_EQ(p.status, "3");
  EXPECT_EQ(p.liveID, "c9"); // its own name fills it
  // The JSON has no value for this flag, so it is still at its default here.
  EXPECT_FALSE(p.isOrdered);

  (*epg->listProgram)[0]->isOrdered = true;
  (*epg->listProgram)[0]->liveName = "综合频道";
  // isOrdered and liveName were set by code just before, so the round trip also covers values that
  // no JSON key supplied.
  auto back = vmArchiveRoundTrip(epg);
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back->listProgram)[0]->isOrdered);
  EXPECT_EQ(back->toValue(), epg->toValue());

  // An empty array must give a list that is present but has no entries, so both conditions are
  // checked.
  auto weeks = vmLoad<VmpLiveWeekListEntity>(R"({"selected": "20140710", "weeks": []})");
  EXPECT_TRUE(weeks->weeks && weeks->weeks->empty());
  // The channel and the banner each load from their own list in one reply, with the number 5
  // expected as text.
  auto lives = vmLoad<VmpLiveListEntity>(R"({"lives": [{"id": 5, "template": "lplay"}], "focus": [{"id": "a", "live_name": "综合"}]})");
  EXPECT_EQ((*lives->lives)[0]->mid, "5");
  EXPECT_EQ((*lives->lives)[0]->mtemplate, "lplay");
  EXPECT_EQ((*lives->focus)[0]->live_name, "综合");
}

} // namespace
