/*
 * Builds the left and right items of a navigation bar and keeps its count badges and slots up to
 * date. The bar is made by create(), then addNavigationBar lays out the views and registers for
 * counts; later changes arrive as notifications or delegate calls. A button tap goes through
 * OpenRightView, which turns the button's tag into a page type and a log text. Everything asked of
 * the rest of the application passes through the shared hooks, read at each use.
 */
#include "app/UI/Home/VmpHomePageNavigationBar.h"

#include "app/CommonService/VMUBLogManager.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"

namespace ui = platform::ui;

namespace {

// Root controller page types the right-hand buttons open.
constexpr std::int32_t kOpenDownload = 1;
constexpr std::int32_t kOpenHistory = 2;
constexpr std::int32_t kOpenCollection = 4;
constexpr std::int32_t kOpenSearch = 5;

} // namespace

// Built on first use and returned by reference, so single hooks can be replaced, and a replacement
// also takes effect for bars already built. The first three defaults are neutral: no page opens,
// the tab is the home tab, and no download is counted.
VmpHomePageNavigationBar::Hooks& VmpHomePageNavigationBar::hooks() {
  static Hooks h = [] {
    Hooks d;
    d.openRightView = [](std::int32_t, ui::Button&) {};
    d.currentChannelTitle = [] { return std::string(kHomeTitle); };
    d.downloadTaskNums = [] { return std::uint64_t{0}; };
    d.auditIsOpened = [] { return VmpAppAuditService::sharedInstance()->auditIsOpened(); };
    d.addUBLog = [](const std::string& text) { VMUBLogManager::sharedInstance()->addAUBLog(text); };
    return d;
  }();
  return h;
}

std::shared_ptr<VmpHomePageNavigationBar> VmpHomePageNavigationBar::create() {
  auto bar = std::make_shared<VmpHomePageNavigationBar>();
  // The bar owns its observations, so a callback holding the bar strongly would form a cycle and
  // the bar would never be destroyed.
  std::weak_ptr<VmpHomePageNavigationBar> weak = bar;
  bar->m_observers.push_back(VmpAppStores::center().observe(kRefreshNotification, [weak](const pf::Notification&) {
    if (auto self = weak.lock()) self->refreshNavigationBar();
  }));
  return bar;
}

VmpHomePageNavigationBar::~VmpHomePageNavigationBar() = default;

// Needs a bar owned by a shared_ptr, because shared_from_this throws otherwise. The delegate is
// set last so that the count it is answered with finds the favourites badge already built.
void VmpHomePageNavigationBar::addNavigationBar(ui::View& bar) {
  addLeftBarItem(bar);
  addRightBarItem(bar);
  VmpCollectManager::sharedInstance()->setUIdelegate(std::weak_ptr<VmpCollectUIdelegate>(shared_from_this()));
}

std::shared_ptr<ui::Label> VmpHomePageNavigationBar::createLabelWithFrame(const ui::Rect& frame) {
  auto label = std::make_shared<ui::Label>(frame);
  label->set_text_color(ui::Color::white(1.0 / 3));
  label->set_font(ui::Font::system(20));
  label->set_background_color(ui::Color::clear());
  return label;
}

void VmpHomePageNavigationBar::addLeftBarItem(ui::View& bar) {
  auto holder = std::make_shared<ui::View>(ui::Rect(14, 8, 214, 24));
  bar.add_subview(holder);
  holder->add_subview(std::make_shared<ui::ImageView>(ui::Rect(0, 0, 28, 28), VmpImageNamed("nav_top_icon")));
  auto name = createLabelWithFrame(ui::Rect(34, 3, 200, 24));
  name->set_text(kProductName);
  holder->add_subview(name);
  // The separator and the tab name are subviews of the product name's label, so their positions
  // count from it: x = 91 here lies at 14 + 34 + 91 = 139 in the bar.
  m_separator = createLabelWithFrame(ui::Rect(91, 1, 1, 21));
  m_separator->set_background_color(ui::Color::white(0.6));
  name->add_subview(m_separator);
  m_channelLabel = createLabelWithFrame(ui::Rect(104, 0, 80, 24));
  name->add_subview(m_channelLabel);
  // The tab name is read once, while building; refreshNavigationBar does not renew it.
  const std::string title = hooks().currentChannelTitle();
  const bool home = title == kHomeTitle;
  m_channelLabel->set_text(home ? "" : title);
  m_separator->set_hidden(home);
}

std::shared_ptr<VMCIVOImageButton> VmpHomePageNavigationBar::createRightBarButton(int slot, int tag,
                                                                                 const std::string& title,
                                                                                 const std::string& normal,
                                                                                 const std::string& light) {
  auto button = std::make_shared<VMCIVOImageButton>(ui::Rect(slot * kSlotWidth, 0, 44, 39));
  button->set_background_color(ui::Color::clear());
  button->set_image(VmpImageNamed(normal));
  button->set_image(VmpImageNamed(light), ui::ControlState::kHighlighted);
  button->set_image(VmpImageNamed(light), ui::ControlState::kSelected);
  std::weak_ptr<VmpHomePageNavigationBar> weak = weak_from_this();
  // The tap passes the control itself on, since OpenRightView tells the buttons apart by tag
  // alone. A tap after the bar is gone does nothing.
  button->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control& c) {
    auto self = weak.lock();
    if (auto* b = dynamic_cast<ui::Button*>(&c); self && b) self->OpenRightView(*b);
  });
  button->set_exclusive_touch(true);
  button->set_tag(tag);
  button->set_identifier(title);
  button->setTitle(title, 11, ui::Color::white(0.4));
  return button;
}

void VmpHomePageNavigationBar::addRightBarItem(ui::View& bar) {
  m_rightView = std::make_shared<ui::View>();
  m_collectionButton = createRightBarButton(0, kCollectionTag, "收藏", "nav_top_collection", "nav_top_collection_h");
  m_rightView->add_subview(m_collectionButton);
  m_downloadButton = createRightBarButton(1, kDownloadTag, "下载", "nav_top_download", "nav_top_download_h");
  m_rightView->add_subview(m_downloadButton);
  const bool review = hooks().auditIsOpened();
  // s is the slot of the history button. In review mode s = 1, so the view is (1 + 2) * 47 - 3 =
  // 138 wide and starts at 1004 - 138 = 866; otherwise s = 2, the width is 185 and the start 819.
  // The right edge stays at 1004 either way.
  const int s = review ? 1 : 2;
  m_downloadButton->set_hidden(review);
  m_historyButton = createRightBarButton(s, kHistoryTag, "历史", "nav_top_history", "nav_top_history_h");
  m_rightView->add_subview(m_historyButton);
  m_searchButton = createRightBarButton(s + 1, kSearchTag, "搜索", "nav_top_search", "nav_top_search_h");
  m_rightView->add_subview(m_searchButton);
  const double w = (s + 2) * kSlotWidth - 3;
  m_rightView->set_frame(ui::Rect(1004 - w, 0, w, 39));
  m_rightView->set_background_color(ui::Color::clear());

  m_collectionBudge = std::make_shared<VMRemindBudge>(ui::Point{28, 2});
  m_collectionBudge->updateBudgeNum(0);
  m_collectionButton->add_subview(m_collectionBudge);
  if (!review) {
    m_downloadBudge = std::make_shared<VMRemindBudge>(ui::Point{28, 2});
    m_downloadBudge->updateBudgeNum(0);
    m_downloadButton->add_subview(m_downloadBudge);
  }
  bar.add_subview(m_rightView);
  // In review mode there is no downloads badge yet, so this only stores the count.
  updateDownloadBudge();
  std::weak_ptr<VmpHomePageNavigationBar> weak = weak_from_this();
  m_observers.push_back(
      VmpAppStores::center().observe(kDownloadRefreshNotification, [weak](const pf::Notification&) {
        if (auto self = weak.lock()) self->updateDownloadBudge();
      }));
}

// A negative count is dropped before the cast, which would otherwise turn -1 into a huge unsigned
// number. Zero is passed on to the badge.
void VmpHomePageNavigationBar::updateCollectNumber(std::int64_t count) {
  if (count < 0) return;
  m_collectCount = count;
  if (m_collectionBudge) m_collectionBudge->updateBudgeNum(std::uint64_t(count));
}

void VmpHomePageNavigationBar::updateDownloadTaskNumber(std::int64_t count) {
  if (count < 0) return;
  m_downloadCount = count;
  if (m_downloadBudge) m_downloadBudge->updateBudgeNum(std::uint64_t(count));
}

void VmpHomePageNavigationBar::updateDownloadBudge() {
  updateDownloadTaskNumber(std::int64_t(hooks().downloadTaskNums()));
}

void VmpHomePageNavigationBar::refreshNavigationBar() {
  // Acts once at most on a given layout: the downloads button must still be hidden, so a repeated
  // notification, or one for a bar built outside review mode, changes nothing.
  if (hooks().auditIsOpened()) return;
  if (!m_rightView || !m_downloadButton || !m_downloadButton->hidden()) return;
  // These are the figures addRightBarItem reaches with s = 2: width 4 * 47 - 3 = 185, start 1004 -
  // 185 = 819, history at 2 * 47 = 94 and search at 3 * 47 = 141. They must change together with
  // kSlotWidth.
  m_rightView->set_frame(ui::Rect(819, 0, 185, 39));
  auto f = m_searchButton->frame();
  f.origin.x = 141;
  m_searchButton->set_frame(f);
  f = m_historyButton->frame();
  f.origin.x = 94;
  m_historyButton->set_frame(f);
  m_downloadButton->set_hidden(false);
  // A bar built in review mode had no downloads badge: it gets one now, so
  // the count shows like on a bar built outside review mode.
  if (!m_downloadBudge) {
    m_downloadBudge = std::make_shared<VMRemindBudge>(ui::Point{28, 2});
    m_downloadButton->add_subview(m_downloadBudge);
    updateDownloadBudge();
  }
}

// An unknown tag returns before any hook is called. Search leaves the log text null, so it opens
// its page without a log entry.
void VmpHomePageNavigationBar::OpenRightView(ui::Button& button) {
  std::int32_t type = 0;
  const char* log = nullptr;
  switch (button.tag()) {
  case kCollectionTag: type = kOpenCollection; log = "首页->收藏"; break;
  case kDownloadTag: type = kOpenDownload; log = "首页->下载"; break;
  case kHistoryTag: type = kOpenHistory; log = "首页->历史"; break;
  case kSearchTag: type = kOpenSearch; break;
  default: return;
  }
  hooks().openRightView(type, button);
  if (log != nullptr) hooks().addUBLog(log);
}
