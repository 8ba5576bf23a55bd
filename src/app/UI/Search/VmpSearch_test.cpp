// The search screen with its web API answered by hand: history rules, the
// keyword's generation, paging and its failures, the short-video segment's
// one request, suggestions, and rows of the result lists.

#include "app/CommonService/VMSearchTapsEntity.h"
#include "app/CommonService/VmpSearchSuggestedWord.h"
#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Search/VmpRelatedSearchTipView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Search/VmpSearchHistory.h"
#include "app/UI/Search/VmpSearchResultViews.h"
#include "app/UI/Search/VmpSearchTipLabel.h"
#include "app/UI/Search/VmpSearchViewController.h"
#include "app/UI/Widgets/VmpIVOImageButtonWithBorder.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pf = platform::foundation;
namespace pui = platform::ui;

struct Sent {
  std::uint64_t key;
  pf::Dictionary query;
  VmpScreenServices::Completion done;
  std::string q() const { return query.count("q") ? query.at("q").to_string() : "?"; }
  std::string pg() const { return query.count("pg") ? query.at("pg").to_string() : "?"; }
};

std::shared_ptr<VMSeachResultMediaEntity> medias(int n, int total,
                                                 const std::string& prefix = "m") {
  auto e = std::make_shared<VMSeachResultMediaEntity>();
  e->total = std::to_string(total);
  e->medias.emplace();
  for (int i = 0; i < n; ++i) {
    auto item = std::make_shared<VMSearchResultMediaItemEntity>();
    item->id = prefix + std::to_string(i);
    item->name = prefix + " name " + std::to_string(i);
    e->medias->push_back(item);
  }
  return e;
}

std::shared_ptr<VMSeachResultVideoEntity> videos(int n, int total) {
  auto e = std::make_shared<VMSeachResultVideoEntity>();
  e->total = std::to_string(total);
  e->videos.emplace();
  for (int i = 0; i < n; ++i) {
    auto item = std::make_shared<VMSeachResultVideoItemEntity>();
    item->id = "v" + std::to_string(i);
    item->vv = "12345";
    e->videos->push_back(item);
  }
  return e;
}

VMDisToUIDelegateEntity ok(VMEntityRef entity) {
  VMDisToUIDelegateEntity r;
  r.returnObj = std::move(entity);
  return r;
}

VMDisToUIDelegateEntity failed() {
  VMDisToUIDelegateEntity r;
  r.returnType = 1;
  return r;
}

class SearchTest : public WidgetsTest {
protected:
  SearchTest() {
    auto& s = VmpScreenServices::shared();
    s.request = [this](std::uint64_t key, std::optional<pf::Dictionary> q,
                       std::optional<pf::Dictionary>, VmpScreenServices::Completion done) {
      m_sent.push_back({key, q.value_or(pf::Dictionary{}), std::move(done)});
    };
    s.showPrompt = [this](std::int32_t type, const std::string&, std::shared_ptr<pui::View>) {
      m_prompts.push_back(type);
    };
    s.showWaitingPromptFor = [this](std::shared_ptr<pui::View> on, double seconds, float offset) {
      m_waits.push_back({std::move(on), seconds, offset});
    };
    s.isNetAvailable = [this] { return m_net; };
    s.makeMediaPage = [this](const std::string& mid, const std::string& word, const std::string&,
                             const std::string& vv, const std::string&) {
      m_opened.push_back(mid + "/" + word + "/" + vv);
      return std::make_shared<pui::ViewController>();
    };
    s.pushPage = [](const VmpScreenServices::PagePtr&) {};
    pf::UserDefaults::standard().remove(VmpSearchHistory::kDefaultsKey);
    // Opened as the root controller opens it: in a navigation controller of
    // its own whose view is laid over the root view.
    m_page = std::make_shared<VmpSearchViewController>();
    m_nav = pui::NavigationController::make(m_page);
    m_nav->view()->set_frame(pui::Rect{0, 0, 1024, 768});
    rootView().add_subview(m_nav->view());
  }
  ~SearchTest() override { VmpScreenServices::reset(); }

  std::vector<Sent> sentWith(std::uint64_t key) const {
    std::vector<Sent> out;
    for (const auto& s : m_sent)
      if (s.key == key) out.push_back(s);
    return out;
  }
  void answer(const Sent& s, const VMDisToUIDelegateEntity& r) {
    s.done(r);
    pump();
  }
  // The bar's back item (the navigation controller's own back button, hidden
  // here, has the same name).
  std::shared_ptr<pui::View> backItem() const {
    const auto& items = m_page->navigation_item().left_bar_button_items();
    return items.empty() ? nullptr : items.back()->view();
  }
  std::vector<std::string> history() {
    std::vector<std::string> out;
    for (const auto& r : VmpSearchHistory::read(pf::UserDefaults::standard()))
      out.push_back(r->key.value_or("?"));
    return out;
  }

  std::vector<Sent> m_sent;
  std::vector<std::int32_t> m_prompts;
  // Each waiting indicator: the layer it is on, for how long, how far moved.
  struct Wait {
    std::shared_ptr<pui::View> on;
    double seconds;
    float offset;
  };
  std::vector<Wait> m_waits;
  std::vector<std::string> m_opened;
  bool m_net = true;
  std::shared_ptr<VmpSearchViewController> m_page;
  std::shared_ptr<pui::NavigationController> m_nav;
};

TEST_F(SearchTest, HistoryKeepsEightDistinctKeywordsNewestFirstAndSkipsBlankOnes) {
  auto& d = pf::UserDefaults::standard();
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g", "h"})
    VmpSearchHistory::record(d, k);
  VmpSearchHistory::record(d, "c");
  EXPECT_EQ(history(), (std::vector<std::string>{"c", "h", "g", "f", "e", "d", "b", "a"}));
  VmpSearchHistory::record(d, "i");
  EXPECT_EQ(history().size(), 8u);
  EXPECT_EQ(history().front(), "i");
  EXPECT_EQ(history().back(), "b");
  VmpSearchHistory::record(d, " \t\n");
  EXPECT_EQ(history().front(), "i");
  // "abc " and "abc" are two records.
  VmpSearchHistory::record(d, "abc ");
  VmpSearchHistory::record(d, "abc");
  EXPECT_EQ(history()[0], "abc");
  EXPECT_EQ(history()[1], "abc ");
  // Stored data that is not an archive counts as no history.
  d.set(VmpSearchHistory::kDefaultsKey, pf::Data{'x', 'y'});
  EXPECT_TRUE(history().empty());
  VmpSearchHistory::record(d, "z");
  EXPECT_EQ(history(), std::vector<std::string>{"z"});
}

// A failed hot-words answer: without network the no-network toast, raised
// by 100 points; with it the no-data toast where it always is.
TEST_F(SearchTest, AFailedHotWordsAnswerToastsByTheNetwork) {
  std::vector<std::string> shown;
  VmpScreenServices::shared().showPromptWithOffset = [&](std::int32_t type, pui::Point at) {
    shown.push_back(std::to_string(type) + "@" + std::to_string(int(at.x)) + "," +
                    std::to_string(int(at.y)));
  };
  ASSERT_EQ(sentWith(VmpSearchHotTipsView::kRequestKey).size(), 1u);
  m_net = false;
  answer(sentWith(VmpSearchHotTipsView::kRequestKey)[0], failed());
  EXPECT_EQ(shown, (std::vector<std::string>{"2@0,-100"}));
  m_net = true;
  m_page->hotTipsView()->onSearchTagCloudData(failed());
  EXPECT_EQ(m_prompts, (std::vector<std::int32_t>{3}));
}

// The search's waiting spinner is brief and placed high on its own layer.
TEST_F(SearchTest, SearchWaitSpinsHalfASecondTwoHundredPointsUpOnItsLayer) {
  struct Shown {
    std::shared_ptr<pui::View> on;
    double seconds;
    float offset;
  };
  std::vector<Shown> shown;
  VmpScreenServices::shared().showWaitingPromptFor = [&](std::shared_ptr<pui::View> on, double s,
                                                         float o) {
    shown.push_back({std::move(on), s, o});
  };
  m_page->jumpTosSearchResult("hot", "abc");
  pump();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].seconds, 0.5);
  EXPECT_EQ(shown[0].offset, 200);
  ASSERT_TRUE(shown[0].on);
  EXPECT_EQ(shown[0].on->frame(), (pui::Rect{0, 70, 1024, 768}));
  EXPECT_EQ(shown[0].on->superview().get(), m_page->view().get());
}

// The screen opens with its waiting indicator, on a layer of its own above
// the hot-word and history panels that a tap on a hot word passes through;
// a search's indicator then takes the layer's place.
TEST_F(SearchTest, TheScreenOpensWithItsWaitingIndicatorAboveThePanels) {
  ASSERT_EQ(m_waits.size(), 1u) << "no waiting indicator as the screen opened";
  auto layer = m_waits[0].on;
  ASSERT_TRUE(layer);
  EXPECT_EQ(m_waits[0].seconds, 0.5);
  EXPECT_EQ(m_waits[0].offset, 200);
  EXPECT_EQ(layer->frame(), (pui::Rect{0, 70, 1024, 768}));
  auto view = m_page->view();
  ASSERT_EQ(layer->superview().get(), view.get());
  const auto& subviews = view->subviews();
  const auto place = [&](const std::shared_ptr<pui::View>& v) {
    return std::find(subviews.begin(), subviews.end(), v) - subviews.begin();
  };
  EXPECT_GT(place(layer), place(m_page->hotTipsView()));
  EXPECT_GT(place(layer), place(m_page->historyView()));

  auto words = std::make_shared<VmpSearchSuggestedWord>();
  words->keys = pf::Array{pf::Value("守灯人"), pf::Value("长河落日")};
  answer(sentWith(VmpSearchHotTipsView::kRequestKey)[0], ok(words));
  // The first word's half: the table at (69, 134) in the panel, 203 x 40.
  auto hit = view->hit_test({69 + 100, 134 + 20});
  while (hit && hit->identifier() != "hotWords" && hit != layer)
    hit = hit->superview();
  EXPECT_TRUE(hit && hit->identifier() == "hotWords") << "the tap stopped on the layer";

  m_page->jumpTosSearchResult("hot", "守灯人");
  ASSERT_EQ(m_waits.size(), 2u);
  EXPECT_EQ(layer->superview(), nullptr);
  EXPECT_EQ(std::count_if(subviews.begin(), subviews.end(),
                          [](const auto& v) { return v->identifier() == "searchPromptView"; }),
            1);
}

TEST_F(SearchTest, ReturnSearchesTheTrimmedKeywordAndRecordsItUntrimmed) {
  m_page->customSearchBar()->searchField()->set_text("abc ");
  m_page->textFieldShouldReturn(*m_page->customSearchBar()->searchField());
  advance(0.1);
  pump();
  auto media = sentWith(VmpSearchViewController::kMediaKey);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].q(), "abc");
  EXPECT_EQ(media[0].pg(), "1");
  EXPECT_EQ(history(), std::vector<std::string>{"abc "});
  EXPECT_EQ(m_page->customSearchBar()->searchField()->text(), "abc");
  EXPECT_TRUE(m_page->hotTipsView()->hidden());
  EXPECT_TRUE(m_page->historyView()->hidden());

  // A second return while the list still fades: each search is of its own text.
  auto* field = m_page->customSearchBar()->searchField().get();
  field->set_text("one");
  m_page->textFieldShouldReturn(*field);
  field->set_text("two");
  m_page->textFieldShouldReturn(*field);
  advance(0.1);
  pump();
  media = sentWith(VmpSearchViewController::kMediaKey);
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(media[1].q(), "one");
  EXPECT_EQ(media[2].q(), "two");
  EXPECT_EQ(field->text(), "two");
}

TEST_F(SearchTest, AnswersOfAnEarlierKeywordAreDropped) {
  m_page->jumpTosSearchResult("hot", "first");
  m_page->jumpTosSearchResult("hot", "second");
  auto media = sentWith(VmpSearchViewController::kMediaKey);
  ASSERT_EQ(media.size(), 2u);
  answer(media[1], ok(medias(2, 2, "second")));
  answer(media[0], ok(medias(3, 3, "first")));
  ASSERT_EQ(m_page->mediaDataSource().size(), 2u);
  EXPECT_EQ(m_page->mediaDataSource()[0]->id, std::optional<std::string>("second0"));
  EXPECT_FALSE(m_page->noSearchMediaResult());
}

// Paging, and failures of a further page: nothing is rolled back. Without
// network the list keeps its items and its page number (the next pull-up asks
// the page after); with the network up the page goes to its no-result face.
TEST_F(SearchTest, PagingAsksForTheNextPageOnceAndAFailedPageIsNotRolledBack) {
  m_page->jumpTosSearchResult("hot", "k");
  answer(sentWith(27)[0], ok(medias(3, 10)));
  auto& table = *m_page->mediaTable();
  EXPECT_TRUE(m_page->shouldReloadMore(table));
  m_page->reloadTableViewDataSourcePullup(table);
  m_page->reloadTableViewDataSourcePullup(table); // while loading: nothing
  auto media = sentWith(27);
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[1].pg(), "2");
  m_net = false;
  answer(media[1], failed());
  EXPECT_EQ(m_page->mediaDataSource().size(), 3u);
  EXPECT_EQ(m_page->currentMediaPage(), 2);
  EXPECT_FALSE(m_page->mediaLoading());
  EXPECT_FALSE(m_page->noSearchMediaResult());
  EXPECT_FALSE(table.hidden());
  ASSERT_FALSE(m_prompts.empty());
  EXPECT_EQ(m_prompts.back(), 2);
  // Asked again: the page after.
  m_net = true;
  m_page->reloadTableViewDataSourcePullup(table);
  EXPECT_EQ(sentWith(27).back().pg(), "3");
  answer(sentWith(27).back(), ok(medias(4, 10)));
  EXPECT_EQ(m_page->mediaDataSource().size(), 7u);
  EXPECT_EQ(table.TableView::number_of_rows(0), 3); // 7 items, three a row
  // With the network up a failed page is the no-result face; the loading
  // flag stays until the next good answer.
  m_page->reloadTableViewDataSourcePullup(table);
  answer(sentWith(27).back(), failed());
  EXPECT_EQ(m_prompts.back(), 3);
  EXPECT_TRUE(m_page->noSearchMediaResult());
  EXPECT_TRUE(table.hidden());
  EXPECT_FALSE(m_page->noResultView()->hidden());
  EXPECT_TRUE(m_page->mediaLoading());
  EXPECT_EQ(m_page->currentMediaPage(), 4);
}

// An empty later page still means "no result"; an empty later page of short
// videos changes nothing but the loading state.
TEST_F(SearchTest, AnEmptyLaterPageEndsLongResultsButNotShortOnes) {
  m_page->jumpTosSearchResult("hot", "k");
  answer(sentWith(27)[0], ok(medias(3, 10)));
  m_page->reloadTableViewDataSourcePullup(*m_page->mediaTable());
  answer(sentWith(27).back(), ok(medias(0, 10)));
  EXPECT_TRUE(m_page->noSearchMediaResult());
  EXPECT_TRUE(m_page->mediaTable()->hidden());

  m_page->jumpTosSearchResult("hot", "k2");
  answer(sentWith(27).back(), ok(medias(1, 1)));
  m_page->touchUpInsideSegment(*m_page->segmentedControl(), 1);
  answer(sentWith(28).back(), ok(videos(5, 10)));
  m_page->reloadTableViewDataSourcePullup(*m_page->videoTable());
  EXPECT_EQ(sentWith(28).back().pg(), "2");
  answer(sentWith(28).back(), ok(videos(0, 10)));
  EXPECT_EQ(m_page->videoDataSource().size(), 5u);
  EXPECT_FALSE(m_page->noSearchVideoResult());
  EXPECT_FALSE(m_page->videoTable()->hidden());
  EXPECT_TRUE(m_page->noResultView()->hidden());
  EXPECT_EQ(m_page->currentVideoPage(), 2);
  // A failed short page without network toasts and keeps the list, yet marks
  // the short search as found nothing (every failed branch does).
  m_net = false;
  m_page->reloadTableViewDataSourcePullup(*m_page->videoTable());
  answer(sentWith(28).back(), failed());
  EXPECT_EQ(m_prompts.back(), 2);
  EXPECT_EQ(m_page->videoDataSource().size(), 5u);
  EXPECT_TRUE(m_page->noSearchVideoResult());
}

TEST_F(SearchTest, TheShortVideoSegmentAsksOncePerKeyword) {
  m_page->jumpTosSearchResult("hot", "k");
  answer(sentWith(27)[0], ok(medias(1, 1)));
  auto& control = *m_page->segmentedControl();
  m_page->touchUpInsideSegment(control, 1);
  auto video = sentWith(VmpSearchViewController::kVideoKey);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].q(), "k");
  EXPECT_EQ(video[0].pg(), "1");
  answer(video[0], ok(videos(6, 6)));
  m_page->touchUpInsideSegment(control, 0);
  EXPECT_TRUE(m_page->videoTable()->hidden());
  EXPECT_FALSE(m_page->mediaTable()->hidden());
  m_page->touchUpInsideSegment(control, 1);
  EXPECT_FALSE(m_page->videoTable()->hidden());
  EXPECT_EQ(m_page->videoTable()->TableView::number_of_rows(0), 2); // 6 items, five a row
  m_page->touchUpInsideSegment(control, 1);
  EXPECT_EQ(sentWith(28).size(), 1u);
  // A touched short video opens its page with its play count.
  m_page->searchResultVideoCellPressed(5);
  m_page->searchResultVideoCellPressed(6);
  m_page->searchResultMediaCellPressed(0);
  EXPECT_EQ(m_opened, (std::vector<std::string>{"v5/vplay/12345", "m0/mplay/"}));
}

TEST_F(SearchTest, FailuresShowTheNoResultFaceOrTheCoverWhoseRetryAsksTheFailedListAgain) {
  m_page->jumpTosSearchResult("hot", "k");
  answer(sentWith(27)[0], failed());
  EXPECT_TRUE(m_page->noSearchMediaResult());
  EXPECT_FALSE(m_page->noResultView()->hidden());
  EXPECT_TRUE(m_page->needRequestVideo());
  // Without network and nothing listed, the short-video failure shows the cover.
  m_net = false;
  m_page->touchUpInsideSegment(*m_page->segmentedControl(), 1);
  answer(sentWith(28)[0], failed());
  EXPECT_TRUE(m_page->noSearchVideoResult());
  const auto before27 = sentWith(27).size();
  m_page->retryButtonDown();
  EXPECT_EQ(sentWith(28).size(), 2u);
  EXPECT_EQ(sentWith(27).size(), before27);
}

TEST_F(SearchTest, SuggestionsFollowTheTextAndDropAnswersOfEarlierText) {
  auto tips = m_page->tipTableView();
  tips->searchFieldTextChanged("a");
  tips->searchFieldTextChanged("ab");
  auto sent = sentWith(29);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].q(), "a");
  EXPECT_EQ(sent[1].q(), "ab");
  auto keys = [](std::vector<std::string> words) {
    auto e = std::make_shared<VMSearchTapsEntity>();
    e->keys.emplace();
    for (auto& w : words)
      e->keys->push_back(pf::Value(w));
    return e;
  };
  answer(sent[1], ok(keys({"x", "y"})));
  answer(sent[0], ok(keys({"late"})));
  EXPECT_EQ(tips->tipArray(), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(tips->isShown());
  // An empty answer hides the list.
  tips->searchFieldTextChanged("abc");
  answer(sentWith(29).back(), ok(keys({})));
  EXPECT_FALSE(tips->isShown());
  // Choosing a suggestion searches it.
  tips->searchFieldTextChanged("s");
  answer(sentWith(29).back(), ok(keys({"found"})));
  tips->did_select_row(*tips, pui::IndexPath{0, 0});
  EXPECT_EQ(sentWith(27).back().q(), "found");
}

// More suggestions than the box holds: the rows scroll inside it, and
// nothing of a row lower down (its text or its rule) is drawn under the box.
TEST_F(SearchTest, SuggestionsBeyondTheBoxAreNotDrawnBelowIt) {
  auto tips = m_page->tipTableView();
  tips->searchFieldTextChanged("的");
  auto e = std::make_shared<VMSearchTapsEntity>();
  e->keys.emplace();
  for (int i = 0; i < 9; ++i)
    e->keys->push_back(pf::Value("建议" + std::to_string(i)));
  answer(sentWith(29).back(), ok(e));
  ASSERT_TRUE(tips->isShown());
  const pui::Rect box = tips->convert_rect_to(tips->bounds(), m_page->view().get());
  const auto shot = pui::Renderer::render(*m_page->view(), pui::Color::white());
  // Under the box the shade alone: each row as the shade left of the box is.
  for (int y = static_cast<int>(box.max_y()) + 1; y < static_cast<int>(box.max_y()) + 60; ++y) {
    const auto shade = shot.pixel(static_cast<int>(box.origin.x) - 20, y);
    for (int x = static_cast<int>(box.origin.x) + 1; x < static_cast<int>(box.max_x()) - 1; ++x)
      ASSERT_EQ(shot.pixel(x, y), shade) << "row drawn past the box at " << x << "," << y;
  }
}

// The box after ×: the list goes at once and the empty text is asked; an
// answer for the cleared text arriving late does not bring back the list and
// its page-wide shade, and while suggestions are up
// the bar (box, ×, back) stays above the shade.
TEST_F(SearchTest, ClearingTheBoxLeavesItAndTheBackButtonUsable) {
  auto root = m_nav->view();
  auto field = m_page->customSearchBar()->searchField();
  auto tipsFor = [](std::vector<std::string> words) {
    auto e = std::make_shared<VMSearchTapsEntity>();
    e->keys.emplace();
    for (auto& w : words)
      e->keys->push_back(pf::Value(w));
    return e;
  };
  auto topAt = [&](const char* id) {
    auto target = std::string(id) == "back" ? backItem() : root->view_with_identifier(id);
    const pui::Rect r = target->convert_rect_to(target->bounds(), root.get());
    auto hit = root->hit_test({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
    while (hit && hit != target && hit->identifier() != id)
      hit = hit->superview();
    return hit == target;
  };
  ASSERT_TRUE(field->become_first_responder());
  field->insert_text("a");
  ASSERT_EQ(sentWith(29).size(), 1u);
  answer(sentWith(29)[0], ok(tipsFor({"ab", "ac"})));
  ASSERT_TRUE(m_page->tipTableView()->isShown());
  EXPECT_FALSE(root->view_with_identifier("searchShade")->hidden());
  for (const char* id : {"back", "searchField", "searchClear"})
    EXPECT_TRUE(topAt(id)) << id << " under the shade";

  // Typed on, then × while the answer for "ab" is still on its way.
  field->insert_text("b");
  ASSERT_EQ(sentWith(29).size(), 2u);
  std::static_pointer_cast<pui::Control>(root->view_with_identifier("searchClear"))
      ->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(m_page->tipTableView()->isShown()) << "hidden at once";
  EXPECT_TRUE(root->view_with_identifier("searchShade")->hidden());
  ASSERT_EQ(sentWith(29).size(), 3u) << "the empty text is asked too";
  EXPECT_EQ(sentWith(29)[2].q(), "");
  answer(sentWith(29)[1], ok(tipsFor({"abc"})));
  EXPECT_FALSE(m_page->tipTableView()->isShown());
  EXPECT_TRUE(root->view_with_identifier("searchShade")->hidden());
  for (const char* id : {"back", "searchField"})
    EXPECT_TRUE(topAt(id)) << id;
  // The empty text's own answer shows its entries.
  answer(sentWith(29)[2], ok(tipsFor({"热门"})));
  EXPECT_TRUE(m_page->tipTableView()->isShown());
  EXPECT_EQ(m_page->tipTableView()->tipArray(), (std::vector<std::string>{"热门"}));
  // The same text typed again asks again.
  field->insert_text("a");
  EXPECT_EQ(sentWith(29).size(), 4u);
}

// After a search the keyboard is down and the box holds the keyword: its
// clear button shows only once the box is edited again, and what is typed
// after clearing reaches the box.
TEST_F(SearchTest, TheClearButtonShowsOnlyWhileTheBoxIsEdited) {
  auto root = m_nav->view();
  auto field = m_page->customSearchBar()->searchField();
  auto clear = root->view_with_identifier("searchClear");
  m_page->jumpTosSearchResult("hot", "灯塔");
  EXPECT_FALSE(field->is_first_responder());
  EXPECT_EQ(field->text(), "灯塔");
  EXPECT_TRUE(clear->hidden()) << "not over a box that is not edited";
  ASSERT_TRUE(field->become_first_responder());
  EXPECT_FALSE(clear->hidden());
  std::static_pointer_cast<pui::Control>(clear)->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(field->is_first_responder());
  EXPECT_TRUE(clear->hidden());
  field->insert_text("a");
  EXPECT_EQ(field->text(), "a");
  EXPECT_FALSE(clear->hidden());
  field->resign_first_responder();
  EXPECT_TRUE(clear->hidden());
}

// The screen knows the keyboard is up from the device's notifications: from
// the end of its rise until it starts to go down. Only then does a tap
// beside the box (with no suggestions showing) just put the keyboard away;
// after closing, the screen no longer listens.
TEST_F(SearchTest, TheKeyboardFlagFollowsTheKeyboardsNotifications) {
  auto root = m_page->view();
  auto field = m_page->customSearchBar()->searchField();
  ASSERT_TRUE(field->is_first_responder()) << "the box takes the focus when the screen opens";
  EXPECT_FALSE(m_page->keyboardIsVisible()) << "still rising";
  const pui::Point beside{800, 500};
  m_window->tap(root->convert_point_to(beside, nullptr));
  EXPECT_TRUE(field->is_first_responder()) << "a tap while the keyboard rises is not taken";
  advance(pui::Keyboard::kAnimationSeconds);
  pump();
  EXPECT_TRUE(m_page->keyboardIsVisible());
  m_window->tap(root->convert_point_to(beside, nullptr));
  EXPECT_FALSE(field->is_first_responder());
  EXPECT_FALSE(m_page->keyboardIsVisible()) << "told as the keyboard starts down";

  // The flag follows the notifications, whoever moves the keyboard.
  auto& center = pf::NotificationCenter::default_center();
  center.post(pui::Keyboard::kDidShowNotification);
  EXPECT_TRUE(m_page->keyboardIsVisible());
  center.post(pui::Keyboard::kWillHideNotification);
  EXPECT_FALSE(m_page->keyboardIsVisible());
  m_page->closeView();
  center.post(pui::Keyboard::kDidShowNotification);
  EXPECT_FALSE(m_page->keyboardIsVisible());
}

// Opened as the root controller opens it, the screen keeps the navigation
// bar: at its left a -10 fixed space and the back item (the dark grey
// "history_goback.png", which closes the screen), the 357 x 29 search box as
// its title view; the hot-words panel takes the view's bounds, the history
// panel its right half.
TEST_F(SearchTest, TheNavigationBarHoldsTheBackItemAndTheBox) {
  ASSERT_FALSE(m_nav->navigation_bar_hidden());
  auto bar = m_nav->navigation_bar();
  auto inWindow = [](const pui::View& v) { return v.convert_rect_to(v.bounds(), nullptr); };
  const auto& items = m_page->navigation_item().left_bar_button_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->kind(), pui::BarButtonItem::Kind::kFixedSpace);
  EXPECT_EQ(items[0]->width(), -10);
  auto back = backItem();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->identifier(), "back");
  EXPECT_EQ(back->superview(), bar);
  EXPECT_EQ(inWindow(*back), (pui::Rect{10, 20, 44, 44}));
  auto backButton = std::static_pointer_cast<pui::Button>(back);
  const auto picture = backButton->image(pui::ControlState::kNormal);
  ASSERT_TRUE(picture);
  const auto chevron = VmpImageNamed("history_goback.png");
  bool drawn = false;
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x)
      if (chevron->pixel(x, y).a == 255) {
        drawn = true;
        EXPECT_EQ(picture->pixel(x, y), pui::Rgba8::from(pui::Color::dark_gray())) << x << "," << y;
      }
  EXPECT_TRUE(drawn);
  EXPECT_EQ(m_page->customSearchBar()->superview(), bar);
  EXPECT_EQ(m_page->navigation_item().title_view(), m_page->customSearchBar());
  EXPECT_EQ(inWindow(*m_page->customSearchBar()),
            (pui::Rect{(1024 - 357) / 2.0, 20 + 7.5, 357, 29}));
  EXPECT_EQ(m_page->hotTipsView()->frame(), m_page->view()->bounds());
  EXPECT_EQ(m_page->historyView()->frame().origin.x, 512);
  // Both reachable by a finger.
  for (const auto& target :
       {back, std::shared_ptr<pui::View>(m_page->customSearchBar()->searchField())}) {
    const pui::Rect r = inWindow(*target);
    auto hit = m_window->hit_test({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
    while (hit && hit != target)
      hit = hit->superview();
    EXPECT_EQ(hit, target) << target->identifier() << " is under something";
  }
  m_window->tap({32, 42});
  EXPECT_EQ(m_nav->view()->superview(), nullptr) << "the back item closes the screen";
}

// The segments' pressed picture is redrawn for each: 81 wide, 1 point in
// from the top and bottom, the first from x 1 and the last to a point short
// of its right edge, so the control's outer edges stay clear; the last
// button sits 1 point to the left.
TEST_F(SearchTest, SegmentPicturesLeaveTheOuterEdgesClearAndTheLastSitsOnePointLeft) {
  const auto& buttons = m_page->segmentedControl()->buttons();
  ASSERT_EQ(buttons.size(), 2u);
  const auto divider = VmpImageNamed("devide_line");
  ASSERT_TRUE(divider);
  EXPECT_EQ(buttons[0]->frame().origin.x, 0);
  EXPECT_EQ(buttons[1]->frame().origin.x, 80 + divider->width() - 1);
  const auto first = buttons[0]->background_image(pui::ControlState::kSelected);
  const auto last = buttons[1]->background_image(pui::ControlState::kSelected);
  ASSERT_TRUE(first && last);
  EXPECT_EQ(buttons[1]->background_image(pui::ControlState::kHighlighted), last);
  EXPECT_EQ(buttons[0]->background_image(pui::ControlState::kNormal), nullptr);
  const int h = VmpImageNamed("segment_pressed")->height();
  for (const auto& picture : {first, last}) {
    EXPECT_EQ(picture->width(), 81);
    EXPECT_EQ(picture->height(), h);
    EXPECT_EQ(picture->pixel(40, 0).a, 0) << "top row clear";
    EXPECT_EQ(picture->pixel(40, h - 1).a, 0) << "bottom row clear";
    EXPECT_EQ(picture->pixel(40, h / 2).a, 255);
  }
  EXPECT_EQ(first->pixel(0, h / 2).a, 0) << "the control's left edge";
  EXPECT_GT(first->pixel(80, h / 2).a, 128);
  EXPECT_GT(last->pixel(0, h / 2).a, 128);
  EXPECT_EQ(last->pixel(79, h / 2).a, 0) << "the control's right edge";
}

// The no-result state's recommended items: up to two rows of four; a
// touched item reports its index; the screen's table starts hidden.
TEST_F(SearchTest, RecommendedItemsRowsAndTaps) {
  EXPECT_TRUE(m_page->recommandTable()->hidden());
  EXPECT_TRUE(m_page->hotTipsArray().empty());
  auto table = VmpRecommandSearchTableView::create(pui::Rect{0, 0, 1024, 400});
  auto items = std::make_shared<VmpHotItems>();
  std::vector<int> tapped;
  table->selectedVideoBlock = [&](int i) { tapped.push_back(i); };
  table->setHotTipsArray(items);
  for (const auto& [count, rows] :
       std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {4, 1}, {5, 2}, {9, 2}}) {
    items->clear();
    for (int i = 0; i < count; ++i) {
      auto item = std::make_shared<VMSearchHotItemEntity>();
      item->name_cn = "n" + std::to_string(i);
      if (i == 0) item->score = "7.5";
      items->push_back(item);
    }
    EXPECT_EQ(table->number_of_rows(*table, 0), rows) << count << " items";
  }
  auto cell = std::dynamic_pointer_cast<VmpNoSearchResultCell>(
      table->cell_for_row(*table, pui::IndexPath{0, 1}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->views[0]->nameLabel->text(), "n4");
  EXPECT_EQ(cell->views[0]->scoreLabel->text(), "9.0");
  cell->views[3]->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_EQ(tapped, (std::vector<int>{7}));
  // Refilled from a list of 7: the fourth item view, past its end, is left
  // as it was.
  items->resize(7);
  cell->setData(*items, 1, [&](int i) { tapped.push_back(i); });
  EXPECT_EQ(cell->views[2]->nameLabel->text(), "n6");
  EXPECT_FALSE(cell->views[3]->hidden());
  EXPECT_EQ(cell->views[3]->nameLabel->text(), "n7");
  EXPECT_EQ(cell->views[3]->tag(), 7);
}

// The rule under a result row is a hairline: half a point at scale 2, one
// point at scale 1; it runs from the first item's x to as far from the right.
TEST_F(SearchTest, ResultRowRuleFollowsTheScreenScale) {
  for (const double scale : {1.0, 2.0}) {
    auto screen = platform::foundation::Device::current().screen();
    screen.scale = scale;
    platform::foundation::Device::current().set_screen(screen);
    auto shortRow = vmpMake<VmpSearchResultShortVideoCell>();
    auto longRow = vmpMake<VmpSearchResultLongVideoCell>();
    const double thick = scale == 2 ? 0.5 : 1;
    auto rule = shortRow->view_with_identifier("resultRule");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->frame(), (platform::ui::Rect{25, 172, 974, thick})) << scale;
    rule = longRow->view_with_identifier("resultRule");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->frame(), (platform::ui::Rect{25, 175, 974, thick})) << scale;
    // Only the items take touches: the row itself never shows selected.
    EXPECT_EQ(shortRow->selection_style(), platform::ui::TableViewCellSelectionStyle::kNone);
    EXPECT_EQ(longRow->selection_style(), platform::ui::TableViewCellSelectionStyle::kNone);
    // The long-video row's rule is the divider picture.
    auto divider = std::dynamic_pointer_cast<pui::ImageView>(rule);
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->image(), VmpImageNamed("home_imageline.png"));
  }
}

// Result items as drawn: the long-video item's pressed picture, the short
// video's bordered 182 by 103 poster and HelveticaNeue texts ("播放:" with
// an empty count), the no-result text in HelveticaNeue with its shadow.
TEST_F(SearchTest, ResultItemsPicturesAndFonts) {
  auto longItem = vmpMake<VmpSearchResultLongVideoCellView>();
  EXPECT_EQ(longItem->background_image(pui::ControlState::kHighlighted), VmpImageNamed("media_press"));
  auto shortItem = vmpMake<VmpSearchResultShortVideoCellView>();
  auto poster = std::dynamic_pointer_cast<VmpIVOImageButtonWithBorder>(shortItem->postersImageView);
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->frame(), (pui::Rect{0, 0, 182, 103}));
  EXPECT_FALSE(poster->user_interaction_enabled());
  EXPECT_NE(poster->leftLine(), nullptr);
  EXPECT_EQ(shortItem->descLabel->font(), pui::Font("HelveticaNeue", 14));
  EXPECT_EQ(shortItem->timeLabel->font(), pui::Font("HelveticaNeue", 12));
  VMSeachResultVideoItemEntity item;
  item.vv = "";
  shortItem->setContentBySearchResultItem(item);
  EXPECT_EQ(shortItem->playCountLabel->text(), "播放:");
  auto none = vmpMake<VmpNoSearchVideoView>(pui::Rect{0, 0, 1024, 600});
  auto shadow = std::dynamic_pointer_cast<pui::Label>(none->view_with_identifier("noSearchResultShadow"));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->font(), pui::Font("HelveticaNeue", 25));
  EXPECT_DOUBLE_EQ(shadow->alpha(), 0.2);
  EXPECT_NEAR(shadow->frame().origin.x, 0.2, 1e-9);
  EXPECT_NEAR(shadow->frame().origin.y, 336.2, 1e-9);
}

TEST(SearchFormat, PlayCountText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"9999", "9999"},           {"10000", "10000"},     {"10001", "1.0万"}, {"12345", "1.2万"},
      {"100000000", "10000.0万"}, {"123456789", "1.2亿"}, {"", ""},
      {"0042", "0042"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(VmpFormatPlayCountText(in), out) << in;
}

// A hot word or history entry is drawn grey, orange while its half is pressed.
TEST(SearchTipRow, AHalfsWordTurnsOrangeWhilePressed) {
  auto row = std::make_shared<VmpSearchTipHotLabel>();
  row->build();
  row->setContentWithTipsArr({"灯塔", "长河"}, 0);
  const auto orangeIn = [&] {
    const auto shot = pui::Renderer::render(*row, pui::Color::white());
    int orange = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const auto p = shot.pixel(x, y);
        orange += p.r > 200 && p.g > 80 && p.g < 150 && p.b < 60;
      }
    return orange;
  };
  EXPECT_EQ(orangeIn(), 0);
  row->leftButton()->set_highlighted(true);
  EXPECT_GT(orangeIn(), 0);
  row->leftButton()->set_highlighted(false);
  EXPECT_EQ(orangeIn(), 0);
}

// A suggestion row: its key black, white while the row is highlighted, over
// the divider picture.
TEST(SearchTipRow, TheKeyTurnsWhiteWhenHighlightedOverTheDividerPicture) {
  auto cell = std::make_shared<VmpSearchBoxTipCell>();
  cell->build();
  EXPECT_EQ(cell->keyLabel()->text_color(), pui::Color::black());
  cell->set_highlighted(true);
  EXPECT_EQ(cell->keyLabel()->text_color(), pui::Color::white());
  cell->set_highlighted(false);
  EXPECT_EQ(cell->keyLabel()->text_color(), pui::Color::black());
  auto divider =
      std::dynamic_pointer_cast<pui::ImageView>(cell->view_with_identifier("home_imageline"));
  ASSERT_NE(divider, nullptr);
  EXPECT_NE(divider->image(), nullptr);
}

} // namespace

// The search box's background picture stretches with 6-point caps.
TEST(SearchBox, BackgroundStretchesWithItsCaps) {
  auto box = VmpSearchBar::create(nullptr);
  std::shared_ptr<const platform::ui::Image> picture;
  for (const auto& v : box->subviews().front()->subviews())
    if (auto image = std::dynamic_pointer_cast<platform::ui::ImageView>(v))
      picture = image->image();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->cap_insets().left, 6);
  EXPECT_EQ(picture->cap_insets().top, 6);
}

// Stretched over the box, the background is one rounded box: the same fill
// everywhere but its corners, which are cut and show what lies behind the
// box. (A picture whose rounded ends reach past the 6-point caps, or one
// higher than the box, drew two overlapping pills, the second from about 64
// points in, over a white rectangle.)
TEST(SearchBox, BackgroundIsDrawnAsOneRoundedBox) {
  auto box = VmpSearchBar::create(nullptr);
  auto& background = *box->subviews().front();
  ASSERT_EQ(background.frame(),
            (platform::ui::Rect{0, 0, VmpSearchBar::kWidth, VmpSearchBar::kHeight}));
  const auto drawn = platform::ui::Renderer::render(background);
  const int w = drawn.width(), h = drawn.height();
  const double scale = w / VmpSearchBar::kWidth;
  const auto fill = drawn.pixel(w / 2, h / 2);
  EXPECT_EQ(fill.a, 255);
  int off = 0;
  for (int y = int(6 * scale); y < h - int(6 * scale); ++y)
    for (int x = 0; x < w; ++x)
      off += drawn.pixel(x, y) == fill ? 0 : 1;
  for (int x = int(6 * scale); x < w - int(6 * scale); ++x)
    for (int y : {0, h - 1})
      off += drawn.pixel(x, y) == fill ? 0 : 1;
  EXPECT_EQ(off, 0) << "pixels off the fill between the corners";
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
    EXPECT_LT(drawn.pixel(x, y).a, 128) << "corner " << x << "," << y;
}
