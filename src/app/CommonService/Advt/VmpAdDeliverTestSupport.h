/*
 * Lets a test play the server for a delivery controller. The test starts the controller, looks at
 * `sent`, and calls reply() with an entity from answer() or failed(); advance() moves time on.
 * Both reply() and advance() drain the main run loop, so work that was posted has run when they
 * return. The configuration, the network status and the list of stored materials are read when a
 * hook is called, so a test may change them midway.
 */
#pragma once
// A fixture for the delivery controllers: a manual clock with the main run
// loop bound to the test thread, and VmpAdDeliverRoad hooks that record the
// requests sent and let the test answer them.

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/CommonService/Advt/VmpAdvtTestSupport.h"
#include "platform/ManualClock.h"
#include "platform/RunLoop.h"

#include <string>
#include <vector>

namespace advt_test {

// Keeping `done` also keeps alive whatever the controller captured in it, until the fixture's list
// is destroyed.
struct SentRequest {
  std::uint64_t key = 0;
  pf::Dictionary query, other;
  VmpAdDeliverRoad::Complete done;
};

class DeliverFixture : public AdvtFixture {
protected:
  void SetUp() override {
    AdvtFixture::SetUp();
    platform::runloop::RunLoop::main().bind_to_current_thread();
    // Runs what an earlier test left queued before this test's hooks are installed.
    platform::runloop::RunLoop::main().run_until_idle();
    config = std::make_shared<VmpAdConfigFile>();
    config->online_preroll_ad = "http://ads/deliver/5";
    config->local_preroll_ad = "http://ads/deliver/6";
    config->online_pause_ad = "http://ads/deliver/7";
    config->local_pause_ad = "http://ads/deliver/8";
    auto& env = VmpAdDeliverRoad::hooks();
    // These hooks capture the fixture, so TearDown() has to replace them before it is destroyed.
    env.send = [this](std::uint64_t key, pf::Dictionary q, pf::Dictionary o,
                      VmpAdDeliverRoad::Complete done) { sent.push_back({key, std::move(q), std::move(o), std::move(done)}); };
    env.cancel = [this](std::uint64_t key) { cancelled.push_back(key); };
    env.configFile = [this] { return std::shared_ptr<const VmpAdConfigFile>(config); };
    env.networkStatus = [this] { return provider->network; };
    // A listed URL gives an empty material, enough to show presence only; the path hook gives none
    // even for such a URL.
    env.material = [this](const std::string& url) -> std::shared_ptr<VmpAdMaterial> {
      for (const auto& u : onDevice)
        if (u == url) return std::make_shared<VmpAdMaterial>();
      return nullptr;
    };
    env.materialPath = [](const std::string&) { return std::optional<std::string>(); };
    env.downloadMaterials = [this](const std::vector<std::shared_ptr<VmpAdMaterial>>& list) {
      for (const auto& m : list) downloads.push_back(m->url.value_or(""));
    };
  }
  void TearDown() override {
    // The hooks are reset before the drain, so work still queued no longer adds to the records,
    // and it runs while the members still exist.
    VmpAdDeliverRoad::resetHooks();
    platform::runloop::RunLoop::main().run_until_idle();
    AdvtFixture::TearDown();
  }
  void pump() { platform::runloop::RunLoop::main().run_until_idle(); }
  void advance(double s) {
    // The clock jumps by the whole of `s` before the loop runs, so the callbacks see the final
    // time.
    m_clock->advance_seconds(s);
    pump();
  }

  // A delivery answer of placement `ap` holding `ads` (JSON objects).
  static VMDisToUIDelegateEntity answer(std::int64_t ap, const pf::Array& ads, int dataSourceType = 2) {
    auto list = std::make_shared<VmpAdPlacementList>(ap);
    pf::Dictionary placement{{"ap", std::to_string(ap)}, {"ad_list", ads}};
    list->setPlacements(pf::Value(pf::Array{pf::Value(placement)}));
    VMDisToUIDelegateEntity r;
    r.returnType = 0;
    r.dataSourceType = dataSourceType;
    r.returnObj = list;
    return r;
  }
  static VMDisToUIDelegateEntity failed(int returnType = 1) {
    VMDisToUIDelegateEntity r;
    r.returnType = returnType;
    return r;
  }
  // With a non-empty material and link and a `time` above 0 this passes the rules of both the
  // pre-roll and the pause class. A `time` of 0 makes only the pre-roll invalid, since the pause
  // rule does not look at it.
  static pf::Value own(const std::string& material, int time, const std::string& link = "http://ad/page") {
    return pf::Dictionary{{"ad_type", "velmorin"}, {"material", material}, {"time", time},
                          {"open_type", "inner_web"}, {"link", link}};
  }
  // Answers request `i` on another thread's behalf (the completion re-posts).
  void reply(size_t i, const VMDisToUIDelegateEntity& r) {
    ASSERT_LT(i, sent.size());
    // The entry stays in `sent`: indexes do not shift, and one request can be answered twice,
    // first from the cache and then from the network.
    sent[i].done(r);
    pump();
  }

  // Must be declared before `m_scoped`, which is initialised from it; members are initialised in
  // order of declaration and destroyed in reverse.
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
  std::shared_ptr<VmpAdConfigFile> config;
  std::vector<SentRequest> sent;
  std::vector<std::uint64_t> cancelled;
  std::vector<std::string> onDevice, downloads;
};

} // namespace advt_test
