#include "app/UI/Media/VMViewControllerComment.h"

#include "app/UI/Media/VMViewControllerScore.h"
#include "app/UI/Media/VmpMediaPageComon.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VmpMediaTabHooks.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <chrono>
#include <cstdlib>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

constexpr double kListWidth = 313;
constexpr double kListHeight = 589;
constexpr double kBarHeight = 61;
constexpr int kTableTag = 10;

std::int64_t totalOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  char* end = nullptr;
  const long long n = std::strtoll(text->c_str(), &end, 10);
  return end == text->c_str() ? 0 : n;
}

} // namespace

VMViewControllerComment::VMViewControllerComment(std::string mid, const std::string& word)
    : m_mediaid(std::move(mid)), m_type(VmpMediaPageSharedData::parsePlayTemplate(word)) {}

VMViewControllerComment::~VMViewControllerComment() {
  VmpAppStores::center().remove_observer(this);
  platform::runloop::RunLoop::main().cancel_performs(this);
}

void VMViewControllerComment::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  createViews();
  auto& center = VmpAppStores::center();
  std::weak_ptr<VMViewControllerComment> weak =
      std::static_pointer_cast<VMViewControllerComment>(shared_from_this());
  std::weak_ptr<const void> owner = std::shared_ptr<const void>(weak.lock(), this);
  center.add_observer(owner, kScoreSucceeded, [weak](const pf::Notification& n) {
    if (auto self = weak.lock()) self->scoreSucc(n.object);
  });
  center.add_observer(owner, kLoginSucceeded, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->loginSucc();
  });
  center.add_observer(owner, kToLoginAgain, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->toLogin();
  });
}

void VMViewControllerComment::createViews() {
  auto root = view();
  m_table = std::make_shared<pui::TableView>(pui::Rect{0, 0, kListWidth, kListHeight});
  m_table->set_background_color(pui::Color::clear());
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_tag(kTableTag);
  m_table->set_clips_to_bounds(true);
  auto self = std::static_pointer_cast<VMViewControllerComment>(shared_from_this());
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  m_table->set_data_source(m_dataSource);
  root->add_subview(m_table);
  addBottomRefreshView(m_table, 0);
  createSubmmitButton();
}

void VMViewControllerComment::createSubmmitButton() {
  auto bar = std::make_shared<pui::View>(pui::Rect{0, kListHeight, kListWidth, kBarHeight});
  bar->set_background_color(pui::Color::clear());
  VmpMediaPageComon::createLineViewWithFrame(pui::Rect{0, 0, kListWidth, 1}, bar, false);
  m_submit = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_submit->set_frame({20, 16, 273, 29});
  m_submit->set_identifier("commentWriteButton");
  m_submit->set_background_image(VmpImageNamed("submmitbg"));
  auto label = std::make_shared<pui::Label>(pui::Rect{10, 0, 253, 29}, kWriteText);
  label->set_font(pui::Font("HelveticaNeue", 17));
  label->set_text_color(pui::Color::white(1.0 / 3));
  label->set_user_interaction_enabled(false);
  m_submit->add_subview(label);
  std::weak_ptr<VMViewControllerComment> weak = std::static_pointer_cast<VMViewControllerComment>(shared_from_this());
  m_submit->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->BtnClick();
  });
  bar->add_subview(m_submit);
  view()->add_subview(bar);
}

void VMViewControllerComment::view_will_appear(bool animated) {
  VMUITableBaseViewController::view_will_appear(animated);
  if (!m_willAppear) {
    m_page = 1;
    loadData();
    m_willAppear = true;
    return;
  }
  m_didDisappear = false;
  if (m_isLoading) {
    showLoading();
  } else if (!m_commentsData) {
    retryButtonDown();
  }
}

void VMViewControllerComment::view_did_disappear(bool animated) {
  VMUITableBaseViewController::view_did_disappear(animated);
  m_didDisappear = true;
  if (m_isLoading) hidLoading();
}

void VMViewControllerComment::showLoading() {
  const bool empty = !m_dataSource->dataSource || m_dataSource->dataSource->empty();
  if (!m_didDisappear && m_page == 1 && empty) VMMediaPageHooks::shared().showPrompt(0, m_table);
}

void VMViewControllerComment::hidLoading() { VMMediaPageHooks::shared().hidePrompt(0); }

void VMViewControllerComment::loadData() {
  // One first page at a time: a retry or an appearance during its load sends
  // nothing more. Two first-page answers each moved the page on, so page 2
  // was never asked and its comments never shown.
  if (m_page == 1 && m_firstPageLoading) return;
  showLoading();
  m_isLoading = true;
  const std::int64_t page = m_page;
  if (page == 1) m_firstPageLoading = true;
  m_requested = page;
  std::weak_ptr<VMViewControllerComment> weak = std::static_pointer_cast<VMViewControllerComment>(shared_from_this());
  auto done = [weak, page](const VMDisToUIDelegateEntity& result) {
    if (auto self = weak.lock()) self->onFetchCommentsCompleted(result, page);
  };
  auto& utility = VmpMediaPageNetworkUtility::sharedInstance();
  if (m_type == 1) {
    utility.requestVideoComments(m_mediaid, page, kPageSize, done);
  } else {
    utility.requestMediaComments(m_mediaid, page, kPageSize, done);
  }
}

void VMViewControllerComment::onFetchCommentsCompleted(const VMDisToUIDelegateEntity& result, std::int64_t page) {
  if (page == 1) m_firstPageLoading = false;
  if (page == m_requested) m_requested = 0;
  m_isLoading = m_firstPageLoading || m_requested != 0;
  if (!m_isLoading) hidLoading();
  // A reply for a page other than the one the list waits for (a next page
  // overtaken by a retry from page 1) is dropped: appended to the fresh
  // first page it showed its comments out of order and moved the page on
  // past the one asked for.
  if (page != m_page) {
    doneLoadingTableViewData(*m_table);
    return;
  }
  if (result.returnType != 0) {
    loadDataFailed();
  } else {
    loadDataFinished(result);
  }
  doneLoadingTableViewData(*m_table);
}

void VMViewControllerComment::loadDataFinished(const VMDisToUIDelegateEntity& result) {
  hideDefaultImage(*m_table);
  auto& list = m_dataSource->dataSource;
  if (!list) list.emplace();
  if (m_page == 1) {
    list->clear();
    m_serverRows = 0;
  }
  ++m_page;
  m_commentsData = std::dynamic_pointer_cast<VmpEntityComments>(result.returnObj);
  m_total = m_commentsData ? totalOf(m_commentsData->total) : 0;
  if (m_commentsData && m_commentsData->comments) {
    for (const auto& c : *m_commentsData->comments) {
      if (!c) continue;
      list->push_back(c);
      ++m_serverRows;
    }
  }
  m_table->reload_data();
  if (list->empty()) VMAboutDefaultView::showDefautViewOnView(*m_table, 2);
}

void VMViewControllerComment::loadDataFailed() {
  auto& hooks = VMMediaPageHooks::shared();
  const bool hasRows = m_dataSource->dataSource && !m_dataSource->dataSource->empty();
  if (hasRows) {
    hideDefaultImage(*m_table);
    hooks.showPrompt(hooks.isNetAvailable() ? 3 : 2, nullptr);
    return;
  }
  if (!coverViewIsShow(*m_table)) showDefaultViewWithView(*m_table, 0, -60);
}

void VMViewControllerComment::retryButtonDown() {
  m_page = 1;
  loadData();
}

bool VMViewControllerComment::shouldReloadMore(pui::ScrollView&) {
  // Counted in the server's rows only: a comment the user just published is
  // inserted into the list without changing the total, so counting the
  // list's rows stopped the paging one server comment early for each one
  // published (21 comments, the first 20 shown, one published: the 21st
  // could never be reached).
  return m_total > 0 && static_cast<std::uint64_t>(m_serverRows) < static_cast<std::uint64_t>(m_total);
}

void VMViewControllerComment::reloadTableViewDataSourcePullup(pui::ScrollView& table) {
  // The footer's trigger asked shouldReloadMore 0.2 s earlier, and the last
  // page may have arrived since: without asking again, the tab requested a
  // page past the end of a complete list (a fourth page of 45 comments), and
  // when that request failed the reader was told no data could be had.
  if (!m_isLoading && shouldReloadMore(table)) loadData();
}

double VMViewControllerComment::height_for_row(pui::TableView&, const pui::IndexPath& ip) {
  const auto& list = m_dataSource->dataSource;
  if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size()) || !(*list)[ip.row]) return 0;
  return VMCellComment::getSize(*(*list)[ip.row]);
}

void VMViewControllerComment::BtnClick() {
  VmpMediaPageSharedData::sharedInstance()->pausePlay();
  auto login = VMLoginUtility::getLoginInfo();
  if (login && login->isloginState) {
    m_score = std::make_shared<VMViewControllerScore>(m_mediaid, m_type);
    m_score->showUserCenterView();
  } else {
    toLogin();
  }
}

void VMViewControllerComment::toLogin() {
  m_isLoginSuccessed = false;
  if (auto page = VmpMediaTabHooks::shared().makeLoginPage(true)) pushModlePage(page, true);
}

void VMViewControllerComment::loginSucc() {
  if (m_isLoginSuccessed) return;
  m_isLoginSuccessed = true;
  std::weak_ptr<VMViewControllerComment> weak = std::static_pointer_cast<VMViewControllerComment>(shared_from_this());
  platform::runloop::RunLoop::main().perform_after(std::chrono::milliseconds(1500), this, [weak] {
    if (auto self = weak.lock()) self->BtnClick();
  });
}

void VMViewControllerComment::scoreSucc(const pf::Value& object) {
  if (auto root = view()) VMAboutDefaultView::hideCoverView(*root);
  const auto* dict = object.if_dictionary();
  if (!dict) return;
  auto it = dict->find("comment");
  if (it == dict->end() || !it->second.if_string()) return;
  auto& list = m_dataSource->dataSource;
  if (!list) return; // no list loaded yet: nothing to insert into
  auto comment = std::make_shared<VmpCommentEntity>();
  comment->content = *it->second.if_string();
  auto login = VMLoginUtility::getLoginInfo();
  comment->uname = login ? login->nickname : std::nullopt;
  list->insert(list->begin(), comment);
  m_table->reload_data();
  m_table->scroll_rect_to_visible({0, 0, 1, 1});
}
