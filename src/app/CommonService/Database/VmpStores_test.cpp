// The table stores: play history, favourites with the update check,
// subscriptions, live bookings, ad materials and the download-task statements.

#include "app/CommonService/Database/VMDBServiceAdvtMaterial.h"
#include "app/CommonService/Database/VMDBServiceCollect.h"
#include "app/CommonService/Database/VMDBServiceHistory.h"
#include "app/CommonService/Database/VMDownloadInfo.h"
#include "app/CommonService/Database/VMHistoryInfo.h"
#include "app/CommonService/Database/VMMediaInfo.h"
#include "app/CommonService/Database/VMMediaSerialInfo.h"
#include "app/CommonService/Database/VmpCollectManager.h"
#include "app/CommonService/Database/VmpDBServiceLive.h"
#include "app/CommonService/Database/VmpDbTestSupport.h"
#include "app/CommonService/Database/VmpMediaTableStatements.h"
#include "app/CommonService/Database/VmpSubscribeDBManager.h"
#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>

using vmp_test::DbTest;

namespace {

// Builds a complete record whose texts derive from the id, so a test can predict every field it
// reads back.
VMHistoryData history(const std::string& id, int minute, const std::string& model = "media") {
  VMHistoryData d;
  d.mid = id;
  d.mediaModel = model;
  d.mediaName = "Name " + id;
  d.serialTitle = "Ep " + id;
  d.serialID = "s" + id;
  d.serialindex = "1";
  d.mediaRate = "hd";
  d.playRateName = "HD";
  char when[32];
  // Zero padding makes the order of the texts the order in time. Minute 1500 gives day 1 + 1 = 2,
  // hour 25 % 24 = 1 and minute 0: "2015-01-02 01:00:00".
  std::snprintf(when, sizeof when, "2015-01-%02d %02d:%02d:00", 1 + minute / 1440, minute / 60 % 24, minute % 60);
  d.startPlayTime = when;
  d.playPositionTime = "12.5";
  d.mediaDuration = 2700.25;
  return d;
}

} // namespace

// --- play history ------------------------------------------------------------

TEST_F(DbTest, HistoryTrimsToItsLimitKeepingTheNewest) {
  // Ids equal their minute, so "0" is the oldest row and "100" the newest, at 01:40. One row more
  // than the limit of 100 must push out exactly "0".
  for (int i = 0; i < 101; ++i) VMDBServiceHistory::insertOneHistoryItem(history(std::to_string(i), i));
  settle();
  EXPECT_EQ(VMDBServiceHistory::historyCount(), 100);
  EXPECT_FALSE(VMDBServiceHistory::isUsedInHistoryTableWithMid("0", "media"));
  EXPECT_TRUE(VMDBServiceHistory::isUsedInHistoryTableWithMid("1", "media"));
  const auto all = VMDBServiceHistory::getHistoryInfo();
  ASSERT_EQ(all.size(), 100u);
  // The list comes back newest first, from "100" down to "1".
  EXPECT_EQ(all.front().mid, "100");
  EXPECT_EQ(all.back().mid, "1");
}

TEST_F(DbTest, HistoryTrimKeepsEveryRowOfTheThresholdTime) {
  // 150 rows, the 60 oldest sharing one time stamp: the threshold is the
  // 51st oldest row, whose stamp is shared, so nothing of that stamp goes.
  for (int i = 0; i < 150; ++i) VMDBServiceHistory::insertOneHistoryItem(history(std::to_string(i), i < 60 ? 0 : i));
  settle();
  // The limit is therefore soft: 150 rows may stay above the limit of 100, because trimming goes
  // by time stamp and not by row count.
  EXPECT_EQ(VMDBServiceHistory::historyCount(), 150);
}

TEST_F(DbTest, HistoryRoundTripsQuotesAndChineseText) {
  VMHistoryData d = history("42", 5);
  // Quotes, a semicolon and a comment mark would break or end a statement built by pasting the
  // value into its text.
  d.mediaName = "它's \"quoted\"; DROP TABLE x; --";
  d.serialTitle = "第1集 l'épisode";
  d.poster = "http://img/a?b='c'";
  VMDBServiceHistory::upDataOrInsertHistoryData(d);
  const auto back = VMDBServiceHistory::getOneHistoryItem("42", "media");
  ASSERT_TRUE(back.has_value());
  // For the "media" model the name read back is the media name and the episode title joined by a
  // hyphen.
  EXPECT_EQ(back->mediaName, d.mediaName + "-" + d.serialTitle);
  EXPECT_EQ(back->serialTitle, d.serialTitle);
  EXPECT_EQ(back->poster, d.poster);
  EXPECT_FLOAT_EQ(static_cast<float>(back->mediaDuration), 2700.25f);
  // The column holds the duration as text with six decimals; a number would print as 2700.25.
  EXPECT_EQ(sqlite3("\"select mediaDuration from VmpPlayerHistory_1_0\""), "2700.250000\n");
  // The schema still counts seven tables after the name with SQL in it was stored.
  EXPECT_EQ(sqlite3("\"select count(*) from sqlite_master where type='table'\""), "7\n");
}

// A second insert of an existing key fails on the primary key and the table
// keeps the old row; the update-or-insert replays it in place.
TEST_F(DbTest, HistoryInsertOfAnExistingKeyKeepsTheOldRow) {
  VMDBServiceHistory::insertOneHistoryItem(history("7", 1));
  // Same id and model as the first record, but a later start time and another position, so it
  // shows which of the two rows survived.
  VMHistoryData later = history("7", 9);
  later.playPositionTime = "99";
  VMDBServiceHistory::insertOneHistoryItem(later);
  settle();
  EXPECT_EQ(VMDBServiceHistory::historyCount(), 1);
  // history gives each record the position "12.5", so this expects the first insert's value and
  // not "99".
  EXPECT_EQ(VMDBServiceHistory::getOneHistoryItem("7", "media")->playPositionTime,
            history("7", 1).playPositionTime);
  // The same record that the plain insert could not store now overwrites the row, and the count
  // stays at 1.
  VMDBServiceHistory::upDataOrInsertHistoryData(later);
  settle();
  EXPECT_EQ(VMDBServiceHistory::historyCount(), 1);
  EXPECT_EQ(VMDBServiceHistory::getOneHistoryItem("7", "media")->playPositionTime, "99");
  VMDBServiceHistory::deleteOneHistoryItem("7", "media");
  // No settle stands between the delete and this count: a read must already see a delete requested
  // just before it.
  EXPECT_EQ(VMDBServiceHistory::historyCount(), 0);
}

TEST_F(DbTest, HistoryKeysAndNames) {
  struct Case {
    // The id is what follows the model and a hyphen: "media-123" with "media" gives "123". A key
    // without that prefix, such as "ab" or an empty one, gives an empty id.
    std::string key, model, id;
  } cases[] = {{"media-123", "media", "123"}, {"ab", "media", ""}, {"", "video", ""}, {"video-9", "video", "9"}};
  for (const auto& c : cases) EXPECT_EQ(VMDBServiceHistory::mediaId(c.key, c.model), c.id) << c.key;

  VMHistoryData same = history("1", 1);
  // With name and title equal, the stored name stays "Ep 1" and does not become "Ep 1-Ep 1".
  same.mediaName = same.serialTitle;
  VMDBServiceHistory::insertOneHistoryItem(same);
  VMHistoryData shortVideo = history("2", 2, "video");
  VMDBServiceHistory::insertOneHistoryItem(shortVideo);
  EXPECT_EQ(VMDBServiceHistory::getOneHistoryItem("1", "media")->mediaName, same.serialTitle);
  // For the "video" model nothing is joined to the name, and the episode title "Ep 2" given at the
  // insert reads back empty.
  const auto v = VMDBServiceHistory::getOneHistoryItem("2", "video");
  EXPECT_EQ(v->mediaName, shortVideo.mediaName);
  EXPECT_EQ(v->serialTitle, "");
  // The serial id is still stored for a video, so the lookup by it finds the row.
  EXPECT_TRUE(VMDBServiceHistory::isUsedInHistoryTableWithSerialid("s2"));
  EXPECT_FALSE(VMDBServiceHistory::getOneHistoryItem("", "media").has_value());
  EXPECT_TRUE(same.isValid());
  // The episode index is optional in the record, yet a record without it does not count as valid.
  same.serialindex.reset();
  EXPECT_FALSE(same.isValid());
}

// --- favourites ----------------------------------------------------------------

namespace {

// Builds an unfinished favourite unless told otherwise. Its updateInfo is left unset, which the
// tests of the stored text rely on.
VMCollectItemDataBaseEntity favourite(int i, const std::string& isEnd = "0") {
  VMCollectItemDataBaseEntity f;
  f.mid = "m" + std::to_string(i);
  char created[32];
  // A higher number means a newer favourite: 5 gives "1420000005.000000". The texts have equal
  // length for the numbers used here, so they sort alike as text and as numbers.
  std::snprintf(created, sizeof created, "%f", 1420000000.0 + i);
  f.createTime = created;
  f.isEnd = isEnd;
  f.mediaName = "收藏 " + std::to_string(i);
  f.mediaModel = "mplay";
  return f;
}

// Takes both delegate roles in one object. The count starts at -1 so that a reported 0 can be told
// from no report at all.
class CountDelegate : public VmpCollectUIdelegate, public VmpCollectUIRefresgdelegate {
public:
  void updateCollectNum(std::int64_t n) override { count = n; }
  void updateUI() override { ++refreshes; }
  std::int64_t count = -1;
  int refreshes = 0;
};

class CollectTest : public DbTest {
protected:
  // Drops the shared manager before the base fixture's destructor runs, so its list does not carry
  // over into the next test.
  ~CollectTest() override { VmpCollectManager::releaseInstance(); }
  // Acts as a fresh launch: the old manager is released first, so the new one has to fill its list
  // from the table.
  std::shared_ptr<VmpCollectManager> load() {
    VmpCollectManager::releaseInstance();
    auto m = VmpCollectManager::sharedInstance();
    m->loadAllCollects();
    settle();
    return m;
  }
};

} // namespace

TEST_F(CollectTest, TwentyFiveUnfinishedFavouritesAskForTheTwentyNewestAndTheReplyMarksThemNew) {
  for (int i = 0; i < 25; ++i) {
    auto f = favourite(i);
    f.updateInfo = "更新至第1集";
    VMDBServiceCollect::insertToTable(f);
  }
  VMDBServiceCollect::insertToTable(favourite(99, "1")); // finished: never asked about
  auto manager = load();
  // All the unfinished favourites are covered by a single request, not one request each.
  ASSERT_EQ(m_api.count(), 1u);
  const auto request = m_api.last().request;
  EXPECT_EQ(request.requestKey, 17u);
  std::string expected;
  // Builds "m24,m23,...,m5": twenty ids, newest first, with no comma after the last. The five
  // oldest, m0 to m4, are left out.
  for (int i = 24; i >= 5; --i) expected += "m" + std::to_string(i) + (i > 5 ? "," : "");
  EXPECT_EQ(request.requestParaments.at("ids").to_string(), expected);
  // No check has been answered yet, so there is no stored time to send.
  EXPECT_EQ(request.requestParaments.at("ts").to_string(), "");

  auto delegate = std::make_shared<CountDelegate>();
  manager->setUIdelegate(delegate);
  manager->setUIRefreshdelegate(delegate);
  // Setting the delegate reports the current number at once, which moves the count from -1 to 0.
  EXPECT_EQ(delegate->count, 0);
  pf::Dictionary answer;
  answer["ts"] = "1420099999";
  // Each entry is one case of the reply: a text marks the favourite new, "0" does not, the number
  // 12 counts as a text, a missing update still marks it new, and an id not in the list is passed
  // over.
  answer["medias"] = pf::Array{pf::Value(pf::Dictionary{{"id", "m24"}, {"update", "更新至第9集"}}),
                               pf::Value(pf::Dictionary{{"id", "m23"}, {"update", "0"}}),
                               pf::Value(pf::Dictionary{{"id", "m20"}, {"update", 12}}),
                               pf::Value(pf::Dictionary{{"id", "m19"}}), // new, its text kept
                               pf::Value(pf::Dictionary{{"id", "unknown"}, {"update", "x"}})};
  m_api.answer(vmp_test::FakeWebApi::success(pf::Value(answer)));
  settle();
  // The three are m24, m20 and m19; m23 answered "0" and "unknown" is no favourite.
  EXPECT_EQ(manager->getNewCollectNums(), 3);
  EXPECT_EQ(delegate->count, 3);
  // Only a lower bound, as the number of refreshes for one reply is not part of the contract.
  EXPECT_GE(delegate->refreshes, 1);
  EXPECT_EQ(manager->findCollect("m24")->updateInfo, "更新至第9集");
  EXPECT_TRUE(manager->findCollect("m19")->isNew);
  EXPECT_EQ(manager->findCollect("m19")->updateInfo, "更新至第1集");
  EXPECT_FALSE(manager->findCollect("m23")->isNew);
  // The reply's own ts is stored, and the next launch sends it back.
  EXPECT_EQ(VMDBServiceCollect::readLastTime(), "1420099999");

  // A new launch reads the marks back and asks with the stored time.
  auto again = load();
  EXPECT_TRUE(again->findCollect("m20")->isNew);
  // The number 12 from the reply was stored as text.
  EXPECT_EQ(again->findCollect("m20")->updateInfo, "12");
  EXPECT_EQ(m_api.last().request.requestParaments.at("ts").to_string(), "1420099999");
}

TEST_F(CollectTest, FinishedFavouritesAndFailuresAskNothingAndChangeNothing) {
  VMDBServiceCollect::insertToTable(favourite(1, "1"));
  auto manager = load();
  // The only favourite is finished, so loading has nothing to ask about.
  EXPECT_EQ(m_api.count(), 0u);
  // Adding an unfinished favourite sends nothing by itself; the one request counted below comes
  // from updateAllCollects.
  manager->addCollect(favourite(2));
  manager->updateAllCollects();
  ASSERT_EQ(m_api.count(), 1u);
  m_api.answer(vmp_test::FakeWebApi::failure());
  settle();
  EXPECT_EQ(manager->getNewCollectNums(), 0);
}

TEST_F(CollectTest, ChangesReachListAndTable) {
  auto manager = load();
  manager->addCollect(favourite(1));
  manager->addCollect(favourite(1)); // listed already: nothing
  manager->addCollect(favourite(2));
  EXPECT_TRUE(VMDBServiceCollect::readLastTime().has_value()); // first change stores a time
  EXPECT_TRUE(manager->updateCollectWithMidIsEnd("m1", true));
  // The mark is set without an update text. The checks after the restart expect an empty text for
  // it, not NULL.
  EXPECT_TRUE(manager->updateCollectWithMidIsNew("m2", true, std::nullopt));
  // An id that is not listed reports false, so the caller can tell that nothing was changed.
  EXPECT_FALSE(manager->updateCollectWithMidIsEnd("nope", true));
  settle();
  EXPECT_EQ(count("VMCollectInformation"), 2);
  // From here on the marks can come only from the table, which shows that the changes were written
  // and not just kept in the list.
  restartStore();
  auto again = load();
  EXPECT_EQ(again->findCollect("m1")->isEnd, "1");
  EXPECT_TRUE(again->findCollect("m2")->isNew);
  EXPECT_EQ(again->findCollect("m2")->updateInfo, "");
  // A NULL would read back as an empty text too, so the table itself is asked: 0 means the column
  // is not NULL.
  EXPECT_EQ(sqlite3("\"select updateInfo is null from VMCollectInformation where mid='m2'\""), "0\n");
  again->deleteCollect("m1");
  settle();
  EXPECT_EQ(count("VMCollectInformation"), 1);
  EXPECT_EQ(VMDBServiceCollect::countAllRecords(), 1);
}

TEST_F(CollectTest, PictureRefreshRunsOnceOnWifiWithTwoRetries) {
  VMDBServiceCollect::insertToTable(favourite(1));
  auto manager = load();
  // Loading already sent its own request for the unfinished favourite, so the checks below count
  // from here.
  const size_t before = m_api.count();
  m_status = 2;
  manager->updateMediaInfo();
  settle();
  EXPECT_EQ(m_api.count(), before);
  // A call that did not run leaves the key unset; otherwise the call with status 1 would be held
  // back as done already.
  EXPECT_TRUE(m_defaults->object(VmpCollectManager::kStillUpdatedKey).is_nil());

  m_status = 1;
  manager->updateMediaInfo();
  // The empty block has to finish on the global queue before the requests are counted.
  platform::dispatch::global_queue()->barrier_sync([] {});
  ASSERT_EQ(m_api.count(), before + 1);
  EXPECT_EQ(m_api.last().request.requestKey, 138u);
  // The first two failures each bring a new request and the third brings none: 1 + 2 = 3 requests
  // above the starting count.
  for (int attempt = 0; attempt < 3; ++attempt) {
    VmpApiResult failed = vmp_test::FakeWebApi::failure();
    // The address carries the media id as its "id" parameter, the form that getMediaIDFromUrl
    // reads.
    failed.requestUrl = "http://media/v5/media/profile?id=m1&ver=1";
    m_api.answer(failed);
    settle();
  }
  EXPECT_EQ(m_api.count(), before + 3); // the first try and two retries
  // A success that comes after the retries are used up still sets the picture.
  m_api.answer(vmp_test::FakeWebApi::success(pf::Value(pf::Dictionary{{"id", "m1"}, {"still", "http://s/1.jpg"}})));
  settle();
  EXPECT_EQ(manager->findCollect("m1")->picture, "http://s/1.jpg");
  // The refresh has run once, so a further call sends nothing even with the same status.
  manager->updateMediaInfo();
  settle();
  EXPECT_EQ(m_api.count(), before + 3);
  EXPECT_EQ(VmpCollectManager::getMediaIDFromUrl("http://x/?id=abc"), "abc");
  // Only the parameter named "id": not one whose name ends in it.
  EXPECT_EQ(VmpCollectManager::getMediaIDFromUrl("http://x/?cid=3&id=9"), "9");
  EXPECT_EQ(VmpCollectManager::getMediaIDFromUrl("http://x/?udid=3"), "");
}

// --- subscriptions ---------------------------------------------------------------

TEST_F(DbTest, SubscriptionsLoadOnFirstUseAndDeleteById) {
  auto subs = VmpSubscribeDBManager::sharedInstance();
  VmpSubscribeRecord a{"s1", "站点", "i", "b1", "b2", "it's", "3", "1", "2"};
  // Booking and then unbooking must cancel out in the list and, once the queued writes have run,
  // in the table.
  subs->book(a, true);
  subs->book(a, false);
  settle();
  EXPECT_FALSE(subs->haveBooked());
  EXPECT_EQ(count("VmpSubscribeInformation"), 0);

  subs->add(a);
  // Again, changed: listed twice, the newest first, and the stored row stays
  // the earlier one (rows are inserted, never replaced).
  VmpSubscribeRecord renamed = a;
  renamed.name = "改名";
  subs->add(renamed);
  EXPECT_EQ(subs->allSubscribe().size(), 2u);
  EXPECT_EQ(subs->find("s1")->name, "改名");
  settle();
  EXPECT_EQ(sqlite3("\"select name from VmpSubscribeInformation\""), "站点\n");
  // Dropping both the manager and the store leaves the table as the only source for the next find.
  VmpSubscribeDBManager::releaseInstance();
  restartStore();
  subs = VmpSubscribeDBManager::sharedInstance();
  ASSERT_TRUE(subs->find("s1").has_value());
  // Compares all nine fields. The renamed listing lived only in memory, so the earlier record is
  // what comes back.
  EXPECT_EQ(*subs->find("s1"), a);
  subs->remove("s1");
  settle();
  EXPECT_EQ(count("VmpSubscribeInformation"), 0);

  VmpSubscribeRecord other, b, c;
  other.sid = "s9";
  b.sid = "s2";
  c.sid = "s3";
  // s9 belongs to the old set and must lose its row when the set is replaced by s2 and s3.
  subs->add(other);
  subs->setAllSubscribe({b, c});
  settle();
  EXPECT_EQ(sqlite3("\"select sid from VmpSubscribeInformation order by sid\""), "s2\ns3\n");
  // The list is shared by the whole process; without the release the next test would start with
  // these sites.
  VmpSubscribeDBManager::releaseInstance();
}

// Unsubscribing takes the one listing find answers, and does nothing at all
// for a site the list does not hold (not even a delete of its row).
TEST_F(DbTest, UnsubscribingTakesTheFoundListingOnly) {
  auto subs = VmpSubscribeDBManager::sharedInstance();
  VmpSubscribeRecord a{"s1", "站点", "i", "b1", "b2", "w", "3", "1", "2"};
  VmpSubscribeRecord again = a;
  again.name = "改名";
  subs->add(a);
  subs->add(again);
  subs->remove("s1");
  ASSERT_EQ(subs->allSubscribe().size(), 1u);
  EXPECT_EQ(subs->find("s1")->name, "站点"); // the newer listing went, the earlier stays
  settle();
  // The delete goes by sid, so the single stored row is gone although one listing remains in
  // memory.
  EXPECT_EQ(count("VmpSubscribeInformation"), 0);

  // A row the list does not hold (written after the list was read).
  m_db->execTableUpdate(VmpSqlStatement("INSERT INTO VmpSubscribeInformation(sid) VALUES(?)", {"s7"}));
  settle();
  // The list was read at the first add, before s7 was written, so remove finds no listing and
  // queues no delete.
  subs->remove("s7");
  settle();
  EXPECT_EQ(sqlite3("\"select sid from VmpSubscribeInformation\""), "s7\n");
  VmpSubscribeDBManager::releaseInstance();
}

// --- live bookings ---------------------------------------------------------------

TEST_F(DbTest, LiveBookingsKeepOneRowPerProgramme) {
  auto live = VmpDBServiceLive::shareInstance();
  VmpLiveProgramRecord early{"p0", "c", "CCTV", "09:00", "1420074000", "9:00", "新闻", "0"};
  live->insertOrUpdateDataToTable(early); // before the load: the table only
  EXPECT_EQ(live->countAllRecords(), 0u);
  live->loadAllLiveOrders();
  settle();
  EXPECT_EQ(live->countAllRecords(), 1u); // the load's rows replace the list

  // Both records carry the id p1 and differ only in name, which shows where the second one lands.
  VmpLiveProgramRecord first{"p1", "c", "CCTV", "10:00", "1420077600", "10:00", "first", "0"};
  VmpLiveProgramRecord second = first;
  second.name = "second";
  live->insertOrUpdateDataToTable(first);
  live->insertOrUpdateDataToTable(second);
  settle();
  EXPECT_EQ(count("VMLiveOrder"), 2);
  EXPECT_EQ(sqlite3("\"select name from VMLiveOrder where programid='p1'\""), "second\n");
  // Table and list differ here: the row takes the later name while the listing keeps the earlier
  // one.
  EXPECT_EQ(live->querryAllRecords().back().name, "first");

  VmpLiveProgramRecord unlisted;
  unlisted.programID = "p-old";
  m_db->execTableUpdate(VmpSqlStatement("INSERT INTO VMLiveOrder(programid) VALUES('p-old')"));
  // Unlike a subscription, a booking is deleted from the table even when the list does not hold
  // it. The count stays at 2, for p0 and p1.
  live->deleteOneRecordWithProgramId(unlisted);
  settle();
  EXPECT_EQ(count("VMLiveOrder"), 2);

  VmpDBServiceLive::releaseInstance();
  live = VmpDBServiceLive::shareInstance();
  live->loadAllLiveOrders();
  settle();
  const auto all = live->querryAllRecords();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].programID, "p0"); // ascending start time text
  VmpDBServiceLive::releaseInstance();
}

// --- ad materials and download tasks -------------------------------------------

TEST_F(DbTest, AdMaterialsAddDeleteAndKeepTheFirstRow) {
  VMDBServiceAdvtMaterial service;
  EXPECT_TRUE(service.getAllAdvtMaterials().empty());
  // A length past 32 bits (a 5 GB file) comes back whole.
  VmpAdMaterialRecord m{"http://ad/it's.mp4", 1.5, 5'000'000'000, "abc", 640, 480};
  service.addOneMaterial(m);
  VmpAdMaterialRecord again = m;
  again.width = 1;
  // The second record has the same address and a width of 1; the one row left must still have
  // width 640.
  service.addOneMaterial(again);
  auto all = service.getAllAdvtMaterials();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], m);
  service.deleteOneMaterial(m.url);
  EXPECT_TRUE(service.getAllAdvtMaterials().empty());

  // A material without time, length, width or height: NULL in the table,
  // read back as 0.
  service.addOneMaterial(VmpAdMaterialRecord{"http://ad/bare.jpg", std::nullopt, std::nullopt, "", std::nullopt,
                                             std::nullopt});
  m_db->waitUntilIdle();
  // Reading back gives 0 for NULL as well as for a stored 0, so typeof is asked to tell the two
  // apart.
  EXPECT_EQ(sqlite3("\"select typeof(time), typeof(length), typeof(width), typeof(height) from AdvtMaterial\""),
            "null|null|null|null\n");
  all = service.getAllAdvtMaterials();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], (VmpAdMaterialRecord{"http://ad/bare.jpg", 0.0, 0, "", 0, 0}));
}

TEST_F(DbTest, DownloadTaskStatementsWriteEachColumnAsSpecified) {
  VmpMediaTaskRecord t;
  t.episodeId = "e1";
  t.mediaId = "m1";
  t.mediaName = "电影 'x'";
  t.mediaSize = 1234.9;
  t.downloadState = 2;
  // The insert writes the row and the three statements after it each change a part of it, so one
  // row is expected at the end.
  m_db->execTableUpdate(VmpMediaTableStatements::insert(t));
  m_db->execTableUpdate(VmpMediaTableStatements::storeProgress("e1", 512.3456, 10.005));
  // The picture is stored by media id, while progress and add state go by episode id.
  m_db->execTableUpdate(VmpMediaTableStatements::storePicture("m1", "http://still"));
  m_db->execTableUpdate(VmpMediaTableStatements::storeAddState("e1", 1));
  const auto rows = m_db->executeQuery(VmpMediaTableStatements::loadAll());
  ASSERT_EQ(rows.size(), 1u);
  const auto back = VmpMediaTableStatements::taskFromRow(rows[0]);
  EXPECT_EQ(back.mediaName, t.mediaName);
  // The fraction is cut off, not rounded: 1234.9 becomes 1234.
  EXPECT_EQ(back.mediaSize, 1234);
  // Progress is kept to two decimals: 512.3456 becomes 512.35.
  EXPECT_DOUBLE_EQ(back.downloadProgress, 512.35);
  EXPECT_EQ(back.mediaStill, "http://still");
  EXPECT_EQ(back.addState, 1);
  // The state given at the insert is untouched by the later updates.
  EXPECT_EQ(back.downloadState, 2);
  m_db->execTableUpdate(VmpMediaTableStatements::remove("e1"));
  EXPECT_EQ(count("Media"), 0);
}

// The earlier layouts' records: a download row starts with its texts unset
// and its numbers 0, the media and episode rows with empty texts, the old
// history record unset.
TEST(EarlierLayoutRecords, StartEmpty) {
  const VMDownloadInfo download;
  EXPECT_FALSE(download.hashID || download.requestDownLoadUrl || download.langtype);
  EXPECT_EQ(download.mediaSize, 0);
  EXPECT_EQ(download.downloadState + download.requestClarity + download.isEverStart, 0);
  const VMMediaInfo media;
  // The joined text is empty only if each of the five fields is.
  EXPECT_EQ(
      media.mediaID + media.mediaName + media.mediaType + media.programType + media.mediaModel, "");
  const VMMediaSerialInfo serial;
  EXPECT_EQ(serial.serialID + serial.mediaID + serial.serialTitle + serial.serialindex, "");
  EXPECT_FALSE(VMHistoryInfo{}.startPlayTime);
}
