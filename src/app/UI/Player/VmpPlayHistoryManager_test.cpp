#include "app/UI/Player/VmpPlayHistoryManager.h"

#include "app/CommonService/Database/VmpDbTestSupport.h"

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/ManualClock.h"

#include <algorithm>
#include <map>

namespace {

class VmpPlayHistoryManagerTest : public vmp_test::DbTest {
protected:
  VmpPlayHistoryManagerTest() {
    m_mgr->loadAllHistorys();
    settle();
  }
  std::shared_ptr<VmpPlayHistory> record(const std::string& id, const std::string& model = "media") {
    auto h = std::make_shared<VmpPlayHistory>();
    h->mediaId = id;
    h->mediaModel = model;
    h->mediaName = "Name " + id;
    h->playPositionTime = 12.5;
    h->mediaDuration = 100;
    return h;
  }
  // What a new launch reads.
  std::vector<std::shared_ptr<VmpPlayHistory>> reloaded() {
    m_db->waitUntilIdle();
    auto fresh = std::make_shared<VmpPlayHistoryManager>();
    fresh->loadAllHistorys();
    settle();
    return *fresh->getAllHistorys();
  }
  std::shared_ptr<VmpPlayHistoryManager> m_mgr = std::make_shared<VmpPlayHistoryManager>();
};

// The table is read on the database queue and the list replaced on the main
// queue: an empty table gives an empty list, not nothing; a save made before
// the load has finished writes its row, and the load's list (read before that
// row was written) does not hold it.
// A record whose start was never set tells the time of its first read, and
// keeps it; a set one is told as it was set.
TEST(VmpPlayHistory, AnUnsetStartPlayTimeIsTheTimeOfItsFirstRead) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scoped(clock);
  VmpPlayHistory unset;
  const std::string first = unset.startPlayTime();
  EXPECT_EQ(first, VmpPlayHistoryManager::getCurrentTime());
  EXPECT_EQ(first.size(), 19u);
  clock->advance_seconds(90);
  EXPECT_EQ(unset.startPlayTime(), first);
  EXPECT_NE(VmpPlayHistoryManager::getCurrentTime(), first);
  VmpPlayHistory set;
  set.setStartPlayTime("2014-05-06 07:08:09");
  EXPECT_EQ(set.startPlayTime(), "2014-05-06 07:08:09");
}

TEST_F(VmpPlayHistoryManagerTest, LoadReplacesTheListOnTheMainQueue) {
  auto fresh = std::make_shared<VmpPlayHistoryManager>();
  EXPECT_FALSE(fresh->isLoaded());
  fresh->loadAllHistorys();
  m_db->waitUntilIdle();
  EXPECT_FALSE(fresh->isLoaded()) << "replaced only on the main queue";
  settle();
  ASSERT_TRUE(fresh->getAllHistorys());
  EXPECT_TRUE(fresh->getAllHistorys()->empty());

  auto late = std::make_shared<VmpPlayHistoryManager>();
  late->loadAllHistorys();
  late->savePlayHistory(record("early"));
  settle();
  ASSERT_TRUE(late->getAllHistorys());
  EXPECT_TRUE(late->getAllHistorys()->empty());
  ASSERT_EQ(reloaded().size(), 1u);
}

// A record the list does not hold is inserted; when its key is in the table
// already, the insert fails and the row keeps its earlier values.
TEST_F(VmpPlayHistoryManagerTest, AnUnlistedRecordOfAStoredKeyLeavesTheRow) {
  auto first = record("9");
  m_mgr->savePlayHistory(first);
  auto stranger = record("9");
  stranger->playPositionTime = 77;
  auto other = std::make_shared<VmpPlayHistoryManager>();
  other->loadAllHistorys();
  settle();
  other->getAllHistorys();  // holds the row's own record, not `stranger`
  other->savePlayHistory(stranger);
  const auto rows = reloaded();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->playPositionTime, 12.5);
}

TEST_F(VmpPlayHistoryManagerTest, SaveStoresEveryFieldAndReadsBackUnchanged) {
  auto h = record("123");
  h->mediaName = "It's a show";
  h->episodeId = "e'1";
  h->episodeNum = "3";
  h->episodeName = "Third";
  h->clarityCode = "hd";
  h->clarityName = "HD";
  h->mtype = "1";
  h->still = "s";
  h->poster = "p";
  m_mgr->savePlayHistory(h);
  EXPECT_FALSE(h->startPlayTime().empty());
  const auto rows = reloaded();
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = *rows[0];
  EXPECT_EQ(r.mediaId, "123");
  EXPECT_EQ(r.mediaModel, "media");
  EXPECT_EQ(r.mediaName, "It's a show");
  EXPECT_EQ(r.episodeId, "e'1");
  EXPECT_EQ(r.episodeNum, "3");
  EXPECT_EQ(r.episodeName, "Third");
  EXPECT_EQ(r.clarityCode, "hd");
  EXPECT_EQ(r.clarityName, "HD");
  EXPECT_EQ(r.mtype, "1");
  EXPECT_EQ(r.playPositionTime, 12.5);
  EXPECT_EQ(r.mediaDuration, 100);
  EXPECT_EQ(r.startPlayTime(), h->startPlayTime());
  EXPECT_EQ(r.showName(), "It's a show-Third");
}

TEST_F(VmpPlayHistoryManagerTest, SavingAgainMovesToTheFrontAndUpdatesTheRow) {
  auto a = record("1"), b = record("2");
  m_mgr->savePlayHistory(a);
  m_clock->advance_seconds(1);
  m_mgr->savePlayHistory(b);
  m_clock->advance_seconds(1);
  a->playPositionTime = 80;
  m_mgr->savePlayHistory(a);
  EXPECT_EQ(m_mgr->getAllHistorys()->front(), a);
  EXPECT_EQ(m_mgr->getAllHistorys()->size(), 2u);
  const auto rows = reloaded();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->mediaId, "1");
  EXPECT_EQ(rows[0]->playPositionTime, 80) << "the newer position wins";
}

TEST_F(VmpPlayHistoryManagerTest, ListAndTableSettleAt101AndLoseTheOldest) {
  for (int i = 0; i < 102; ++i) {
    m_mgr->savePlayHistory(record(std::to_string(i)));
    m_clock->advance_seconds(1);
  }
  EXPECT_EQ(m_mgr->getAllHistorys()->size(), 101u);
  EXPECT_FALSE(m_mgr->getPlayHistoryWithMediaId("0"));
  const auto rows = reloaded();
  EXPECT_EQ(rows.size(), 101u);
  EXPECT_EQ(rows.back()->mediaId, "1");
}

TEST_F(VmpPlayHistoryManagerTest, SameIdOfTwoModelsIsTwoRowsAndLookupTakesTheFirst) {
  auto media = record("123", "media"), video = record("123", "video");
  m_mgr->savePlayHistory(media);
  m_clock->advance_seconds(1);
  m_mgr->savePlayHistory(video);
  EXPECT_EQ(m_mgr->getPlayHistoryWithMediaId("123"), video);
  EXPECT_EQ(reloaded().size(), 2u);
  m_mgr->deleteHistory(video);
  EXPECT_EQ(m_mgr->getPlayHistoryWithMediaId("123"), media);
  EXPECT_EQ(reloaded().size(), 1u);
}

TEST_F(VmpPlayHistoryManagerTest, DeleteAllEmptiesListAtOnceWithoutTellingTheUI) {
  struct Ui : VmpPlayHistoryUIdelegate {
    void updateUI() override { ++n; }
    int n = 0;
  };
  auto ui = std::make_shared<Ui>();
  m_mgr->setUIdelegate(ui);
  m_mgr->savePlayHistory(record("1"));
  EXPECT_EQ(ui->n, 1);
  m_mgr->deleteAllHistory();
  EXPECT_TRUE(m_mgr->getAllHistorys()->empty());
  EXPECT_EQ(ui->n, 1);
  EXPECT_TRUE(reloaded().empty());
}

TEST_F(VmpPlayHistoryManagerTest, ShowNameTable) {
  struct Case {
    std::string media, episode, show;
  };
  for (const auto& c : {Case{"A", "", "A"}, Case{"A", "A", "A"}, Case{"A", "B", "A-B"}}) {
    VmpPlayHistory h;
    h.mediaName = c.media;
    h.episodeName = c.episode;
    EXPECT_EQ(h.showName(), c.show);
  }
}

} // namespace

namespace {

struct CountingUI : VmpPlayHistoryUIdelegate {
  void updateUI() override { ++count; }
  int count = 0;
};

// The records' pictures: nothing off Wi-Fi; on Wi-Fi once per installation,
// media records by the media profile (138) and short videos by the video
// profile (145); a still that comes back reaches the record and its row and
// the UI is told; a failed request is asked again twice at most.
TEST_F(VmpPlayHistoryManagerTest, PictureRefreshRunsOnceOnWifiWithTwoRetries) {
  auto ui = std::make_shared<CountingUI>();
  m_mgr->setUIdelegate(ui);
  m_mgr->savePlayHistory(record("m1"));
  m_mgr->savePlayHistory(record("v1", "video"));
  ui->count = 0;
  const size_t before = m_api.count();
  m_status = 2;
  m_mgr->updateMediaInfo();
  platform::dispatch::global_queue()->barrier_sync([] {});
  EXPECT_EQ(m_api.count(), before);
  EXPECT_TRUE(m_defaults->object(VmpPlayHistoryManager::kStillUpdateKey).is_nil());

  m_status = 1;
  m_mgr->updateMediaInfo();
  platform::dispatch::global_queue()->barrier_sync([] {});
  ASSERT_EQ(m_api.count(), before + 2);
  EXPECT_FALSE(m_defaults->object(VmpPlayHistoryManager::kStillUpdateKey).is_nil());
  std::map<std::string, std::uint64_t> keys;
  for (size_t i = before; i < m_api.count(); ++i) {
    const auto request = m_api.call(i).request;
    keys[request.requestParaments.at("id").to_string()] = request.requestKey;
  }
  EXPECT_EQ(keys, (std::map<std::string, std::uint64_t>{{"m1", 138}, {"v1", 145}}));

  // The video's request fails three times: two more asks, then none.
  const auto videoCall = m_api.call(m_api.call(before).request.requestKey == 145 ? before : before + 1);
  VmpApiResult failed = vmp_test::FakeWebApi::failure();
  failed.requestUrl = "http://api/v5/video/profile?udid=x&id=v1&ver=1";
  videoCall.completion(failed);
  settle();
  for (int i = 0; i < 2; ++i) {
    m_api.answer(failed);
    settle();
  }
  EXPECT_EQ(m_api.count(), before + 4);
  EXPECT_EQ(m_api.last().request.requestKey, 145u);

  const auto mediaCall = m_api.call(m_api.call(before).request.requestKey == 138 ? before : before + 1);
  mediaCall.completion(vmp_test::FakeWebApi::success(pf::Value(pf::Dictionary{{"id", "m1"}, {"still", "http://s/1.jpg"}})));
  settle();
  EXPECT_EQ(m_mgr->getPlayHistoryWithMediaId("m1")->still, "http://s/1.jpg");
  EXPECT_EQ(ui->count, 1);
  const auto again = reloaded();
  const auto it = std::find_if(again.begin(), again.end(), [](const auto& h) { return h->mediaId == "m1"; });
  ASSERT_NE(it, again.end());
  EXPECT_EQ((*it)->still, "http://s/1.jpg");

  m_mgr->updateMediaInfo(); // once per installation
  platform::dispatch::global_queue()->barrier_sync([] {});
  EXPECT_EQ(m_api.count(), before + 4);
}

TEST(VmpPlayHistoryManagerUrl, IdParameterOnly) {
  EXPECT_EQ(VmpPlayHistoryManager::getMediaIDFromUrl("http://a/p?id=7&x=1"), std::optional<std::string>("7"));
  EXPECT_EQ(VmpPlayHistoryManager::getMediaIDFromUrl("http://a/p?cid=3&id=9"), std::optional<std::string>("9"));
  EXPECT_EQ(VmpPlayHistoryManager::getMediaIDFromUrl("http://a/p?udid=3"), std::nullopt);
}

} // namespace
