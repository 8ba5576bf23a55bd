// The task record (information replies, task URL, title, clones), the task
// utility and the per-media collections.

#include "app/CommonService/VmpMediaDownloadInfoListEntity.h"
#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_File.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <thread>

using namespace vmp_test;

namespace task_record_test {

pf::Value json(const std::string& text) { return SafeParser::JSONObjectWithString(text).value_or(pf::Value()); }

const char* kPlayInfo = R"({"episodeId": "701", "mp4": [
  {"name": "标清", "code": "tv", "infohash": "9F3A1C0D2B4E6F8091A2B3C4D5E6F708192A3B4C",
   "filename": "a_tv.mp4", "filesize": 104857600},
  {"name": "", "code": "x", "infohash": "11", "filesize": "1"},
  {"name": "高清", "code": "hd", "infohash": "0A1B2C3D4E5F60718293A4B5C6D7E8F901234567",
   "filename": "a_hd.mp4", "filesize": "3000000000"}]})";

struct Delegate : VmpDownloadMediaDelegate {
  std::vector<std::string> calls;
  void reuestMediaDownloadInfoSucess(const std::shared_ptr<VmpTaskEntity>& t) override { calls.push_back("download|" + t->hashId); }
  void reuestMediaPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& t) override { calls.push_back("play|" + t->hashId); }
  void reuestVideoPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& t) override { calls.push_back("video|" + t->hashId); }
  void reuestLivePlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& t) override {
    calls.push_back("live|" + t->hashId + "|" + t->vmpUrl());
  }
};

class TaskRecordTest : public BridgeTest {
protected:
  std::shared_ptr<VmpTaskEntity> episode(const std::string& code) {
    auto t = VmpTaskEntity::create();
    t->mediaId = "m7";
    t->mediaName = "首登人";
    t->episodeId = "701";
    t->clarityCode = code;
    t->delegate = m_delegate;
    return t;
  }
  // Answers the latest web-API request and lets the record apply it.
  void answer(const VmpApiResult& result) {
    m_api.answer(result);
    drain();
  }
  std::shared_ptr<Delegate> m_delegate = std::make_shared<Delegate>();
};

TEST_F(TaskRecordTest, PlayInformationFillsTheRecordForItsClarity) {
  auto t = episode("tv");
  onTaskQueue([&] { t->reuestMediaPlayInfo(); });
  ASSERT_EQ(m_api.count(), 1u);
  EXPECT_EQ(m_api.last().request.requestKey, 97u);
  EXPECT_EQ(m_api.last().request.requestParaments, (pf::Dictionary{{"id", "701"}}));
  answer(FakeWebApi::success(json(kPlayInfo)));
  EXPECT_EQ(t->hashId, "9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c");
  EXPECT_EQ(t->mediaSize, 104857600);
  EXPECT_EQ(t->clarityName, "标清");
  EXPECT_EQ(t->fileName, "a_tv.mp4");
  EXPECT_EQ(t->supportedClarities, (std::vector<std::string>{"标清", "高清"})) << "an entry without a name is skipped";
  EXPECT_EQ(t->vmpUrl(), "vmp://9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c|auto=4|vt=0|c=|m=m7|ts=104857600|"
                         "sz=104857600|td=0|crt=0|torrent=null.vmp|mn=首登人");
  EXPECT_EQ(t->localDirName, VmpTaskUtility::getDownloadFileSavePath() + "/9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c");
  EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"play|9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c"}));

  // A clarity the reply lacks takes the last entry; sizes past 2 GiB stay
  // whole: clamped to 2,147,483,647, the task URL would tell the kernel the
  // film ends there, and the last 850 MB of it would never be fetched.
  auto other = episode("4k");
  onTaskQueue([&] { other->reuestMediaDownloadInfo(); });
  EXPECT_EQ(m_api.last().request.requestKey, 146u);
  answer(FakeWebApi::success(json(kPlayInfo)));
  EXPECT_EQ(other->clarityCode, "hd");
  EXPECT_EQ(other->mediaSize, 3000000000LL);
  EXPECT_NE(other->vmpUrl().find("|ts=3000000000|sz=3000000000|"), std::string::npos);

  // A failed request leaves the record as it was and still tells the delegate.
  auto failed = episode("tv");
  onTaskQueue([&] { failed->reuestMediaPlayInfo(); });
  answer(FakeWebApi::failure());
  EXPECT_TRUE(failed->hashId.empty());
  EXPECT_EQ(m_delegate->calls.back(), "play|");
}

// A cancelled request is only its own record's: another record's request of
// the same kind, under way at the same time, is still answered (a play left
// while two downloads asked for their information lost both answers, and the
// downloads never reached the kernel).
TEST_F(TaskRecordTest, CancelDropsOnlyTheOwnRecordsAnswer) {
  auto played = episode("tv");
  auto downloaded = episode("hd");
  onTaskQueue([&] {
    played->reuestMediaDownloadInfo();
    downloaded->reuestMediaDownloadInfo();
    played->cancelRequest();
  });
  ASSERT_EQ(m_api.count(), 2u);
  m_api.call(1).completion(FakeWebApi::success(json(kPlayInfo)));
  m_api.call(0).completion(FakeWebApi::success(json(kPlayInfo)));
  drain();
  EXPECT_EQ(downloaded->hashId, "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567");
  EXPECT_TRUE(played->hashId.empty()) << "the cancelled answer is not applied";
  EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"download|0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"}));

  // An answer to a request asked again since is dropped: the latest one counts.
  onTaskQueue([&] {
    played->reuestMediaPlayInfo();
    played->reuestMediaPlayInfo();
  });
  m_api.call(2).completion(FakeWebApi::failure());
  drain();
  EXPECT_EQ(m_delegate->calls.size(), 1u);
  answer(FakeWebApi::success(json(kPlayInfo)));
  EXPECT_EQ(m_delegate->calls.back(), "play|9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c");
  EXPECT_EQ(m_delegate->calls.size(), 2u) << "one asker asking twice is told once";
}

// A record that is both a download and the played episode: the download
// manager asks while the play's request is under way. The one answer that
// counts reaches both, each through its own method; a cancel forgets them.
TEST_F(TaskRecordTest, TheLatestAnswerReachesEveryAskerOfTheRecord) {
  auto t = episode("tv");
  auto download = std::make_shared<Delegate>();
  onTaskQueue([&] {
    t->reuestMediaPlayInfo(); // the play (m_delegate)
    t->delegate = download;
    t->reuestMediaDownloadInfo();
  });
  m_api.call(0).completion(FakeWebApi::success(json(kPlayInfo))); // replaced
  drain();
  EXPECT_TRUE(m_delegate->calls.empty());
  answer(FakeWebApi::failure());
  EXPECT_EQ(download->calls, (std::vector<std::string>{"download|"}));
  EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"play|"}));

  onTaskQueue([&] {
    t->delegate = m_delegate;
    t->reuestMediaPlayInfo();
    t->delegate = download;
    t->reuestMediaDownloadInfo();
    t->cancelRequest();
    t->reuestMediaDownloadInfo(); // the download alone asks again
  });
  answer(FakeWebApi::success(json(kPlayInfo)));
  EXPECT_EQ(download->calls.size(), 2u);
  EXPECT_EQ(m_delegate->calls.size(), 1u) << "the cancelled play is not told";
}

TEST_F(TaskRecordTest, RequestsWithoutTheirIdAnswerAtOnceAndLiveRepliesBuildTheLiveUrl) {
  auto noId = VmpTaskEntity::create();
  noId->delegate = m_delegate;
  onTaskQueue([&] {
    noId->reuestMediaDownloadInfo();
    noId->reuestVideoPlayInfo();
    noId->reuestLivePlayInfo();
  });
  EXPECT_EQ(m_api.count(), 0u);
  EXPECT_EQ(m_delegate->calls.size(), 3u);

  auto live = VmpTaskEntity::create();
  live->liveId = "cctv1";
  live->delegate = m_delegate;
  onTaskQueue([&] { live->reuestLivePlayInfo(); });
  EXPECT_EQ(m_api.last().request.requestKey, 99u);
  answer(FakeWebApi::success(json(R"({"live": "cctv1", "name": "综合频道", "selected": "2", "ts": [
      {"name": "标清", "definition": "1", "infohash": "AAAABBBBCCCCDDDDEEEEFFFF0000111122223333"},
      {"name": "高清", "definition": "2", "infohash": "4444555566667777888899990000AAAABBBBCCCC"}]})")));
  EXPECT_EQ(m_delegate->calls.back(), "live|4444555566667777888899990000aaaabbbbcccc|"
                                      "vmp://4444555566667777888899990000aaaabbbbcccc|vt=2|mn=综合频道");
  EXPECT_EQ(live->clarityName, "高清");
}

TEST_F(TaskRecordTest, TitleVarietyPlayableDurationAndTheFirstBuiltUrl) {
  struct Case {
    const char* media;
    const char* episode;
    const char* title;
  };
  for (const auto& c : {Case{"剧", "剧", "剧"}, Case{"剧", "", "剧"}, Case{"剧", "第1集", "剧-第1集"},
                        Case{"", "第1集", ""}, Case{"", "", ""}}) {
    auto t = VmpTaskEntity::create();
    t->mediaName = c.media;
    t->episodeName = c.episode;
    EXPECT_EQ(t->title(), c.title) << c.media << "/" << c.episode;
  }
  for (const auto& [num, variety, asInt] :
       {std::tuple{"20150101", true, 20150101}, {"12", false, 12}, {"", false, 0}, {"ab", false, 0}}) {
    auto t = VmpTaskEntity::create();
    t->setEpisodeNum(num);
    EXPECT_EQ(t->isVarietyNum(), variety) << num;
    EXPECT_EQ(t->episodeNumForInt(), asInt) << num;
  }
  auto t = VmpTaskEntity::create();
  t->setPlayAbleDuration(12.5f);
  EXPECT_EQ(t->playAbleDuration(), 12.5f);
  t->downloadState = kDownloadStateFinished;
  EXPECT_EQ(t->playAbleDuration(), 1000.0f);
  t->downloadState = kDownloadStateDownloading;
  EXPECT_EQ(t->playAbleDuration(), 1000.0f) << "the stored value stays 1000";

  auto early = VmpTaskEntity::create();
  early->hashId = std::string(40, 'a');
  const std::string first = early->vmpUrl();
  early->mediaSize = 99;
  EXPECT_EQ(early->vmpUrl(), first);
  EXPECT_NE(first.find("|ts=0|sz=0|"), std::string::npos);
}

TEST_F(TaskRecordTest, ClonesForAnotherClarity) {
  auto t = episode("tv");
  // Without an information list the record takes the code itself.
  EXPECT_EQ(t->cloneTaskWithClarityCode("hd"), t);
  EXPECT_EQ(t->clarityCode, "hd");
  t->clarityCode = "tv";
  onTaskQueue([&] { t->reuestMediaPlayInfo(); });
  answer(FakeWebApi::success(json(kPlayInfo)));
  EXPECT_EQ(t->cloneTaskWithClarityCode("tv"), t);
  EXPECT_EQ(t->cloneTaskWithClarityName("标清"), t);
  auto hd = t->cloneTaskWithClarityCode("hd");
  ASSERT_NE(hd, t);
  EXPECT_EQ(hd->hashId, "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567");
  EXPECT_EQ(hd->episodeId, "701");
  EXPECT_EQ(hd->downloadState, kDownloadStateWaiting);
  EXPECT_EQ(hd->taskState, kTaskStateNotAdded);
  EXPECT_EQ(hd->mediaDownloadInfoList, t->mediaDownloadInfoList);
  EXPECT_NE(hd->addTaskSerialNum(), t->addTaskSerialNum()) << "each record has its own serial place";
}

// A record on screen is rewritten on the task queue (a retried download's
// information reply, its error text, a new picture) while the main thread
// draws it: every text the screens read comes whole, the old or the new one
// (with plain strings this was a data race: a torn or freed buffer).
TEST_F(TaskRecordTest, TextsRewrittenOnTheTaskQueueAreReadWholeElsewhere) {
  auto t = episode("tv");
  const VmpApiResult reply = FakeWebApi::success(json(kPlayInfo));
  const std::string tvHash = "9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c";
  const std::string hdHash = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";
  const std::vector<std::string> errors = {"无法获取媒体信息,点击下载重试", "磁盘空间不足,清理空间后点击下载重试"};
  const std::vector<std::string> stills = {"http://img/a-long-enough-picture-address.jpg", "http://img/b.jpg"};
  std::atomic<bool> done{false};
  std::thread writer([&] { // the task queue's part
    for (int i = 0; i < 2000; ++i) {
      t->clarityCode = i % 2 == 0 ? "tv" : "hd";
      t->requestFinished(reply);
      t->errorCodeText = errors[i % 2];
      t->mediaStill = stills[i % 2];
    }
    done = true;
  });
  int reads = 0;
  int torn = 0;
  auto oneOf = [&](const std::string& value, std::initializer_list<std::string> allowed) {
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) ++torn;
  };
  while (!done.load() || reads == 0) { // the main thread's part: a cell drawn again and again
    ++reads;
    oneOf(t->hashId, {"", tvHash, hdHash});
    oneOf(t->clarityName, {"", "标清", "高清"});
    oneOf(t->fileName, {"", "a_tv.mp4", "a_hd.mp4"});
    oneOf(t->errorCodeText, {"", errors[0], errors[1]});
    oneOf(t->mediaStill, {"", stills[0], stills[1]});
    const std::string dir = t->localDirName;
    if (!dir.empty() && dir.find(tvHash) == std::string::npos && dir.find(hdHash) == std::string::npos) ++torn;
    const std::vector<std::string> clarities = t->supportedClarities;
    if (!clarities.empty() && clarities != std::vector<std::string>{"标清", "高清"}) ++torn;
    const int64_t size = t->mediaSize;
    if (size != 0 && size != 104857600 && size != 3000000000LL) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(t->hashId, hdHash);
  EXPECT_EQ(t->errorCodeText, errors[1]);
}

TEST_F(TaskRecordTest, UtilityParsesUrlsAndKeepsTheDownloadLimit) {
  const std::string hash40(40, 'A');
  EXPECT_EQ(VmpTaskUtility::p2pHashIDFromVmpUrl("vmp://" + hash40.substr(1)), std::nullopt);
  EXPECT_EQ(VmpTaskUtility::p2pHashIDFromVmpUrl("vmp://" + hash40 + "|vt=0"), std::string(40, 'a'));
  EXPECT_EQ(VmpTaskUtility::p2pHashIDFromVmpUrl("http://" + hash40), std::nullopt);
  EXPECT_EQ(VmpTaskUtility::addParamForP2pVmpUrl("vmp://h|vt=1|x|vt=1", "剧", "1"), "vmp://h|vt=0|x|vt=1|fn=剧|mn=1");
  EXPECT_EQ(VmpTaskUtility::addParamForP2pVmpUrl("vmp://h", "", ""), "vmp://h|fn=|mn=");

  EXPECT_EQ(VmpTaskUtility::getMaxDownloadNumber(), 2);
  EXPECT_EQ(m_defaults->object("MaxDownloadNumber"), pf::Value(2));
  VmpTaskUtility::setMaxDownloadNumber(3);
  EXPECT_EQ(VmpTaskUtility::getMaxDownloadNumber(), 3);

  // A stored task's folder is found where its files lie.
  const std::string name(40, 'c');
  const std::string caches = VmpTaskUtility::getDownloadFileCacheSavePath() + "/" + name;
  const std::string documents = VmpTaskUtility::getDownloadFileDocumentSavePath() + "/" + name;
  ASSERT_TRUE(VMUtility_File::createDirectory(caches));
  EXPECT_EQ(VmpTaskUtility::findDownloadFileSavePath(name), caches);
  ASSERT_TRUE(VMUtility_File::createDirectory(documents));
  EXPECT_EQ(VmpTaskUtility::findDownloadFileSavePath(name), documents);
}

TEST(VmpCollectionTaskTest, AggregateStateFollowsTheListsInOrder) {
  auto task = [](int32_t state) {
    auto t = VmpTaskEntity::create();
    t->downloadState = state;
    return t;
  };
  using L = VmpCollectionTask::List;
  struct Case {
    std::vector<std::pair<L, int32_t>> entries;
    int32_t state;
  };
  const Case cases[] = {
      {{}, 9},
      {{{L::kUnfinished, kDownloadStateAddFailed}}, 9},
      {{{L::kUnfinished, kDownloadStateWaiting}, {L::kPaused, kDownloadStatePaused}}, 3},
      {{{L::kDownloading, kDownloadStateDownloading}, {L::kUnfinished, kDownloadStateWaiting}}, 1},
      {{{L::kPaused, kDownloadStatePaused}}, 2},
      {{{L::kFinished, kDownloadStateFinished}}, 4},
      {{{L::kFinished, kDownloadStateFinished}, {L::kUnfinished, kDownloadStateAddFailed}}, 9},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    VmpCollectionTask c;
    for (const auto& [list, state] : cases[i].entries)
      c.add(list, task(state));
    c.updateDownloadState();
    EXPECT_EQ(c.downloadState(), cases[i].state) << "case " << i;
  }
}

TEST(VmpCollectionTaskTest, EpisodeListsAreSortedNewestDateFirstForVarietyMedia) {
  for (const bool variety : {false, true}) {
    VmpCollectionTask c;
    c.isVariety = variety;
    for (const char* num : {"20150102", "20150101", "20150103"}) {
      auto t = VmpTaskEntity::create();
      t->setEpisodeNum(num);
      c.add(VmpCollectionTask::List::kAll, t);
      c.add(VmpCollectionTask::List::kAll, t); // already held: not added twice
    }
    std::vector<std::string> order;
    for (const auto& t : c.allTasks())
      order.push_back(t->episodeNum());
    EXPECT_EQ(order, variety ? (std::vector<std::string>{"20150103", "20150102", "20150101"})
                             : (std::vector<std::string>{"20150101", "20150102", "20150103"}));
  }
}

} // namespace task_record_test
