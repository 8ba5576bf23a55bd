// The web-API road against vmtestbed's web-API stand-in: entities from plain
// and scrambled replies, failures as the caller sees them, the response cache
// on the platform's manual clock, review-mode hosts, cancellation, and the
// bare-answer keys through the application context's seam.

#include "app/CommonService/VMAsynNetwork.h"
#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VMNetWorkServiceBase.h"
#include "app/CommonService/VmpDistributeDataCenter.h"
#include "app/CommonService/VmpNetWorkServiceCache.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpWebApiRoad.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "app/Utility/VmpWebApiPort.h"
#include "foundation/VmSettings.h"
#include "platform/AppHome.h"
#include "platform/ManualClock.h"
#include "platform/Reachability.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include "vm_test_dirs.h"

namespace {

// The reply entity of key 139 as a test declares it (the catalogue's own
// classes come with the entity Parts); passed through "returnClass".
class TestEpisode : public VMEntityBase {
public:
  // The macro declares entityClass(), which is defined below, outside the class.
  VM_ENTITY(TestEpisode)
  std::optional<std::string> episodeId;
  // An optional keeps a field that the reply left out apart from one that came as empty text.
  std::optional<std::string> num;
  std::optional<std::string> name;
};

class TestEpisodes : public VMEntityBase {
public:
  VM_ENTITY(TestEpisodes)
  std::optional<std::string> media;
  std::optional<std::string> name;
  // Filled from the key "template", which is a C++ keyword and cannot be a member's name; the
  // mapping is in entityClass() below.
  std::optional<std::string> mediaTemplate;
  std::optional<std::string> total;
  VMEntityList<TestEpisode> episodes;
};

const VMEntityClass& TestEpisode::entityClass() {
  using P = VMProps<TestEpisode>;
  // A local static is built once, on the first call, and C++ makes that first call thread-safe. A
  // third argument of P::text gives the reply's key where it differs from the property name, as
  // "id" does for episodeId.
  static const VMEntityClass c = VMEntityClass::define<TestEpisode>(
      "WebApiTestEpisode", &VMEntityBase::entityClass(),
      {P::text("episodeId", &TestEpisode::episodeId, "id"), P::text("num", &TestEpisode::num),
       P::text("name", &TestEpisode::name)});
  return c;
}

const VMEntityClass& TestEpisodes::entityClass() {
  using T = TestEpisodes;
  using P = VMProps<T>;
  // "WebApiTestEpisodes" is the text that the tests pass as "returnClass", so the two must match.
  // SetUp calls this function once, so the definition has run before a request names the class.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "WebApiTestEpisodes", &VMEntityBase::entityClass(),
      {P::text("media", &T::media), P::text("name", &T::name), P::text("mediaTemplate", &T::mediaTemplate, "template"),
       P::text("total", &T::total), P::list<TestEpisode>("episodes", &T::episodes)});
  return c;
}

// Polls what the network threads change by themselves until it holds, pausing
// between looks so that they have the processor; the bound only catches a hang.
bool pollUntil(const std::function<bool()>& holds) {
  // A steady clock is used, so neither a change of the system time nor a test's manual clock moves
  // the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The condition is looked at before the deadline, so one that already holds returns true without
  // a pause.
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Deliveries of one request, in order; waits are bounded guards, not sleeps.
class Deliveries {
public:
  // The block keeps a pointer to this object, so the object must outlive every delivery that can
  // still come. Each call appends under the lock and then wakes waitFor.
  VmpNetworkInterface::CompleteBlock block() {
    return [this](const VMDisToUIDelegateEntity& r) {
      std::lock_guard lock(m_mutex);
      m_results.push_back(r);
      m_cv.notify_all();
    };
  }
  // Returns a copy of everything delivered so far, which can be more than n. A timeout records a
  // failure but still returns the shorter list, since EXPECT does not leave the function.
  std::vector<VMDisToUIDelegateEntity> waitFor(size_t n) {
    std::unique_lock lock(m_mutex);
    EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_results.size() >= n; }))
        << "waited for " << n << " deliveries, got " << m_results.size();
    return m_results;
  }
  // Looks without waiting. To show that nothing was delivered, a test first has to let the work
  // finish, for example with drainQueue.
  size_t count() {
    std::lock_guard lock(m_mutex);
    return m_results.size();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<VMDisToUIDelegateEntity> m_results;
};

class WebApiRoadTest : public ::testing::Test {
protected:
  // The order matters: home folder, testbed and settings come first, then the singletons are
  // dropped so that none goes on with an earlier test's paths, cache rules or requests, and only
  // then is the road installed.
  void SetUp() override {
    m_home = std::make_unique<VM::VmTempDir>("vm.webapi.");
    pf::AppHome::set_root((m_home->path() / "home").string());
    // Forced to wired, so that the tests do not depend on the network state of the machine they
    // run on.
    pf::Reachability::shared().set_forced_kind(pf::ConnectionKind::kWired);
    m_testbed = std::make_unique<VM::VmTestbed>();
    VM::settings_reset();
    ASSERT_TRUE(VM::settings_load_file(m_testbed->settings_path().string()));
    VmpHttpRequestPerformer::setConnectTo({});
    VMLocalFilePathManager::releaseInstance();
    VmpNetworkInterface::releaseInstance();
    VmpNetWorkServiceCache::releaseInstance();
    VmpDistributeDataCenter::releaseInstance();
    VmpWebApiRoad::install();
    // The review flag is process-wide, so it is cleared here and again in TearDown; left on, it
    // would send the next test to the review hosts.
    VmpWebApiPort::setIsAppAudit(false);
    (void)TestEpisodes::entityClass();
  }
  // The network singletons go while the testbed still runs, and the testbed goes last. The forced
  // connection kind is lifted with nullopt, which is no kind at all rather than another one.
  void TearDown() override {
    VmpWebApiPort::setIsAppAudit(false);
    VmpNetworkInterface::releaseInstance();
    VmpNetWorkServiceCache::releaseInstance();
    VmpHttpRequestPerformer::setConnectTo({});
    VM::settings_reset();
    pf::Reachability::shared().set_forced_kind(std::nullopt);
    m_testbed.reset();
  }

  // Sets an answer switch of the web-API stand-in.
  void answer(const std::string& json) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(m_testbed->port("webapi")));
    Poco::Net::HTTPRequest request("POST", "/__vmtestbed/answers", Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentLength(static_cast<std::streamsize>(json.size()));
    session.sendRequest(request) << json;
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    // ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK) << body;
  }

  // Lines of the stand-in's request log that contain `text`.
  size_t logged(const std::string& text) {
    // Reads the log as it is at this moment, without waiting, so a test calls it after the answer
    // was heard. Each matching line adds one, however often the text occurs in it.
    std::istringstream in(m_testbed->read_received("webapi"));
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
  }

  static pf::Dictionary episodesOverrides() { return pf::Dictionary{{"returnClass", "WebApiTestEpisodes"}}; }

  // Makes one request and blocks until `expected` deliveries have come. A stale cache hit delivers
  // twice; the test for that holds its own Deliveries instead of using this helper.
  std::vector<VMDisToUIDelegateEntity> run(uint64_t key, pf::Dictionary query, pf::Dictionary other, size_t expected = 1) {
    Deliveries deliveries;
    VmpNetworkInterface::sharedInstance()->asynRequestData(key, std::move(query), std::move(other), deliveries.block());
    return deliveries.waitFor(expected);
  }

  // Members are destroyed in reverse order, so the home folder outlasts the testbed even if
  // TearDown did not run.
  std::unique_ptr<VM::VmTempDir> m_home;
  std::unique_ptr<VM::VmTestbed> m_testbed;
};

TEST_F(WebApiRoadTest, PlainScrambledAndTopLevelRepliesGiveTheSameEntity) {
  const auto plain = run(139, {{"id", "7"}}, episodesOverrides());
  ASSERT_EQ(plain.size(), 1u);
  const auto& r = plain[0];
  // In these tests returnType 0 is success and 1 failure; dataSourceType is 2 for an answer from
  // the network, 1 for one from the cache and 0 for a failed request.
  EXPECT_EQ(r.returnType, 0);
  EXPECT_EQ(r.dataSourceType, 2);
  EXPECT_EQ(r.requestSourceType, 3);
  EXPECT_EQ(r.errorCode, 200);
  // The cast gives null if the road built some other class, so the assertion below also checks
  // that "returnClass" was honoured.
  auto entity = std::dynamic_pointer_cast<TestEpisodes>(r.returnObj);
  ASSERT_TRUE(entity);
  EXPECT_EQ(entity->name, "The Lantern Keeper"); // trimmed
  EXPECT_EQ(entity->total, "3");                 // a number as text
  EXPECT_EQ(entity->mediaTemplate, "tv");
  ASSERT_TRUE(entity->episodes);
  ASSERT_EQ(entity->episodes->size(), 3u);
  EXPECT_EQ((*entity->episodes)[2]->num, "3");
  ASSERT_TRUE(r.originData);
  // The retcode belongs to the envelope: it has become errorCode and must not remain in the data
  // given to the caller.
  EXPECT_FALSE(r.originData->count("retcode"));
  // The caller passed only id=7; cl and si are added by the road. The count of 1 also shows that
  // the request was not repeated.
  EXPECT_EQ(logged("GET /v5/media/episode?cl=ipad&id=7&si=0"), 1u);

  for (const char* rule : {R"({"path": "/v5/media/episode", "mode": "scrambled", "even": true})",
                           R"({"path": "/v5/media/episode", "mode": "scrambled", "odd": true, "key": "0B05060D"})",
                           R"({"path": "/v5/media/episode", "mode": "top"})"}) {
    answer(rule);
    const auto again = run(139, {{"id", "7"}}, episodesOverrides());
    ASSERT_EQ(again.size(), 1u) << rule;
    EXPECT_EQ(again[0].returnType, 0) << rule;
    ASSERT_TRUE(again[0].returnObj) << rule;
    // Compares the values of the whole tree, episodes included, with the entity from the plain
    // reply. The pointers differ, as each reply builds its own entity.
    EXPECT_EQ(again[0].returnObj->toValue(), entity->toValue()) << rule;
  }
}

TEST_F(WebApiRoadTest, FailuresReachTheCallerAsSpecified) {
  // The cases fall into three groups. A reply with a failing retcode passes on its code and
  // message; one that cannot be read, or has no retcode, gives 0 and no message; and a bare
  // retcode of 200 with no other field is still a failure, although errorCode is 200.
  struct Case {
    std::string rule;
    int64_t errorCode;
    std::optional<std::string> retmsg;
  } cases[] = {
      {R"({"path": "/v5/media/episode", "retcode": "500", "retmsg": "busy"})", 500, "busy"},
      {R"({"path": "/v5/media/episode", "mode": "scrambled", "retcode": "404", "retmsg": "gone"})", 404, "gone"},
      {R"({"path": "/v5/media/episode", "mode": "raw", "body": "<html>oops</html>"})", 0, std::nullopt},
      {R"({"path": "/v5/media/episode", "mode": "raw", "body": "{\"encrypt\":\"1\",\"data\":\"zz\"}"})", 0, std::nullopt},
      {R"({"path": "/v5/media/episode", "payload": {"name": "no retcode"}})", 0, std::nullopt},
      {R"({"path": "/v5/media/episode", "payload": {"retcode": 200}})", 200, std::nullopt},
  };
  for (const auto& c : cases) {
    answer(c.rule);
    const auto results = run(139, {{"id", "7"}}, episodesOverrides());
    ASSERT_EQ(results.size(), 1u) << c.rule;
    EXPECT_EQ(results[0].returnType, 1) << c.rule;
    EXPECT_EQ(results[0].errorCode, c.errorCode) << c.rule;
    // Both sides are optionals, so nullopt demands that no message was set; an empty one would
    // fail.
    EXPECT_EQ(results[0].returnErrorStr, c.retmsg) << c.rule;
    EXPECT_FALSE(results[0].returnObj) << c.rule;
    EXPECT_EQ(results[0].dataSourceType, 0) << c.rule;
  }
  // A transfer failure (bytes that are not HTTP): state 1, no retcode.
  m_testbed->set_fault({"/v5/media/episode", VM::FaultKind::kMalformed, 0, "webapi", 1});
  const auto broken = run(139, {{"id", "7"}}, episodesOverrides());
  EXPECT_EQ(broken[0].returnType, 1);
  EXPECT_EQ(broken[0].errorCode, 0);
  // A key the table does not hold is dropped: no call, no traffic.
  Deliveries none;
  VmpNetworkInterface::sharedInstance()->asynRequestData(199, pf::Dictionary{}, std::nullopt, none.block());
  // The request is handled on a queue, so the queue is drained before the count; without this the
  // zero could merely mean that the key had not been looked at yet.
  VmpNetworkInterface::sharedInstance()->drainQueue();
  EXPECT_EQ(none.count(), 0u);
}

TEST_F(WebApiRoadTest, CacheAnswersFreshAloneAndStaleBeforeTheNetwork) {
  // The manual clock decides the age of a cache entry, so the test passes 90 seconds without
  // waiting for them.
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scoped(clock);
  // The rule keeps episode replies fresh for 60000 ms, that is 60 s. SetUp and TearDown release
  // the cache instance, so the rule does not reach other tests.
  VmpNetWorkServiceCache::sharedInstance()->install(VmpNetworkCacheConfigEntity::fromRulesDictionary(
      *SafeParser::JSONObjectWithString(R"({"rules": [{"pattern": ".*/v5/media/episode\\?.*", "expireInMillis": "60000"}]})")));

  const auto first = run(139, {{"id", "7"}}, episodesOverrides());
  EXPECT_EQ(first[0].dataSourceType, 2);
  EXPECT_EQ(logged("/v5/media/episode"), 1u);

  // 30 s is within the 60 s of the rule, so the next call must be answered from the cache alone,
  // with one delivery.
  clock->advance_seconds(30);
  const auto fresh = run(139, {{"id", "7"}}, episodesOverrides());
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].returnType, 0);
  EXPECT_EQ(fresh[0].dataSourceType, 1);
  EXPECT_EQ(fresh[0].requestSourceType, 1);
  EXPECT_EQ(fresh[0].requestUrl, "http://pmedia.vmtestbed.invalid/v5/media/episode"); // the base URL
  ASSERT_TRUE(fresh[0].returnObj);
  // The entity rebuilt from the stored reply has to equal the one built from the network's answer,
  // field by field.
  EXPECT_EQ(fresh[0].returnObj->toValue(), first[0].returnObj->toValue());
  EXPECT_EQ(logged("/v5/media/episode"), 1u); // no request went out
  // A fresh hit ends the request. The first request's entry leaves the list
  // on the network's thread just after its caller heard the answer: on a
  // busy machine it was still there when this line looked.
  EXPECT_TRUE(pollUntil([] { return VmpNetworkInterface::sharedInstance()->runningRequestCount() == 0; }))
      << VmpNetworkInterface::sharedInstance()->runningRequestCount();

  answer(R"({"path": "/v5/media/episode", "payload": {"retcode": "200", "name": "Second airing"}})");
  clock->advance_seconds(60); // 90 s after the answer was stored
  Deliveries stale;
  VmpNetworkInterface::sharedInstance()->asynRequestData(139, pf::Dictionary{{"id", "7"}}, episodesOverrides(),
                                                          stale.block());
  // One request, two deliveries: the stale copy, so that the caller has something to show at once,
  // and then the new answer.
  const auto both = stale.waitFor(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].dataSourceType, 1); // the stale copy first
  EXPECT_EQ(std::dynamic_pointer_cast<TestEpisodes>(both[0].returnObj)->name, "The Lantern Keeper");
  EXPECT_EQ(both[1].dataSourceType, 2); // then the network's answer
  EXPECT_EQ(std::dynamic_pointer_cast<TestEpisodes>(both[1].returnObj)->name, "Second airing");
  EXPECT_EQ(logged("/v5/media/episode"), 2u);

  // The network's answer replaced the file: fresh again, with the new entity.
  const auto replaced = run(139, {{"id", "7"}}, episodesOverrides());
  // The clock has not moved since the second answer was stored, so this one is fresh. The log
  // count below stays at 2.
  EXPECT_EQ(std::dynamic_pointer_cast<TestEpisodes>(replaced[0].returnObj)->name, "Second airing");
  EXPECT_EQ(logged("/v5/media/episode"), 2u);
  // A URL no rule matches is neither read from nor written to the cache.
  const auto unmatched = run(1, {}, {});
  EXPECT_EQ(unmatched[0].dataSourceType, 2);
  // Looks in the place where the cache would have stored this URL's answer and expects nothing
  // there.
  EXPECT_FALSE(VMNetWorkServiceBase::readCacheWithFilePath(VMNetWorkServiceBase::cachePathForUrl(unmatched[0].requestUrl)));
}

TEST_F(WebApiRoadTest, ReviewModeUsesTheReviewHosts) {
  VmpWebApiPort::setIsAppAudit(true); // as the review-status service does
  const auto review = run(139, {{"id", "7"}}, episodesOverrides());
  ASSERT_EQ(review[0].returnType, 0);
  // The review host answers with a name of its own, so the entity shows which host was asked; the
  // log line below confirms it.
  EXPECT_EQ(std::dynamic_pointer_cast<TestEpisodes>(review[0].returnObj)->name, "Review Reel");
  EXPECT_EQ(logged("review:media\tpxedia.vmtestbed.invalid\tGET /v5/media/episode"), 1u);
  // A caller's own URL is used as it is.
  run(139, {{"id", "7"}},
      pf::Dictionary{{"returnClass", "WebApiTestEpisodes"},
                     {"absoluteUrl", "http://pmedia.vmtestbed.invalid/v5/media/episode"}});
  // The query starts with id=7 right after the path: for a caller's own URL the road adds neither
  // cl nor si, and the host stays the ordinary one although review mode is on.
  EXPECT_EQ(logged("media\tpmedia.vmtestbed.invalid\tGET /v5/media/episode?id=7"), 1u);
  VmpWebApiPort::setIsAppAudit(false);
  run(139, {{"id", "7"}}, episodesOverrides());
  // The leading tab keeps "review:media" lines out of the count, and "?cl=" leaves out the request
  // with the caller's own URL, whose query starts with id. Only the last request matches.
  EXPECT_EQ(logged("\tmedia\tpmedia.vmtestbed.invalid\tGET /v5/media/episode?cl="), 1u);
}

TEST_F(WebApiRoadTest, CancelByKeySuppressesTheBlock) {
  // The silent server keeps the request running, so that there is something to cancel.
  m_testbed->set_fault({"/v5/media/episode", VM::FaultKind::kSilence, 0, "webapi"});
  Deliveries cancelled;
  auto api = VmpNetworkInterface::sharedInstance();
  api->asynRequestData(139, pf::Dictionary{{"id", "7"}}, episodesOverrides(), cancelled.block());
  // The request must have reached the network first; a cancel that came sooner would test only the
  // queue. The result is not used here because the assertion below fails if the wait ran out.
  pollUntil([] { return VMAsynNetwork::sharedInstance()->runningCount() != 0; });
  ASSERT_EQ(VMAsynNetwork::sharedInstance()->runningCount(), 1u);
  api->cancelRequestData(139);
  // The cancel is worked off on the queue too, so the counts are read only after it has been
  // drained.
  api->drainQueue();
  EXPECT_EQ(api->runningRequestCount(), 0u);
  EXPECT_EQ(VMAsynNetwork::sharedInstance()->runningCount(), 0u);
  EXPECT_TRUE(VmpDistributeDataCenter::sharedInstance()->networkRequestingData(139).empty());
  // Other keys go on; the cancelled caller heard nothing.
  const auto other = run(1, {}, {});
  EXPECT_EQ(other[0].returnType, 0);
  // Read after a full round trip of another key, which gave a stray delivery time to show up.
  EXPECT_EQ(cancelled.count(), 0u);
}

TEST_F(WebApiRoadTest, TwoRequestsOfOneTextInFlightAreBothAnswered) {
  // A page asks again (a pull, a return to the foreground) while its first
  // request is still on the network: each caller hears its own answer.
  m_testbed->set_fault({"/v5/media/episode", VM::FaultKind::kHold, 0, "webapi", 2});
  Deliveries first;
  Deliveries second;
  auto api = VmpNetworkInterface::sharedInstance();
  api->asynRequestData(139, pf::Dictionary{{"id", "7"}}, episodesOverrides(), first.block());
  api->asynRequestData(139, pf::Dictionary{{"id", "7"}}, episodesOverrides(), second.block());
  // Both requests have to be off the queue before the answers are released, so that they are in
  // flight together.
  api->drainQueue();
  m_testbed->release_held("webapi", "/v5/media/episode", 2);
  // Each caller has a Deliveries of its own, so one answer given twice to the same caller could
  // not pass for two.
  for (Deliveries* caller : {&first, &second}) {
    const auto answers = caller->waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].returnType, 0);
  }
  // Each entry leaves the list just after its caller heard the answer.
  EXPECT_TRUE(pollUntil([&] { return api->runningRequestCount() == 0; }))
      << api->runningRequestCount();
}

TEST_F(WebApiRoadTest, ToolRunsAKeyAgainstTheConfiguredServer) {
  const std::string tool = std::string(VM_BINARY_DIR) + "/bin/vmpapi";
  const std::string settings = m_testbed->settings_path().string();
  // The tool gets its own folder under the test's temporary home, so it shares no files with the
  // instance running in this process.
  const std::string home = (m_home->path() / "tool").string();
  // The tool runs as a separate process and learns the server only from the settings file. After
  // the options come the key and the query as name=value.
  auto ok = VM::run_command({tool, "--settings", settings, "--home", home, "139", "id=7"});
  ASSERT_EQ(ok.exit_code, 0) << ok.out;
  auto printed = SafeParser::JSONObjectWithString(ok.out);
  ASSERT_TRUE(printed) << ok.out;
  EXPECT_EQ((*printed)["returnType"], pf::Value(0));
  EXPECT_EQ((*printed)["errorCode"], pf::Value(200));
  EXPECT_EQ((*printed)["data"]["media"], pf::Value("7"));
  EXPECT_TRUE((*printed)["entity"].if_dictionary());

  answer(R"({"path": "/v5/media/episode", "mode": "scrambled", "odd": true})");
  auto scrambled = VM::run_command({tool, "--settings", settings, "--home", home, "139", "id=7"});
  ASSERT_EQ(scrambled.exit_code, 0) << scrambled.out;
  // The whole output must equal that of the plain reply, so the scrambling leaves no trace in what
  // the tool prints.
  EXPECT_EQ(SafeParser::JSONObjectWithString(scrambled.out), printed);

  answer(R"({"path": "/v5/media/episode", "retcode": "500", "retmsg": "busy"})");
  auto failed = VM::run_command({tool, "--settings", settings, "--home", home, "139", "id=7"});
  // The exit codes tell the failures apart: 1 when the server's answer is a failure, which is
  // still printed as JSON, and 2 for a key that is not in the table.
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ((*SafeParser::JSONObjectWithString(failed.out))["errorCode"], pf::Value(500));
  EXPECT_EQ(VM::run_command({tool, "--settings", settings, "199"}).exit_code, 2); // not in the table
}

TEST_F(WebApiRoadTest, BareAnswersAndPayloadsThroughTheContextSeam) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<VmpApiResult> results;
  // The callback may run on another thread and uses these locals by reference, so the test must
  // not leave before both answers are in; the wait below sees to that.
  auto collect = [&](const VmpApiResult& r) {
    std::lock_guard lock(mutex);
    results.push_back(r);
    cv.notify_all();
  };
  VmpApiRequest audit;
  audit.requestKey = 136;
  VmpWebApiPort::asynRequestData(audit, collect);
  VmpApiRequest init;
  init.requestKey = 1;
  VmpWebApiPort::asynRequestData(init, collect);
  // Taken only after both requests were made: collect locks the same mutex, so a callback made
  // inside a call would otherwise block on this thread.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return results.size() == 2; }));
  // The answers can come in either order, so each is recognised by its dataType, which holds the
  // key of its request.
  for (const auto& r : results) {
    EXPECT_EQ(r.returnType, 0) << r.dataType;
    if (r.dataType == 136) {
      EXPECT_EQ(r.returnObj["quillmoor"], pf::Value("1")); // the whole bare answer
    } else {
      EXPECT_EQ(r.returnObj["uc"], pf::Value("110000")); // the payload
    }
  }
}

} // namespace
