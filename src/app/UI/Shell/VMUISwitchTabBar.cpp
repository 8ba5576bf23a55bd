/*
 * Builds the tab bar from the channel list, keeps track of the selected tab and tells the delegate
 * which entity to show. A refresh splits the channels between the bar and the "more" pop-up, makes
 * the buttons anew and announces the selected tab again. Buttons carry their index in their tag,
 * which ties a tap back to m_dataArray. The selection is a pair: an index in the bar, and an index
 * in the pop-up that counts while "more" is the selected button. The badge of the hot app tab
 * depends on two stored defaults, so it outlasts a rebuild.
 */
#include "app/UI/Shell/VMUISwitchTabBar.h"

#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "app/UI/Shell/VMUpGrade.h"
#include "app/UI/Widgets/VMCIVOImageButton.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace pf = platform::foundation;
namespace pui = platform::ui;

namespace {

VMChannelListItemEntity fixedTab(const char* code, const char* name) {
  VMChannelListItemEntity e;
  e.code = code;
  e.name = name;
  return e;
}

// An entity without a code counts as having an empty one, so comparisons need no separate check.
std::string codeOf(const VMChannelListItemEntity& e) { return e.code.value_or(""); }

// Wall-clock time, because the value is stored and compared again in later launches.
double nowSeconds() { return platform::Clock::current()->wall_now().seconds_since_1970; }

} // namespace

std::shared_ptr<VMUISwitchTabBar> VMUISwitchTabBar::make() {
  const auto& m = VMUIPositionAndSize::defaultManager();
  auto bar = std::shared_ptr<VMUISwitchTabBar>(new VMUISwitchTabBar(pui::Rect{0, m.screenH() - kHeight, m.screenW(), kHeight}));
  // The light bar of a tablet's tab bar, all but opaque: pages scroll under
  // it, and at half alpha their pictures showed through the tab titles.
  bar->set_background_color(pui::Color::white(0.97, 0.97));
  // The upgrade object is shared and may outlive the bar; a weak pointer keeps its callback from
  // holding the bar alive.
  std::weak_ptr<VMUISwitchTabBar> weak = bar;
  VMUpGrade::sharedInstance()->onResult = [weak](bool haveNewVersion) {
    if (auto b = weak.lock()) b->responseUpgradeResult(haveNewVersion);
  };
  // Must wait until a shared pointer owns the bar, since building the buttons calls
  // shared_from_this(). The empty list gives home and the user centre until channels arrive.
  bar->refreshTabBarWithArray({});
  bar->m_iconManager = VmpIconManagerImpl::initWithView(bar, pui::Rect{920, 0, 82, 56});
  bar->m_iconManager->onActive();
  return bar;
}

std::shared_ptr<pui::Button> VMUISwitchTabBar::tabButton(std::int64_t index) const {
  // The sign is tested first, because a negative index cast to size_t would become a huge one.
  if (index < 0 || static_cast<size_t>(index) >= m_buttons.size()) return nullptr;
  return m_buttons[static_cast<size_t>(index)];
}

void VMUISwitchTabBar::refreshTabBarWithArray(const std::vector<VMChannelListItemEntity>& channels) {
  for (auto& b : m_buttons) b->remove_from_superview();
  m_buttons.clear();
  // With nothing selected, home is chosen. Otherwise the selection is kept by position, not by
  // code.
  if (m_currentSelectButton == -1) m_currentSelectButton = 0;
  m_currentSubSelectButton = -1;
  m_dataArray.clear();
  m_dataSubArray.clear();
  m_dataArray.push_back(fixedTab(kHomeCode, "首页"));
  bool hasHotApp = false;
  if (channels.empty()) {
    m_dataArray.push_back(fixedTab(kUserCenterCode, "个人中心"));
  } else {
    VMChannelListItemEntity hotApp;
    for (const auto& c : channels) {
      if (codeOf(c) == kHotAppCode) {
        hotApp = c; // the last one wins
        hasHotApp = true;
      } else {
        m_dataArray.push_back(c);
      }
    }
    // Nine entries with fewer than six ordinary channels among them leave
    // nothing for the pop-up: such a bar is decided as a short one.
    if (channels.size() >= 9 && m_dataArray.size() >= 7) {
      // Never beyond the end when few of the channels are ordinary ones.
      auto insertAt = [this](size_t index, VMChannelListItemEntity e) {
        m_dataArray.insert(m_dataArray.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_dataArray.size())),
                           std::move(e));
      };
      insertAt(7, fixedTab(kMoreCode, "更多"));
      insertAt(8, fixedTab(kUserCenterCode, "个人中心"));
      if (hasHotApp) insertAt(9, hotApp);
    } else {
      m_dataArray.push_back(fixedTab(kUserCenterCode, "个人中心"));
      if (hasHotApp) m_dataArray.push_back(hotApp);
    }
    // Twelve channels, one of them the hot app, give home and 11 others, then 15 entries after the
    // three insertions; ten stay and five go to the pop-up. Nine ordinary channels make 12
    // entries, of which nine stay and three go. Eight channels make at most ten, so a short bar
    // needs no pop-up.
    const size_t keep = (channels.size() < 9 || hasHotApp) ? 10 : 9;
    if (m_dataArray.size() > keep) {
      m_dataSubArray.assign(m_dataArray.begin() + static_cast<std::ptrdiff_t>(keep), m_dataArray.end());
      m_dataArray.resize(keep);
    }
  }
  // The order matters: the buttons must exist before their state is set, and the delegate is told
  // last, when the bar is complete. It is told even if the selection has not changed, so it has to
  // accept the same tab again.
  loadView();
  resetButtonState();
  if (m_currentSelectButton >= 0 && static_cast<size_t>(m_currentSelectButton) < m_dataArray.size()) {
    selectTabWithEntity(m_dataArray[static_cast<size_t>(m_currentSelectButton)]);
  }
}

// Appends to m_buttons, so the caller must have emptied it and removed the old buttons. The
// pop-up, the badge and the remembered buttons are dropped first, because the new list may have
// none of them.
void VMUISwitchTabBar::loadView() {
  if (m_moreSubItemsView) m_moreSubItemsView->remove_from_superview();
  m_moreSubItemsView.reset();
  m_hotappBudge.reset();
  m_userCenterBtn.reset();
  m_moreButtonIndex = -1;
  const auto n = static_cast<double>(m_dataArray.size());
  // Centres the row on a width of 1024 and cuts off the fraction, so the buttons start on a whole
  // point: 7 points left over put it at 3, not 3.5.
  const double x0 = std::trunc((1024 - kButtonWidth * n) / 2);
  std::weak_ptr<VMUISwitchTabBar> weak = std::static_pointer_cast<VMUISwitchTabBar>(shared_from_this());
  for (size_t i = 0; i < m_dataArray.size(); ++i) {
    const auto& tab = m_dataArray[i];
    const std::string code = codeOf(tab);
    auto b = std::make_shared<VMCIVOImageButton>(
        pui::Rect{x0 + kButtonWidth * static_cast<double>(i), 0, kButtonWidth, kButtonHeight});
    b->setTitle(tab.name.value_or(""));
    // The click handler subtracts the same base to get the index back.
    b->set_tag(kTabTagBase + static_cast<int>(i));
    b->set_identifier("tab:" + code);
    const char* image = nullptr;
    if (code == kHomeCode) image = "tabBar_homePage";
    if (code == kMoreCode) {
      image = "tabBar_more";
      m_moreButtonIndex = static_cast<std::int64_t>(i);
    }
    if (code == kUserCenterCode) {
      image = "tabBar_person";
      m_userCenterBtn = b;
    }
    // Fixed tabs show resource pictures, channels the pictures of their
    // addresses (icon2 normal, icon3 selected), all placed on the same
    // icon canvas.
    if (image) {
      const auto normal = VmpImageNamed(std::string(image) + "@2x");
      const auto selected = VmpImageNamed(std::string(image) + "_h@2x");
      // A picture that is not found is passed over, and the button then shows its title alone.
      if (normal) b->set_image(VMCIVOImageButton::getNewImageWithOldImage(normal.get(), VMCIVOImageButton::kIconCanvas));
      if (selected) {
        b->set_image(VMCIVOImageButton::getNewImageWithOldImage(selected.get(), VMCIVOImageButton::kIconCanvas),
                     pui::ControlState::kSelected);
      }
    } else {
      b->setNormalImageURL(tab.icon2.value_or(""));
      b->setHighlightedImageURL(tab.icon3.value_or(""));
    }
    b->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control& c) {
      if (auto self = weak.lock()) self->tabBarButtonClicked(c);
    });
    b->add_action(pui::ControlEvent::kTouchDown, [weak](pui::Control& c) {
      if (auto self = weak.lock()) self->tabBarButtonDown(c);
    });
    if (code == kHotAppCode) {
      m_hotappBudge = std::make_shared<VMRemindBudge>(pui::Point{60, 0});
      m_hotappBudge->set_identifier("hotappBudge");
      // The check also stores the first reminder time if there is none yet, so building this tab
      // can write to the defaults.
      m_hotappBudge->updateBudgeNum(checkIfNeedShowHotappBudge() ? 1 : 0);
      b->add_subview(m_hotappBudge);
    }
    add_subview(b);
    m_buttons.push_back(b);
    if (code == kMoreCode) m_moreButtonCenter = b->center();
  }
  // The pop-up is made only when channels were left over, so code that uses it has to allow for
  // null.
  if (!m_dataSubArray.empty()) {
    m_moreSubItemsView = std::make_shared<VmpMoreSubItemsView>();
    m_moreSubItemsView->setDelegate(std::weak_ptr<VmpMoreSubItemDelegate>(
        std::static_pointer_cast<VMUISwitchTabBar>(shared_from_this())));
    m_moreSubItemsView->initUIWithItemsArray(m_dataSubArray, -1);
    m_moreSubItemsView->set_hidden(true);
    m_moreSubItemsView->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
      if (auto self = weak.lock()) self->closeSubView();
    });
    // It goes into the bar's superview so that it can extend beyond the bar. A bar not yet placed
    // has none, and the first tap on "more" adds the pop-up instead.
    if (auto super = superview()) super->add_subview(m_moreSubItemsView);
  }
}

std::int64_t VMUISwitchTabBar::hotappBudgeCount() const {
  // -1 means there is no hot app tab, 0 a hidden badge and 1 a visible one.
  if (!m_hotappBudge) return -1;
  return m_hotappBudge->hidden() ? 0 : 1;
}

void VMUISwitchTabBar::tabBarButtonClicked(pui::Control& button) {
  const std::int64_t index = button.tag() - kTabTagBase;
  if (index < 0 || static_cast<size_t>(index) >= m_dataArray.size()) return;
  const auto& tab = m_dataArray[static_cast<size_t>(index)];
  if (!tab.code) return;
  if (codeOf(tab) == kMoreCode) {
    // "More" never becomes the selected button by a tap alone; that happens when an entry of the
    // pop-up is chosen. If it is selected already, its title is lit again here, since the touch
    // down put it out.
    const bool current = index == m_currentSelectButton;
    if (current) highlightTitle(button, true);
    if (m_moreSubItemsView) {
      if (!m_moreSubItemsView->superview()) {
        if (auto super = superview()) super->add_subview(m_moreSubItemsView);
      }
      if (auto super = m_moreSubItemsView->superview()) super->bring_subview_to_front(*m_moreSubItemsView);
      // The button's centre is in the bar's coordinates, while the pop-up is laid out in those of
      // its superview. The chosen entry is marked only if "more" is the selected button.
      const pui::Point center = convert_point_to(button.center(), m_moreSubItemsView->superview().get());
      showSubItemWithSelectItem(current ? m_currentSubSelectButton : -1, center);
    }
    return;
  }
  // Tapping the selected tab only restores its highlight; the delegate is not told.
  if (index == m_currentSelectButton) {
    highlightTitle(button, true);
    return;
  }
  m_currentSelectButton = index;
  m_currentSubSelectButton = -1;
  resetButtonState();
  selectTabWithEntity(tab);
}

void VMUISwitchTabBar::tabBarButtonDown(pui::Control& button) { highlightTitle(button, false); }

void VMUISwitchTabBar::highlightTitle(pui::Control& button, bool on) {
  button.set_highlighted(on);
  if (auto* image = dynamic_cast<VMCIVOImageButton*>(&button)) image->setTitlehighlighted(on);
}

void VMUISwitchTabBar::resetButtonState() {
  // With a selection of -1 no index matches, so every button is cleared.
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const bool on = static_cast<std::int64_t>(i) == m_currentSelectButton;
    m_buttons[i]->set_selected(on);
    highlightTitle(*m_buttons[i], on);
  }
}

void VMUISwitchTabBar::selectTabWithEntity(const VMChannelListItemEntity& entity) {
  // Opening the hot app by any route that selects its tab clears the badge and restarts the wait
  // for the next one.
  if (codeOf(entity) == kHotAppCode) updateHotappBudge();
  if (auto d = m_barDelegate.lock()) d->switchTabBarDidSelectEntity(entity);
}

// Looks in the bar first and then in the pop-up, where a match selects "more" and remembers the
// entry. A code found in neither leaves no button selected, yet the delegate is still told, so a
// page without a tab can be shown.
void VMUISwitchTabBar::setSelectedWithEntity(const VMChannelListItemEntity& entity) {
  const std::string code = codeOf(entity);
  auto find = [&](const std::vector<VMChannelListItemEntity>& list) -> std::int64_t {
    for (size_t i = 0; i < list.size(); ++i)
      if (codeOf(list[i]) == code) return static_cast<std::int64_t>(i);
    return -1;
  };
  if (const auto i = find(m_dataArray); i >= 0) {
    m_currentSelectButton = i;
  } else if (const auto j = find(m_dataSubArray); j >= 0) {
    m_currentSubSelectButton = j;
    m_currentSelectButton = m_moreButtonIndex;
  } else {
    m_currentSelectButton = -1;
    m_currentSubSelectButton = -1;
  }
  resetButtonState();
  selectTabWithEntity(entity);
}

void VMUISwitchTabBar::onSelectedSubItemWithIndex(std::int64_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_dataSubArray.size()) return;
  m_currentSelectButton = m_moreButtonIndex;
  m_currentSubSelectButton = index;
  resetButtonState();
  selectTabWithEntity(m_dataSubArray[static_cast<size_t>(index)]);
  closeSubView();
}

// Only marks the user centre's button and does not tell the delegate, unlike
// setSelectedWithEntity. Without such a button the selection becomes -1 and all buttons are
// cleared.
void VMUISwitchTabBar::hadNavigateToUserCenter() {
  m_currentSelectButton = m_userCenterBtn ? m_userCenterBtn->tag() - kTabTagBase : -1;
  m_currentSubSelectButton = -1;
  resetButtonState();
}

void VMUISwitchTabBar::showSubItemWithSelectItem(std::int64_t index, pui::Point arrowCenter) {
  if (m_moreSubItemsView) m_moreSubItemsView->showWithSelectedIndex(index, arrowCenter);
}

void VMUISwitchTabBar::closeSubView() {
  if (m_moreSubItemsView) m_moreSubItemsView->hideView();
}

// True from the first call until the hot app is opened, then false until more than
// kHotAppRemindAfter seconds have passed since that opening. The first call also stores the
// starting state.
bool VMUISwitchTabBar::checkIfNeedShowHotappBudge() {
  auto& d = VmpAppStores::defaults();
  const pf::Value remind = d.object(kHotAppRemindTime);
  if (remind.is_nil()) {
    d.set(kHotAppRemindTime, nowSeconds());
    d.set(kHotAppClicked, false);
    d.synchronize();
    return true;
  }
  if (!d.bool_for_key(kHotAppClicked)) return true;
  return nowSeconds() - remind.to_double() > kHotAppRemindAfter;
}

void VMUISwitchTabBar::updateHotappBudge() {
  // There is no badge when the bar has no hot app tab, but the click and its time are stored all
  // the same.
  if (m_hotappBudge) m_hotappBudge->updateBudgeNum(0);
  auto& d = VmpAppStores::defaults();
  d.set(kHotAppClicked, true);
  d.set(kHotAppRemindTime, nowSeconds());
  d.synchronize();
}
