/*
 * A test fixture that swaps the process-wide channel hooks for lambdas writing into its own
 * vectors, so a test can look at what a page asked for without a network or real navigation.
 * Requests stay open until the test calls deliver with an index into m_sent and a result made by
 * mediaPage or failure. Hooks that return state read the fixture's members at call time, so a test
 * can change them midway.
 */
#pragma once
// Test support for the channel pages: the widgets' test window and clocks,
// and the channel hooks replaced by recording fakes (requests answered by
// hand, prompts, log lines and the pages opened).

#include "app/CommonService/VMTemplateMediaPageRecomendListEntity.h"
#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

#include <string>
#include <vector>

class ChannelTest : public WidgetsTest {
protected:
  // One captured request. Its completion is kept so the test decides when, and in what order,
  // answers arrive.
  struct Sent {
    std::uint64_t key;
    pf::Dictionary query;
    pf::Dictionary other;
    VMChannelHooks::Completion done;
  };

  ChannelTest() {
    // The copy must be taken before the hooks below are replaced. The destructor puts it back, as
    // the lambdas capture this fixture and would dangle once it is gone.
    m_saved = VMChannelHooks::shared();
    auto& h = VMChannelHooks::shared();
    h.request = [this](std::uint64_t key, pf::Dictionary q, pf::Dictionary o, VMChannelHooks::Completion done) {
      m_sent.push_back({key, std::move(q), std::move(o), std::move(done)});
    };
    h.showPrompt = [this](std::int32_t t, const std::shared_ptr<platform::ui::View>&) { m_prompts.push_back(t); };
    h.hidePrompt = [this](std::int32_t t) { m_hidden.push_back(t); };
    h.isNetAvailable = [this] { return m_netUp; };
    h.udid = [] { return std::string("UDID-1"); };
    h.curTemplateType = [] { return std::string("cvideo"); };
    h.musicListUrl = [this] { return m_musicUrl; };
    h.behaviourLog = [this](const std::string& line) { m_log.push_back(line); };
    h.pagesAboveTabs = [this] { return m_pagesAbove; };
    h.openMediaPage = [this](const std::string& mid, const std::string& type, const std::string& channelId,
                             const std::string&, const std::string&, const std::string&) {
      m_opened.push_back("media " + mid + " " + type + " " + channelId);
    };
    h.openLivePage = [this](const std::string& id, const std::string&, const std::string& channelId) {
      m_opened.push_back("live " + id + " " + channelId);
    };
    h.openWebPage = [this](const std::string& url) { m_opened.push_back("web " + url); };
  }
  ~ChannelTest() override { VMChannelHooks::shared() = m_saved; }

  // Answers request i (page p of a media list of `ids`, total `total`).
  void deliver(std::size_t i, const VMDisToUIDelegateEntity& r) {
    // A failed ASSERT_LT returns from deliver alone, so the calling test body carries on.
    ASSERT_LT(i, m_sent.size());
    m_sent[i].done(r);
    // A completion may post its work to the main queue, as VMChannelVideoDetailController does, so
    // effects can be checked only after pumping.
    pump();
  }
  // Items are numbered from first: first 21 and count 20 give m21 to m40. The total is passed on
  // as given and is not checked against count.
  static VMDisToUIDelegateEntity mediaPage(std::int64_t page, int first, int count, const std::string& total,
                                           int source = 3) {
    auto e = std::make_shared<VMTemplateMediaPageRecomendListEntity>();
    e->total = total;
    e->medias.emplace();
    for (int n = first; n < first + count; ++n) {
      auto item = std::make_shared<VmpMediaItemEntity>();
      item->mid = "m" + std::to_string(n);
      item->name = "n" + std::to_string(n);
      e->medias->push_back(item);
    }
    VMDisToUIDelegateEntity r;
    r.requestSourceType = source;
    r.dataSourceType = source == 3 ? 2 : 1;
    r.returnObj = e;
    r.assistantObj = pf::Value(page);
    return r;
  }
  // A failed answer has returnType 1 and no returnObj, but still carries its page number in
  // assistantObj.
  static VMDisToUIDelegateEntity failure(std::int64_t page) {
    VMDisToUIDelegateEntity r;
    r.requestSourceType = 3;
    r.returnType = 1;
    r.assistantObj = pf::Value(page);
    return r;
  }

  VMChannelHooks m_saved;
  std::vector<Sent> m_sent;
  std::vector<std::int32_t> m_prompts;
  std::vector<std::int32_t> m_hidden;
  std::vector<std::string> m_log;
  std::vector<std::string> m_opened;
  std::string m_musicUrl;
  std::size_t m_pagesAbove = 0;
  bool m_netUp = true;
};
