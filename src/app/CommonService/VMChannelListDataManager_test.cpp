/*
 * Drives the channel list manager through fake services, with a private notification center and
 * the main run loop bound to the test thread. The fake request only stores the completion, so each
 * test chooses when and how often a request is answered, and deliver() then runs the main queue to
 * let the manager handle it. Tests set the network and audit fields before the step that reads
 * them, then check the list, the posted names and the number of requests.
 */
#include "app/CommonService/VMChannelListDataManager.h"

#include "app/CommonService/VMChannelListEntity.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Manager = VMChannelListDataManager;

// Fake services: requests are recorded and answered by the test; the
// review-status state and the network are plain fields.
class ChannelListTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::runloop::RunLoop::main().bind_to_current_thread();
    m_center = pf::NotificationCenter::create();
    // Must be in place before make(), since the manager registers its observers on whatever center
    // is current.
    VmpAppStores::useCenter(m_center.get());
    for (const char* name : {Manager::kLoadSuccessNotification, Manager::kRefreshNavigationBarNotification}) {
      m_observations.push_back(m_center->observe(name, [this](const pf::Notification& n) { m_posted.push_back(n.name); }));
    }
  }
  void TearDown() override {
    // The manager goes first, while the test's center is still installed, because its destructor
    // removes its observers there. The fakes also capture the fixture and must not outlive it.
    m_manager.reset();
    platform::runloop::RunLoop::main().run_until_idle();
    m_observations.clear();
    VmpAppStores::useCenter(nullptr);
  }

  Manager::Services services() {
    Manager::Services s;
    // A completion stays here after use, so one request can be answered twice, as with a cached
    // and then a network answer.
    s.request = [this](Manager::Completion done) { m_requests.push_back(std::move(done)); };
    s.isNetAvailable = [this] { return m_netUp; };
    s.auditIsOpened = [this] { return m_auditOpen; };
    s.auditRequestFinished = [this] { return m_auditFinished; };
    s.setAuditWaitingResponse = [this](bool w) { m_auditWaiting = w; };
    s.auditMusicInfo = [this] { return m_music; };
    return s;
  }
  void make() { m_manager = Manager::create(services()); }

  static VMDisToUIDelegateEntity answer(const std::vector<std::string>& templates, int source = 3) {
    auto list = std::make_shared<VMChannelListEntity>();
    // The list is engaged even with no templates, so answer({}) means an empty list and not a
    // missing one.
    list->channels.emplace();
    int id = 1;
    for (const auto& t : templates) {
      auto item = std::make_shared<VMChannelListItemEntity>();
      item->channelId = std::to_string(id++);
      item->templateType = t;
      list->channels->push_back(item);
    }
    VMDisToUIDelegateEntity r;
    r.requestSourceType = source;
    r.returnType = 0;
    r.returnObj = list;
    return r;
  }
  static VMDisToUIDelegateEntity failure(int source = 3) {
    VMDisToUIDelegateEntity r;
    r.requestSourceType = source;
    r.returnType = 1;
    return r;
  }
  // Delivers `result` to request number `index` and runs the main queue.
  void deliver(size_t index, const VMDisToUIDelegateEntity& result) {
    ASSERT_LT(index, m_requests.size());
    m_requests[index](result);
    // Without this the answer would still be queued and the expectations would see the old state.
    platform::runloop::RunLoop::main().run_until_idle();
  }
  std::vector<std::string> templates() const {
    std::vector<std::string> out;
    for (const auto& c : m_manager->getChannelListData()) out.push_back(c->templateType.value_or("?"));
    return out;
  }

  std::shared_ptr<pf::NotificationCenter> m_center;
  std::vector<pf::Observation> m_observations;
  std::vector<std::string> m_posted;
  std::vector<Manager::Completion> m_requests;
  bool m_netUp = true;
  bool m_auditOpen = false;
  bool m_auditFinished = true;
  bool m_auditWaiting = false;
  // "mid" is a number on purpose, to cover its conversion to the text "88"; icon2 and icon3 are
  // left out to stay unset.
  pf::Value m_music = pf::Dictionary{{"mid", pf::Value(int64_t{88})}, {"name", "Music"}, {"icon1", "a.png"}};
  std::shared_ptr<Manager> m_manager;
};

TEST_F(ChannelListTest, KeepsKnownTemplatesAndAppendsMusicThenAnnounces) {
  make();
  ASSERT_EQ(m_requests.size(), 1u); // asked at creation
  EXPECT_TRUE(m_manager->getChannelListData().empty());

  // The "cmusic" sent here is dropped like "cunknown"; the one expected at the end of the list
  // comes from m_music.
  deliver(0, answer({"cmedia", "cmusic", "clive", "cunknown"}));
  EXPECT_EQ(templates(), (std::vector<std::string>{"cmedia", "clive", "cmusic"}));
  auto music = m_manager->getChannelListData().back();
  EXPECT_EQ(music->channelId, "88");
  EXPECT_EQ(music->code, "music");
  EXPECT_EQ(music->name, "Music");
  EXPECT_EQ(music->icon1, "a.png");
  EXPECT_FALSE(music->icon2.has_value());
  EXPECT_EQ(m_posted, (std::vector<std::string>{Manager::kLoadSuccessNotification,
                                                Manager::kRefreshNavigationBarNotification}));
}

TEST_F(ChannelListTest, WithoutMusicItemOnlyTheFilteredList) {
  m_music = pf::Value();
  make();
  deliver(0, answer({"cvideo", "web", "capp", "cpersonal", "cstill", "cvariety"}));
  EXPECT_EQ(templates(), (std::vector<std::string>{"cvideo", "web", "capp", "cpersonal", "cstill", "cvariety"}));
  // The announcement does not depend on a music item.
  EXPECT_EQ(m_posted.size(), 2u);
}

TEST_F(ChannelListTest, WaitsForReviewStatusBeforeAnnouncing) {
  m_auditFinished = false;
  make();
  deliver(0, answer({"cmedia"}));
  EXPECT_TRUE(m_auditWaiting);
  EXPECT_TRUE(m_posted.empty());
  // The list can be read before it is announced, still without the music channel.
  EXPECT_EQ(templates(), (std::vector<std::string>{"cmedia"}));

  m_center->post(VmpAppAuditService::kAuditMusicInfoLoadSuccessNotification);
  EXPECT_EQ(templates(), (std::vector<std::string>{"cmedia", "cmusic"}));
  EXPECT_EQ(m_posted.size(), 2u);
  // The observer is gone after the first announcement.
  m_center->post(VmpAppAuditService::kAuditMusicInfoLoadSuccessNotification);
  EXPECT_EQ(m_posted.size(), 2u);
}

TEST_F(ChannelListTest, CachedThenNetworkAnswerReplacesTheList) {
  make();
  deliver(0, answer({"cmedia", "cvideo"}, 1));
  deliver(0, answer({"cstill"}, 3));
  EXPECT_EQ(templates(), (std::vector<std::string>{"cstill", "cmusic"}));
  // Two notifications for each of the two answers; the single "cmusic" above shows that the first
  // answer's music channel was replaced with its list.
  EXPECT_EQ(m_posted.size(), 4u);
}

TEST_F(ChannelListTest, EmptyAnswersAndCancellationsChangeNothing) {
  make();
  deliver(0, answer({}));
  VMDisToUIDelegateEntity cancelled;
  cancelled.requestSourceType = 3;
  cancelled.returnType = 2;
  deliver(0, cancelled);
  deliver(0, failure(1)); // a failed cache read is ignored
  EXPECT_TRUE(m_manager->getChannelListData().empty());
  // Still unset, not merely empty: none of the three answers reached the filter.
  EXPECT_FALSE(m_manager->dataArray().has_value());
  EXPECT_TRUE(m_posted.empty());
  EXPECT_EQ(m_requests.size(), 1u);
}

TEST_F(ChannelListTest, FailuresWithNetworkUpRetryAtMostFourTimes) {
  make();
  // Each failure adds a request until the retries run out: the size grows from 1 to 5, the failure
  // at index 4 adds none, and the loop ends at index 5. The limit of 6 stops it should retries
  // never end.
  for (size_t i = 0; i < 6 && i < m_requests.size(); ++i) deliver(i, failure());
  EXPECT_EQ(m_requests.size(), 5u); // the first and four retries
  EXPECT_EQ(m_manager->retryRequestTimes(), 4u);

  // A later explicit request still asks, but its failure no longer retries.
  m_manager->requestChannelListData();
  ASSERT_EQ(m_requests.size(), 6u);
  deliver(5, failure());
  EXPECT_EQ(m_requests.size(), 6u);
}

TEST_F(ChannelListTest, FailureWithNetworkDownWaitsForTheNetwork) {
  m_netUp = false;
  make();
  deliver(0, failure());
  EXPECT_EQ(m_requests.size(), 1u);
  // The manager hears this but keeps its observer, since the network check fails.
  m_center->post(VMNetworkMonitor::kStatusChangedNotification); // still down
  EXPECT_EQ(m_requests.size(), 1u);
  m_netUp = true;
  m_center->post(VMNetworkMonitor::kStatusChangedNotification);
  EXPECT_EQ(m_requests.size(), 2u);
  m_center->post(VMNetworkMonitor::kStatusChangedNotification); // observer dropped
  EXPECT_EQ(m_requests.size(), 2u);
}

TEST_F(ChannelListTest, FailureAfterAListKeepsIt) {
  make();
  deliver(0, answer({"cmedia"}));
  m_manager->requestChannelListData();
  // The network is up and no retry has been used, so only the held list prevents a new request.
  deliver(1, failure());
  EXPECT_EQ(m_requests.size(), 2u);
  EXPECT_EQ(templates(), (std::vector<std::string>{"cmedia", "cmusic"}));
}

TEST_F(ChannelListTest, ReviewCloseAsksAgainUntilAnAnswerFindsReviewOff) {
  m_auditOpen = true;
  make();
  m_center->post(VmpAppAuditService::kAuditClosedNotification);
  EXPECT_EQ(m_requests.size(), 2u);
  // The observer was added at creation because the audit was open; a successful answer that finds
  // it closed removes it, so the second posting sends nothing.
  m_auditOpen = false;
  deliver(1, answer({"cmedia"}));
  m_center->post(VmpAppAuditService::kAuditClosedNotification);
  EXPECT_EQ(m_requests.size(), 2u);
}

TEST_F(ChannelListTest, WithoutReviewNoCloseObserver) {
  make();
  // The audit was closed at creation, so start() did not register for this.
  m_center->post(VmpAppAuditService::kAuditClosedNotification);
  EXPECT_EQ(m_requests.size(), 1u);
}

TEST_F(ChannelListTest, AnswerAfterTheManagerIsGoneIsDropped) {
  make();
  auto done = m_requests[0];
  m_manager.reset();
  // Called directly after the manager is destroyed: the block is still queued, but its weak
  // pointer no longer locks.
  done(answer({"cmedia"}));
  platform::runloop::RunLoop::main().run_until_idle();
  EXPECT_TRUE(m_posted.empty());
}

} // namespace
