/*
 * Runs the pop-up watch history: copies the play history manager's list, builds the backdrop,
 * pointer and panel from that copy, and passes the panel's deletes and row taps on to the manager
 * and the navigation. loadHistoryData() has to run before the view loads, since allocWatchView()
 * chooses between the filled and the empty layout by the copied list. When a media page quits, the
 * notification starts a 1 s delay, after which the list is read again and handed to the panel.
 */
#include "app/UI/PersonCenter/VMWatchHistoryViewController.h"

#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/ImageView.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {
constexpr std::int32_t kNoHistoryCover = 9;
}

// Registers this controller as the manager's UI delegate, then copies the list, so later changes
// in the manager show here only after another call. A null list from the manager becomes an empty
// one.
void VMWatchHistoryViewController::loadHistoryData() {
  auto manager = VmpPlayHistoryManager::sharedInstance();
  auto me = self<VMWatchHistoryViewController>();
  if (me) manager->setUIdelegate(std::shared_ptr<VmpPlayHistoryUIdelegate>(me, me.get()));
  if (!manager->isLoaded()) manager->loadAllHistorys();
  const auto& all = manager->getAllHistorys();
  m_playHistoryInfoArray = all ? *all : std::vector<History>{};
}

// Before the view loads this only stores the numbers, which allocWatchView() reads. Afterwards it
// also moves the panel and the pointer, and both keep their size.
void VMWatchHistoryViewController::setPanelPlace(double left, double pointerX, double top) {
  m_left = left;
  m_pointerX = pointerX;
  m_top = top;
  if (m_watchView) {
    auto f = m_watchView->frame();
    m_watchView->set_frame({left, top + 10, f.size.width, f.size.height});
  }
  if (m_pointer) m_pointer->set_frame({pointerX - 8.5, top + 2, 17, 8});
}

void VMWatchHistoryViewController::view_did_load() {
  VMBaseViewController::view_did_load();
  view()->set_background_color(pui::Color::clear());
  view()->set_identifier("VMWatchHistoryViewController");
  // The backdrop: a tap on it closes the pop-up.
  m_blackButton = std::make_shared<pui::Button>(view()->bounds(), "", pui::ButtonType::kCustom);
  m_blackButton->set_identifier("watchHistoryBackdrop");
  m_blackButton->set_background_color(pui::Color::black());
  m_blackButton->set_alpha(0);
  // The button belongs to this controller, so a strong capture in its action would form a cycle
  // and keep both alive.
  std::weak_ptr<VMWatchHistoryViewController> weak = self<VMWatchHistoryViewController>();
  m_blackButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->vmCloseView();
  });
  view()->add_subview(m_blackButton);
  allocWatchView();
  m_blackButton->set_alpha(0.3);
  auto& nc = pf::NotificationCenter::default_center();
  // Removing first keeps a single registration if the view loads more than once; a double one
  // would schedule two reloads per notification.
  nc.remove_observer(this, kQuitMediaNotification);
  nc.add_observer(weak, kQuitMediaNotification, [weak](const pf::Notification&) {
    if (auto me = weak.lock()) me->quitMediaContro();
  });
}

void VMWatchHistoryViewController::allocWatchView() {
  // Leaves 10 points above the panel for the pointer and 10 below it: with a view 768 high and
  // m_top 74, the panel starts at 84, is 674 high and ends at 758.
  const double h = view()->bounds().size.height - m_top - 10 - 10;
  auto me = self<VMWatchHistoryViewController>();
  m_watchView =
      VMWatchHistoryView::make({m_left, m_top + 10, kPanelWidth, h}, m_playHistoryInfoArray,
                               std::shared_ptr<VMWatchHistoryDelegate>(me, me.get()));
  m_watchView->set_background_color(pui::Color::white());
  m_watchView->set_clips_to_bounds(true);
  view()->add_subview(m_watchView);
  auto pointer = std::make_shared<pui::ImageView>(VmpImageNamed("triangle.png"));
  // Half of the width 17 is 8.5, so the tip is centred on m_pointerX; its bottom, m_top + 2 + 8,
  // meets the panel's top edge.
  pointer->set_frame({m_pointerX - 8.5, m_top + 2, 17, 8});
  m_pointer = pointer;
  view()->add_subview(m_pointer);
  if (!m_playHistoryInfoArray.empty()) {
    m_watchView->drawLine();
  } else {
    auto f = m_watchView->historyTab->frame();
    m_watchView->historyTab->set_frame({f.origin.x, VMWatchHistoryView::kEmptyListTop, f.size.width,
                                        h - VMWatchHistoryView::kEmptyListTop});
    showNoWatchHistoryView(*m_watchView);
  }
}

void VMWatchHistoryViewController::view_did_appear(bool animated) {
  VMBaseViewController::view_did_appear(animated);
  setIsloadingView(false);
}

void VMWatchHistoryViewController::quitMediaContro() {
  std::weak_ptr<VMWatchHistoryViewController> weak = self<VMWatchHistoryViewController>();
  // The weak pointer lets the controller go away during the delay; the task then does nothing.
  platform::runloop::RunLoop::main().perform_after(platform::seconds(1.0), this, [weak] {
    if (auto me = weak.lock()) me->reloadTableData();
  });
}

void VMWatchHistoryViewController::reloadTableData() {
  loadHistoryData();
  if (m_watchView) m_watchView->reloadTableView(m_playHistoryInfoArray);
}

void VMWatchHistoryViewController::deleteOneHistory(const History& history) {
  if (history) VmpPlayHistoryManager::sharedInstance()->deleteHistory(history);
}

void VMWatchHistoryViewController::deleteAllHistory() {
  VmpPlayHistoryManager::sharedInstance()->deleteAllHistory();
}

void VMWatchHistoryViewController::didSelectHistoryData(const History& history) {
  if (!history) return;
  // Any model other than kModelMedia opens as "vplay". With no hook set, or a null page from it,
  // nothing is pushed.
  const std::string type = history->mediaModel == VmpPlayHistory::kModelMedia ? "mplay" : "vplay";
  auto& hooks = VMUserCenterHooks::shared();
  auto page = hooks.makeMediaPage
                  ? hooks.makeMediaPage(history->mediaId, type, history->mtype, history->mediaName)
                  : nullptr;
  if (!page) return;
  pushModlePage(page, true);
}

void VMWatchHistoryViewController::showNoWatchHistoryView(VMWatchHistoryView& panel) {
  VMAboutDefaultView::showDefautViewOnView(*panel.historyTab, kNoHistoryCover);
}

void VMWatchHistoryViewController::vmCloseView() {
  if (m_blackButton) m_blackButton->set_user_interaction_enabled(false);
  view()->set_hidden(true);
}

void VMWatchHistoryViewController::callDestroy() {
  pf::NotificationCenter::default_center().remove_observer(this);
  view()->remove_from_superview();
}
