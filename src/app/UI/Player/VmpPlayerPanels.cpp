/*
 * Builds the player's controls: a container with a full-screen panel and a small-view panel, both
 * made at once and kept in step, of which the current size shows one by alpha. Playback state
 * flows from the page through the container's setters into both panels; touches flow back through
 * the add...Target() hooks. In the full-screen panel the dialogs open and close through
 * showDialog(), one at a time. Notifications connect that panel to the container's auto-hide
 * timer, so an open list holds the controls on screen. Targets on the clarity list need the list
 * to exist, so createBitRateViewWith() comes first.
 */
#include "app/UI/Player/VmpPlayerPanels.h"

#include "app/UI/Player/VmpPlayerPictures.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Animator.h"

#include <algorithm>

namespace pui = platform::ui;
namespace pf = platform::foundation;
namespace prl = platform::runloop;

namespace {

const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 99 / 255.0, 0);
const pui::Color kLine = pui::Color::white(0.3);

// Adds an action beside those already on the control. The container relies on this: the zoom
// buttons and the next button restart the hide timer as well as running the page's target.
void onTouchUp(pui::Control& c, std::function<void()> a) {
  c.add_action(pui::ControlEvent::kTouchUpInside, [a = std::move(a)](pui::Control&) { a(); });
}

std::shared_ptr<VmpCenterButton> centerButton(const pui::Rect& frame, const std::vector<std::string>& images,
                                              const std::string& id) {
  auto b = std::make_shared<VmpCenterButton>(frame);
  b->setImages(images);
  b->set_identifier(id);
  return b;
}

// Common ground of the bars: a plain view over the grey blur background.
std::shared_ptr<pui::View> bar(const pui::Rect& frame) {
  auto v = std::make_shared<pui::View>(frame);
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *v);
  return v;
}

} // namespace

// ---- clarity list

std::shared_ptr<VmpPlayerBitRateView> VmpPlayerBitRateView::make(const std::vector<std::string>& names,
                                                                 const std::string& current, const pui::Rect& base) {
  // The list is 80 wide with 50 points per name, centred on the button given by `base`. A button
  // at x 600, 70 wide, with three names gives x 595 and height 150. The top is fixed at 68, two
  // points below the status bar's 20 and the navigation bar's 46.
  const double n = static_cast<double>(names.size());
  auto v = std::make_shared<VmpPlayerBitRateView>(
      pui::Rect{base.origin.x + (base.size.width - 80) / 2, 68, 80, 50 * n});
  v->set_identifier("bitRateView");
  v->m_bitRates = names;
  v->m_currentBitRate = current;
  v->set_clips_to_bounds(true);
  auto box = VmpBoxView::make(pui::Rect{0, 0, 80, 50 * n});
  // The backing box is decoration only and leaves the touches to the buttons.
  box->set_user_interaction_enabled(false);
  v->add_subview(box);
  v->m_btnLayout = std::make_shared<VmpStackLayout>(pui::Rect{0, 0, 80, 50 * n});
  v->m_btnLayout->isVertical = true;
  v->add_subview(v->m_btnLayout);
  std::weak_ptr<VmpPlayerBitRateView> weak = v;
  for (size_t i = 0; i < names.size(); ++i) {
    auto b = std::make_shared<pui::Button>();
    b->set_frame({0, 0, 80, 50});
    // The tag is the index into m_bitRates; bitRateButtonClicked() finds the row to mark by it.
    b->set_tag(static_cast<int>(i));
    b->set_font(pui::Font("HelveticaNeue", 19));
    b->set_title(names[i]);
    b->set_title_color(pui::Color::white());
    b->set_title_color(pui::Color::rgba(248 / 255.0, 100 / 255.0, 0), pui::ControlState::kSelected);
    b->set_title_color(pui::Color::rgba(248 / 255.0, 100 / 255.0, 0), pui::ControlState::kHighlighted);
    // If `current` is not among the names, no row starts out marked.
    b->set_selected(names[i] == current);
    onTouchUp(*b, [weak, i] {
      if (auto me = weak.lock()) me->bitRateButtonClicked(i);
    });
    v->m_btnLayout->addChild(b);
  }
  return v;
}

void VmpPlayerBitRateView::bitRateButtonClicked(size_t index) {
  // The actions sent below may make the panel drop or replace this list; the reference keeps it
  // alive until the method ends.
  auto keep = self<VmpPlayerBitRateView>();
  // The list closes itself on a tap instead of going through showDialog(). The panel's actions on
  // it therefore have to clear the button's mark and restart the hide timer.
  set_hidden(true);
  if (index >= m_bitRates.size()) return;
  // Tapping the clarity already playing reports a plain touch, not a value change, so the page is
  // not asked to switch to what it has.
  if (m_bitRates[index] == m_currentBitRate) {
    send_actions(pui::ControlEvent::kTouchUpInside);
    return;
  }
  // Stored before the actions are sent, because their receivers read the new name through
  // currentBitRate().
  m_currentBitRate = m_bitRates[index];
  for (auto& child : m_btnLayout->children())
    static_cast<pui::Button&>(*child).set_selected(child->tag() == static_cast<int>(index));
  send_actions(pui::ControlEvent::kValueChanged);
}

// ---- full-screen panel

VmpPlayerBigPanelView::SideFactory& VmpPlayerBigPanelView::sideFactory() {
  // One factory for the whole process, returned by reference so that the caller can set it.
  // build() reads it while a panel is made, so it has to be set before that; without it there are
  // no side panels and the buttons that depend on them stay disabled.
  static SideFactory s_factory;
  return s_factory;
}

// Ends the observations that build() registered for this panel.
VmpPlayerBigPanelView::~VmpPlayerBigPanelView() { pf::NotificationCenter::default_center().remove_observer(this); }

std::shared_ptr<pui::Button> VmpPlayerBigPanelView::textButton(const std::string& title, const std::string& id) {
  auto b = std::make_shared<pui::Button>();
  b->set_frame({0, 0, 70, 46});
  b->set_font(pui::Font("HelveticaNeue", 19));
  b->set_title(title);
  b->set_title_color(pui::Color::white());
  b->set_title_color(pui::Color::white(0.5), pui::ControlState::kDisabled);
  b->set_title_color(kOrange, pui::ControlState::kSelected);
  b->set_title_color(kOrange, pui::ControlState::kHighlighted);
  b->set_identifier(id);
  return b;
}

// build() hands out weak references to the panel, so it runs once the shared pointer exists, not
// in the constructor.
std::shared_ptr<VmpPlayerBigPanelView> VmpPlayerBigPanelView::make(const pui::Rect& frame, long enterType) {
  auto v = std::make_shared<VmpPlayerBigPanelView>(frame);
  v->m_enterType = enterType;
  v->build();
  return v;
}

void VmpPlayerBigPanelView::build() {
  const double w = frame().size.width, h = frame().size.height;
  std::weak_ptr<VmpPlayerBigPanelView> weak = self<VmpPlayerBigPanelView>();
  // The side panels fill the right 337 points between the bars: below 20 + 46 = 66 and above the
  // 70 point tool bar. On 1024 by 768 that is x 687, y 66, height 632, ending at 698.
  const pui::Rect sideFrame{w - 337, 66, 337, h - 20 - 46 - 70};
  // Makes one side panel, hidden. The result is null when no factory is set or the factory offers
  // nothing for this type, and users of the side panels test for that.
  auto side = [&](Side kind) -> std::shared_ptr<VmpPlayerSidePanel> {
    auto& factory = sideFactory();
    auto panel = factory ? factory(m_enterType, kind, sideFrame) : nullptr;
    if (panel) {
      panel->set_hidden(true);
      add_subview(panel);
    }
    return panel;
  };
  sharingView = std::make_shared<pui::View>(sideFrame);
  sharingView->set_identifier("sharingView");
  sharingView->set_hidden(true);
  add_subview(sharingView);
  if (m_enterType == 0 || m_enterType == 1) downloadView = side(Side::kDownload);
  if (m_enterType <= 2) videoListView = side(Side::kEpisodes);
  if (m_enterType <= 2) recommendView = side(Side::kRelated);

  // Navigation bar.
  statusBarBg = bar({0, 0, w, 20});
  add_subview(statusBarBg);
  navigationBar = bar({0, 20, w, 46});
  add_subview(navigationBar);
  backBtn = centerButton({0, 0, 45, 46}, {"pui_backbtn_b.png"}, "backBtn");
  navigationBar->add_subview(backBtn);
  m_buttonRow = std::make_shared<VmpStackLayout>(pui::Rect{w - 35, 0, 0, 46});
  m_buttonRow->isAlignTail = true;
  m_buttonRow->isAutoResize = true;
  m_buttonRow->margin = 35;
  // Which buttons exist depends on the type. A button that is not made stays null, so code
  // reaching for one of these tests it first.
  if (m_enterType == 0 || m_enterType == 2) {
    videoListBtn = textButton("选集", "videoListBtn");
    // Stays off until the episode data is announced and the list says it can be shown; see
    // videoListBtnEnabled().
    videoListBtn->set_enabled(false);
    onTouchUp(*videoListBtn, [weak] {
      if (auto me = weak.lock()) me->showDialog(me->videoListView.get());
    });
    m_buttonRow->addChild(videoListBtn);
  }
  if (m_enterType == 0 || m_enterType == 1) {
    recommendBtn = textButton("推荐", "recommendBtn");
    recommendBtn->set_enabled(false);
    onTouchUp(*recommendBtn, [weak] {
      if (auto me = weak.lock()) me->showDialog(me->recommendView.get());
    });
    m_buttonRow->addChild(recommendBtn);
  }
  if (m_enterType != 4) {
    bitRateBtn = textButton("标清", "bitRateBtn");
    bitRateBtn->set_title_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0), pui::ControlState::kSelected);
    bitRateBtn->set_title_color(pui::Color::white(200 / 255.0), pui::ControlState::kDisabled);
    bitRateBtn->set_title_edge_insets({0, 0, 0, 10});
    bitRateBtn->set_image(VmpPlayerPictures::named("pui_bitratebtn.png"));
    bitRateBtn->set_image(VmpPlayerPictures::named("pui_bitratebtn_press.png"), pui::ControlState::kSelected);
    bitRateBtn->set_image_edge_insets({0, 53, 0, 0});
    onTouchUp(*bitRateBtn, [weak] {
      // The list is looked up at the time of the tap, because createBitRateViewWith() replaces it
      // for each item.
      if (auto me = weak.lock()) me->showDialog(me->bitRateView.get());
    });
    m_buttonRow->addChild(bitRateBtn);
  }
  settingBtn = centerButton({0, 0, 70, 46}, {"pui_settingbtn.png", "pui_settingbtn_press.png", "",
                                             "pui_settingbtn_press.png"}, "settingBtn");
  onTouchUp(*settingBtn, [weak] {
    // settingView is made further down in build(); reading it through the panel at the time of the
    // tap makes that order harmless.
    if (auto me = weak.lock()) me->showDialog(me->settingView.get());
  });
  m_buttonRow->addChild(settingBtn);
  airPlayeBtn = std::make_shared<pui::View>(pui::Rect{0, 0, 70, 46});
  airPlayeBtn->set_identifier("airPlayeBtn");
  volumeView = platform::media::VolumeView::create({-7, -2, 77, 48});
  volumeView->set_shows_volume_slider(false);
  volumeView->set_route_button_image(VmpPlayerPictures::named("pui_airplaybtn.png"), pui::ControlState::kNormal);
  volumeView->set_route_button_image(VmpPlayerPictures::named("pui_airplaybtn_disable.png"),
                                     pui::ControlState::kDisabled);
  // The offset 7, 2 cancels the volume view's own -7, -2, so the route button fills the 70 by 46
  // slot exactly.
  volumeView->route_button()->set_frame({7, 2, 70, 46});
  airPlayeBtn->add_subview(volumeView);
  m_buttonRow->addChild(airPlayeBtn);
  navigationBar->add_subview(m_buttonRow);
  // Has to run before the title label is made, whose width is what the finished row leaves over:
  // with a width of 1024 and a row of 350 the title gets 1024 - 45 - 350 = 629.
  m_buttonRow->refreshLayout();
  titleLabel = std::make_shared<pui::Label>(pui::Rect{45, 0, w - 45 - m_buttonRow->frame().size.width, 46}, "NO TITLE");
  titleLabel->set_font(pui::Font("HelveticaNeue", 19));
  titleLabel->set_text_color(pui::Color::white());
  titleLabel->set_identifier("titleLabel");
  navigationBar->add_subview(titleLabel);

  // Tool bar: a clear strip whose lower 70 points are the bar.
  auto tools = std::make_shared<VmpThroughView>(pui::Rect{0, h - 86, w, 86});
  toolBar = tools;
  add_subview(toolBar);
  auto lower = bar({0, 16, w, 70});
  toolBar->add_subview(lower);
  // Play and pause lie on the same spot; resetStatus() and showPlayNotPause() keep exactly one of
  // them visible.
  playBtn = centerButton({0, 0, 94, 70}, {"pui_playbtn_b.png", "pui_playbtn_b_press.png"}, "playBtn");
  pauseBtn = centerButton({0, 0, 94, 70}, {"pui_pausebtn_b.png", "pui_pausebtn_b_press.png"}, "pauseBtn");
  lower->add_subview(playBtn);
  lower->add_subview(pauseBtn);
  auto sep = std::make_shared<pui::View>(pui::Rect{94, 14, 1, 42});
  sep->set_background_color(kLine);
  lower->add_subview(sep);
  forwardBtn = centerButton({95, 0, 70, 70}, {"pui_nextbtn.png", "pui_nextbtn_press.png"}, "nextBtn");
  lower->add_subview(forwardBtn);
  timeLabel = std::make_shared<pui::Label>(pui::Rect{165, 0, 150, 70});
  timeLabel->set_font(pui::Font("HelveticaNeue", 14));
  timeLabel->set_text_color(pui::Color::white());
  timeLabel->set_identifier("timeLabel");
  lower->add_subview(timeLabel);
  auto right = std::make_shared<VmpStackLayout>(pui::Rect{w, 0, 0, 70});
  right->isAlignTail = true;
  right->isAutoResize = true;
  zoomOutBtn = centerButton({0, 0, 72, 70}, {"pui_zoomoutbtn.png", "pui_zoomoutbtn_press.png"}, "zoomOutBtn");
  right->addChild(zoomOutBtn);
  auto line = std::make_shared<pui::View>(pui::Rect{0, 0, 1, 42});
  line->set_background_color(kLine);
  right->addChild(line);
  // An empty view used as a spacer of 17 points after the line.
  right->addChild(std::make_shared<pui::View>(pui::Rect{0, 0, 17, 42}));
  // No share and no praise button in full screen: praiseBtn stays null, so
  // the page's praise target and selection reach nothing.
  if (m_enterType == 0) {
    collectionBtn = centerButton({0, 0, 57, 70}, {"pui_collectionbtn.png", "pui_collectionbtn_press.png", "",
                                                  "pui_collectionbtn_press.png"}, "collectionBtn");
    downloadBtn = centerButton({0, 0, 57, 70}, {"pui_downloadbtn.png", "pui_downloadbtn_press.png", "",
                                                "pui_downloadbtn_press.png"}, "downloadBtn");
    // Enabled together with the episode list, once the data to choose downloads from has arrived.
    downloadBtn->set_enabled(false);
    // Review mode offers no downloads.
    downloadBtn->set_hidden(VmpAppAuditService::sharedInstance()->auditIsOpened());
    onTouchUp(*downloadBtn, [weak] {
      if (auto me = weak.lock()) me->showDialog(me->downloadView.get());
    });
    right->addChild(collectionBtn);
    right->addChild(downloadBtn);
  }
  lower->add_subview(right);
  right->refreshLayout();
  // The slider is 32 high and the bar begins 16 points down the strip, so the slider's middle lies
  // on the bar's upper edge.
  playerSlider = VmpBigPlayerSliderView::make({0, 0, w, 32});
  toolBar->add_subview(playerSlider);
  // Type 4 shows no time text: the label stays empty and the slider view keeps its times to
  // itself.
  if (m_enterType != 4) playerSlider->setTimeLabel(timeLabel);

  // The brightness-and-volume dialog, centred under its button and kept 2
  // points inside the right edge.
  settingView = VmpSettingView::make();
  const pui::Rect button = settingBtn->convert_rect_to(settingBtn->bounds(), this);
  const double dw = settingView->frame().size.width;
  // With a width of 1024, a button at x 880 that is 70 wide and a dialog of 300, centring gives
  // 765, but the right edge allows at most 722, so 722 is used.
  const double x = std::min(button.origin.x + (button.size.width - dw) / 2, w - 2 - dw);
  settingView->set_frame({x, button.origin.y + button.size.height + 2, dw, settingView->frame().size.height});
  add_subview(settingView);
  // Comes after all controls are made, as it writes to several of them without a null test.
  resetStatus();

  auto& nc = pf::NotificationCenter::default_center();
  nc.add_observer(weak, "vmpRequestMediaEpisode", [weak](const pf::Notification&) {
    if (auto me = weak.lock()) me->videoListBtnEnabled();
  });
  for (const char* name : {"vmpRequestMediaRelates", "vmpRequestVideoRelates"})
    nc.add_observer(weak, name, [weak](const pf::Notification&) {
      if (auto me = weak.lock()) me->recommendBtnEnabled();
    });
  // Once something was added to the downloads, the open dialog has done its work and is closed.
  nc.add_observer(weak, "vmpAddToDownloadList", [weak](const pf::Notification&) {
    if (auto me = weak.lock()) me->showDialog(nullptr);
  });
}

// Puts the panel into the state before an item is ready: pause is shown but disabled, and the
// slider, next and clarity buttons are off. The setters turn them on again as the play gets going.
void VmpPlayerBigPanelView::resetStatus() {
  titleLabel->set_text("");
  if (bitRateBtn) {
    bitRateBtn->set_enabled(false);
    bitRateBtn->set_title("标清");
  }
  playerSlider->slider()->set_enabled(false);
  // Uses the remembered setting, so a reset does not enable zooming out behind the container's
  // back.
  zoomOutBtn->set_enabled(m_zoomBtnEnable);
  airPlayeBtn->set_hidden(false);
  settingBtn->set_enabled(true);
  settingView->set_hidden(true);
  forwardBtn->set_enabled(false);
  pauseBtn->set_hidden(false);
  pauseBtn->set_enabled(false);
  playBtn->set_hidden(true);
  playBtn->set_enabled(false);
  // The list belongs to the previous item. Actions that were added to it go with it.
  if (bitRateView) bitRateView->remove_from_superview(), bitRateView.reset();
}

void VmpPlayerBigPanelView::videoListBtnEnabled() {
  if (videoListBtn) videoListBtn->set_enabled(videoListView && videoListView->canShowed());
  // The download panel chooses among the same episodes, so its button is settled by the same
  // announcement.
  if (downloadBtn) downloadBtn->set_enabled(downloadView && downloadView->canShowed());
}

void VmpPlayerBigPanelView::recommendBtnEnabled() {
  if (recommendBtn) recommendBtn->set_enabled(recommendView && recommendView->canShowed());
}

// Works as a switch: a hidden dialog opens, an open one closes, and every other dialog closes
// either way. Null closes them all. With the settings open, a tap on the clarity button hides the
// settings and opens the clarity list.
void VmpPlayerBigPanelView::showDialog(const pui::View* dialog) {
  auto& nc = pf::NotificationCenter::default_center();
  // The clarity list holds the panel as a side panel does: with the 5 s
  // fade running, a person who took a moment to read the list saw it close
  // under the finger, and the tap meant for a clarity only toggled the panel
  // (the switch did nothing).
  const pui::View* sides[] = {downloadView.get(), sharingView.get(), videoListView.get(), recommendView.get(),
                              bitRateView.get()};
  // Must run before the loop below, which changes hidden(). A dialog still hidden here is about to
  // open, so the hide timer stops; one already open is about to close, so the timer starts. The
  // settings dialog and null post nothing.
  if (dialog && std::find(std::begin(sides), std::end(sides), dialog) != std::end(sides))
    nc.post(dialog->hidden() ? VmpPlayerPanelView::kHiddenTimerStop : VmpPlayerPanelView::kHiddenTimerBegin);
  struct Entry {
    std::shared_ptr<pui::View> view;
    std::shared_ptr<pui::Control> button;
    bool slides;
  };
  // Entries marked as sliding are cast to VmpPlayerSidePanel below, so only views of that type may
  // carry the mark.
  const Entry entries[] = {{bitRateView, bitRateBtn, false},
                           {settingView, settingBtn, false},
                           {downloadView, downloadBtn, true},
                           {sharingView, nullptr, false},
                           {videoListView, videoListBtn, true},
                           {recommendView, recommendBtn, true}};
  for (const auto& e : entries) {
    // Views that this type or the factory did not provide, and a clarity list not made yet, are
    // passed over.
    if (!e.view) continue;
    const bool opens = e.view.get() == dialog && e.view->hidden();
    // The button's mark follows its dialog, so closing by any route through here also clears the
    // mark.
    if (e.button) e.button->set_selected(opens);
    if (!opens) {
      e.view->set_hidden(true);
      continue;
    }
    if (e.slides) {
      static_cast<VmpPlayerSidePanel&>(*e.view).show();
      slideIn(e.view);
    } else {
      e.view->set_hidden(false);
    }
  }
}

void VmpPlayerBigPanelView::slideIn(const std::shared_ptr<pui::View>& view) {
  // Starts one full panel width to the right, which puts the panel just outside the screen. This
  // is set before the animation, so that only the way back to its place is animated.
  view->set_transform(pui::AffineTransform::translation(337, 0));
  pui::Animator::animate(0.30000001192092896, [&] {
    view->set_hidden(false);
    view->set_transform(pui::AffineTransform::identity());
  });
}

void VmpPlayerBigPanelView::createBitRateViewWith(const std::vector<std::string>& names, const std::string& current) {
  // The old list goes even if no new one follows. Targets added to it are lost, so the page adds
  // them again for the new list.
  if (bitRateView) bitRateView->remove_from_superview(), bitRateView.reset();
  // Type 4 has no clarity button and therefore gets no list.
  if (!bitRateBtn) return;
  bitRateBtn->set_enabled(false);
  // A single name leaves nothing to choose: the button stays disabled and only shows the name set
  // at the end.
  if (names.size() > 1) {
    bitRateBtn->set_enabled(true);
    // The button's frame in the panel: the row lies in the navigation bar.
    pui::Rect base = bitRateBtn->frame();
    base.origin.x += m_buttonRow->frame().origin.x;
    base.origin.y += navigationBar->frame().origin.y;
    bitRateView = VmpPlayerBitRateView::make(names, current, base);
    std::weak_ptr<VmpPlayerBigPanelView> weak = self<VmpPlayerBigPanelView>();
    // The list has hidden itself by now, so this does the rest of closing: it clears the button's
    // mark, shows the new name and lets the hide timer run again.
    bitRateView->add_action(pui::ControlEvent::kValueChanged, [weak](pui::Control& c) {
      auto me = weak.lock();
      if (!me) return;
      me->bitRateBtn->set_selected(false);
      me->setBitRateBtnTitle(static_cast<VmpPlayerBitRateView&>(c).currentBitRate());
      pf::NotificationCenter::default_center().post(VmpPlayerPanelView::kHiddenTimerBegin);
    });
    // The tap on the clarity already playing: the title stays, but the mark and the timer need the
    // same care.
    bitRateView->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
      if (auto me = weak.lock()) me->bitRateBtn->set_selected(false);
      pf::NotificationCenter::default_center().post(VmpPlayerPanelView::kHiddenTimerBegin);
    });
    // Starts hidden, which is what makes the first showDialog() call open it.
    bitRateView->set_hidden(true);
    add_subview(bitRateView);
  }
  if (!current.empty()) setBitRateBtnTitle(current);
}

void VmpPlayerBigPanelView::setBitRateBtnTitle(const std::string& title) {
  if (bitRateBtn) bitRateBtn->set_title(title);
}

void VmpPlayerBigPanelView::setZoomBtnEnable(bool enable) {
  // Kept in a member because resetStatus() applies it again.
  m_zoomBtnEnable = enable;
  zoomOutBtn->set_enabled(enable);
}

void VmpPlayerBigPanelView::setUiStage(long stage) {
  // Stages outside 1 to 3 are ignored and the last valid one stays in force. Only stage 2 hides
  // the bars.
  if (stage < 1 || stage > 3) return;
  m_uiStage = stage;
  for (auto& v : {statusBarBg, navigationBar, toolBar}) v->set_hidden(stage == 2);
}

// ---- small panel

std::shared_ptr<VmpPlayerSmallPanelView> VmpPlayerSmallPanelView::make(const pui::Rect& frame, long enterType) {
  auto v = std::make_shared<VmpPlayerSmallPanelView>(frame);
  const double w = frame.size.width;
  // The bar takes the lowest 54 points of the small view.
  v->toolBarView = bar({0, VmpPlayerUITool::kSmallHeight - 54, w, 54});
  v->add_subview(v->toolBarView);
  // The slider fills the gap between the 90 point play button and the 65 point zoom button. With a
  // width of 600 it runs from 90 to 535, where the zoom button starts.
  v->playerSlider = VmpSmallPlayerSliderView::make({90, 0, w - 90 - 65, 54}, enterType);
  v->toolBarView->add_subview(v->playerSlider);
  v->playBtn = centerButton({0, 0, 90, 54}, {"pui_playbtn_s.png", "pui_playbtn_s_press.png"}, "smallPlayBtn");
  v->pauseBtn = centerButton({0, 0, 90, 54}, {"pui_pausebtn_s.png", "pui_pausebtn_s_press.png"}, "smallPauseBtn");
  v->toolBarView->add_subview(v->playBtn);
  v->toolBarView->add_subview(v->pauseBtn);
  v->zoomInBtn = centerButton({w - 65, 0, 65, 54}, {"pui_zoominbtn.png", "pui_zoominbtn_press.png"}, "zoomInBtn");
  v->toolBarView->add_subview(v->zoomInBtn);
  // Starts with play showing, unlike the full-screen panel after its reset. The first
  // showPlayNotPause() brings both to the same state.
  v->pauseBtn->set_hidden(true);
  v->playBtn->set_hidden(false);
  v->playerSlider->slider()->set_enabled(false);
  return v;
}

// ---- container

std::shared_ptr<VmpPlayerPanelView> VmpPlayerPanelView::make(long enterType, const pui::Rect& bigFrame,
                                                             const pui::Rect& smallFrame) {
  auto v = std::make_shared<VmpPlayerPanelView>(bigFrame);
  v->set_identifier("playerPanel");
  v->m_enterType = enterType;
  v->m_bigViewFrame = bigFrame;
  v->m_smallViewFrame = smallFrame;
  // Comes after the type and the frames are stored, since it builds both panels from them, and
  // after make_shared, since it hands out weak references.
  v->loadUI();
  return v;
}

VmpPlayerPanelView::~VmpPlayerPanelView() {
  pf::NotificationCenter::default_center().remove_observer(this);
  // A pending hide has nothing left to act on, so its timer is cancelled with the container.
  if (m_hiddenPanelTimer) m_hiddenPanelTimer->invalidate();
}

void VmpPlayerPanelView::loadUI() {
  std::weak_ptr<VmpPlayerPanelView> weak = self<VmpPlayerPanelView>();
  // Shared by the buttons, sliders and notifications below; the weak reference lets the container
  // go while those still hold the block.
  auto reset = [weak] {
    if (auto me = weak.lock()) me->resetHiddenPanelTimer();
  };
  // A finger on the slider stops the auto-hide, so the panel does not vanish during a drag. Cancel
  // is hooked as well as release, otherwise an interrupted drag would leave the timer stopped.
  auto hookSlider = [weak, reset](VmpSlider& s) {
    s.add_action(pui::ControlEvent::kTouchDown, [weak](pui::Control&) {
      if (auto me = weak.lock()) me->stopHiddenPanelTimer();
    });
    s.add_action(pui::ControlEvent::kTouchUpInside | pui::ControlEvent::kTouchCancel, [reset](pui::Control&) { reset(); });
  };
  m_bigPanelView = VmpPlayerBigPanelView::make(m_bigViewFrame, m_enterType);
  add_subview(m_bigPanelView);
  // Zooming out stays off until the page allows it through setZoomBtnEnable().
  m_bigPanelView->setZoomBtnEnable(false);
  onTouchUp(*m_bigPanelView->zoomOutBtn, reset);
  onTouchUp(*m_bigPanelView->forwardBtn, reset);
  hookSlider(*m_bigPanelView->playerSlider->slider());

  m_smallPanelView = VmpPlayerSmallPanelView::make(m_smallViewFrame, m_enterType);
  add_subview(m_smallPanelView);
  VmpPlayerUITool::scaleFill(*m_smallPanelView, m_curShowSmallView);
  // The full-screen panel is the one seen first; setCurShowSmallView() swaps the two alphas.
  m_smallPanelView->set_alpha(0);
  onTouchUp(*m_smallPanelView->zoomInBtn, reset);
  hookSlider(*m_smallPanelView->playerSlider->slider());

  auto& nc = pf::NotificationCenter::default_center();
  // A manual volume change counts as use of the player and gives the panel its full time again.
  nc.add_observer(weak, kVolumeManualChanged, [reset](const pf::Notification&) { reset(); });
  nc.add_observer(weak, kHiddenTimerBegin, [reset](const pf::Notification&) { reset(); });
  // Posted by showDialog() when a side panel or the clarity list opens; the matching begin
  // notification comes when it closes.
  nc.add_observer(weak, kHiddenTimerStop, [weak](const pf::Notification&) {
    if (auto me = weak.lock()) me->stopHiddenPanelTimer();
  });
}

void VmpPlayerPanelView::addBackTarget(Action a) { onTouchUp(*m_bigPanelView->backBtn, std::move(a)); }
void VmpPlayerPanelView::addZoomOutButtonTarget(Action a) { onTouchUp(*m_bigPanelView->zoomOutBtn, std::move(a)); }
void VmpPlayerPanelView::addZoomInButtonTarget(Action a) { onTouchUp(*m_smallPanelView->zoomInBtn, std::move(a)); }

// Runs when the finger leaves either slider or the touch is cancelled, not on each value change,
// so one drag asks for one seek. The target reads the final position from the slider it is given.
void VmpPlayerPanelView::addDurationChangedTarget(SliderAction a) {
  for (auto* s : {m_bigPanelView->playerSlider->slider().get(), m_smallPanelView->playerSlider->slider().get()}) {
    s->add_action(pui::ControlEvent::kTouchUpInside | pui::ControlEvent::kTouchCancel,
                  [a](pui::Control& c) { a(static_cast<VmpSlider&>(c)); });
  }
}

void VmpPlayerPanelView::addPlayTarget(Action a) {
  // Copied for the first button and moved only into the second; moving twice would leave one of
  // them with an empty action.
  onTouchUp(*m_bigPanelView->playBtn, a);
  onTouchUp(*m_smallPanelView->playBtn, std::move(a));
}

void VmpPlayerPanelView::addPauseTarget(Action a) {
  onTouchUp(*m_bigPanelView->pauseBtn, a);
  onTouchUp(*m_smallPanelView->pauseBtn, std::move(a));
}

void VmpPlayerPanelView::addNextEpisodeTarget(Action a) { onTouchUp(*m_bigPanelView->forwardBtn, std::move(a)); }

void VmpPlayerPanelView::addBitRateChangedTarget(Action a) {
  // Does nothing while there is no list. As each new list starts without targets, call this after
  // every createBitRateViewWith().
  if (auto list = m_bigPanelView->bitRateView)
    list->add_action(pui::ControlEvent::kValueChanged, [a = std::move(a)](pui::Control&) { a(); });
}

void VmpPlayerPanelView::addFavariteButtonTarget(Action a) {
  // The button exists for type 0 only; for other types the call has no effect.
  if (m_bigPanelView->collectionBtn) onTouchUp(*m_bigPanelView->collectionBtn, std::move(a));
}
void VmpPlayerPanelView::setFavariteButtonEnable(bool on) {
  if (m_bigPanelView->collectionBtn) m_bigPanelView->collectionBtn->set_enabled(on);
}
void VmpPlayerPanelView::setFavariteButtonSelected(bool on) {
  if (m_bigPanelView->collectionBtn) m_bigPanelView->collectionBtn->set_selected(on);
}

void VmpPlayerPanelView::addPraiseButtonTarget(Action a) {
  if (m_bigPanelView->praiseBtn) onTouchUp(*m_bigPanelView->praiseBtn, std::move(a));
}
void VmpPlayerPanelView::setPraiseButtonSelected(bool on) {
  if (m_bigPanelView->praiseBtn) m_bigPanelView->praiseBtn->set_enabled(!on);
}

void VmpPlayerPanelView::setNextButtonEnable(bool on) { m_bigPanelView->forwardBtn->set_enabled(on); }

void VmpPlayerPanelView::setPlayPauseEnable(bool on) {
  // Covers the hidden buttons too, so the one that appears at the next change between play and
  // pause already has the right state.
  for (auto& b : {m_bigPanelView->playBtn, m_bigPanelView->pauseBtn, m_smallPanelView->playBtn, m_smallPanelView->pauseBtn})
    b->set_enabled(on);
}

void VmpPlayerPanelView::showPlayNotPause(bool playing) {
  // Each button shows what a press would do: while playing, pause is visible and play is hidden,
  // in both panels.
  m_bigPanelView->playBtn->set_hidden(playing);
  m_smallPanelView->playBtn->set_hidden(playing);
  m_bigPanelView->pauseBtn->set_hidden(!playing);
  m_smallPanelView->pauseBtn->set_hidden(!playing);
}

void VmpPlayerPanelView::setSliderEnable(bool on) {
  m_bigPanelView->playerSlider->slider()->set_enabled(on);
  m_smallPanelView->playerSlider->slider()->set_enabled(on);
}

void VmpPlayerPanelView::setDuration(double seconds) {
  // NaN fails the comparison too, so a duration not known yet becomes 0 instead of reaching the
  // sliders.
  if (!(seconds > 0)) seconds = 0;
  for (VmpBigPlayerSliderView* s : {static_cast<VmpBigPlayerSliderView*>(m_bigPanelView->playerSlider.get()),
                                    static_cast<VmpBigPlayerSliderView*>(m_smallPanelView->playerSlider.get())}) {
    s->slider()->setMaximumValue(seconds);
    // Also sets the elapsed text back to zero, so a caller that knows the position sends
    // setCurrentTime() after the duration.
    s->setTotalTimeText(seconds);
  }
}

void VmpPlayerPanelView::setPlayableDuration(double seconds) {
  // Given in seconds on the same scale as the slider's maximum, like the play position.
  m_bigPanelView->playerSlider->slider()->setValueCache(seconds);
  m_smallPanelView->playerSlider->slider()->setValueCache(seconds);
}

void VmpPlayerPanelView::setCurrentTime(double seconds) {
  // Both sliders are moved although one panel is shown, so a change of size needs no catching up.
  // The time texts follow through the value-changed action of the slider views.
  m_bigPanelView->playerSlider->slider()->setValue(seconds);
  m_smallPanelView->playerSlider->slider()->setValue(seconds);
}

void VmpPlayerPanelView::setTitle(const std::string& title) {
  m_bigPanelView->titleLabel->set_text(title);
  // A new title is worth reading, so the panel's hide time is reset as well.
  resetHiddenPanelTimer();
}

void VmpPlayerPanelView::createBitRateViewWith(const std::vector<std::string>& names, const std::string& current) {
  m_bigPanelView->createBitRateViewWith(names, current);
}

std::string VmpPlayerPanelView::currentBitRate() const {
  // Empty when there is no list, which includes an item with a single clarity.
  return m_bigPanelView->bitRateView ? m_bigPanelView->bitRateView->currentBitRate() : std::string();
}

void VmpPlayerPanelView::setZoomBtnEnable(bool on) { m_bigPanelView->setZoomBtnEnable(on); }

void VmpPlayerPanelView::setUiStage(long stage) {
  m_uiStage = stage;
  // Stage 2 hides the whole container, and with it both panels and any open dialog.
  set_hidden(stage == 2);
}

void VmpPlayerPanelView::setCurShowSmallView(bool small) {
  if (small == m_curShowSmallView) return;
  m_curShowSmallView = small;
  set_frame(small ? m_smallViewFrame : m_bigViewFrame);
  // The dialogs belong to the full-screen panel and would otherwise still be open on the way back.
  if (small) m_bigPanelView->showDialog(nullptr);
  // Both panels are scaled to the size; only the one made for it is drawn
  // (and touched: a view at alpha 0 takes no touch).
  VmpPlayerUITool::scaleFill(*m_bigPanelView, small);
  m_bigPanelView->set_alpha(small ? 0 : 1);
  VmpPlayerUITool::scaleFill(*m_smallPanelView, small);
  m_smallPanelView->set_alpha(small ? 1 : 0);
}

void VmpPlayerPanelView::showPanelView(bool show, bool animated) {
  // Set at once, not after the animation, so the flag tells where the panel is heading.
  m_isPanelViewShowing = show;
  std::weak_ptr<VmpPlayerPanelView> weak = self<VmpPlayerPanelView>();
  auto change = [this, show] {
    set_alpha(show ? 1 : 0);
  };
  if (!m_curShowSmallView) {
    // The delegate is told what was hidden, the opposite of `show`, and only in full screen.
    if (auto d = m_delegate.lock()) d->panelViewHided(!show);
  }
  // Shown or hidden, the panel's dialogs are closed once the change is done.
  auto done = [weak](bool) {
    if (auto me = weak.lock()) me->m_bigPanelView->showDialog(nullptr);
  };
  if (animated) {
    pui::Animator::animate(0.2, change, done);
  } else {
    // Without an animation the completion is called by hand, so the dialogs close in both cases.
    change();
    done(true);
  }
  // A panel that was shown goes away by itself later; hiding starts no timer.
  if (show) beginHiddenPanelTimer();
}

void VmpPlayerPanelView::beginHiddenPanelTimer() {
  // Cancels the earlier timer first, so at most one hide is pending and the time counts from the
  // latest call.
  stopHiddenPanelTimer();
  std::weak_ptr<VmpPlayerPanelView> weak = self<VmpPlayerPanelView>();
  m_hiddenPanelTimer = prl::Timer::scheduled_seconds(kAutoHideSeconds, prl::Repeat::kOnce, [weak](prl::Timer&) {
    auto me = weak.lock();
    if (!me) return;
    // Clears the member before hiding, so no spent timer is left in it.
    me->stopHiddenPanelTimer();
    me->showPanelView(false, true);
  });
}

void VmpPlayerPanelView::stopHiddenPanelTimer() {
  if (m_hiddenPanelTimer) m_hiddenPanelTimer->invalidate();
  // Dropped as well as cancelled: a null member means no hide is pending. Calling this twice does
  // no harm.
  m_hiddenPanelTimer.reset();
}

// Closes whichever dialog is open, not just the sharing view.
void VmpPlayerPanelView::hideSharePlat() { m_bigPanelView->showDialog(nullptr); }

void VmpPlayerPanelView::resetUI() {
  resetHiddenPanelTimer();
  // Returns both sliders to the start; the duration and the buffered mark keep their values until
  // they are set again.
  setCurrentTime(0);
  m_bigPanelView->showDialog(nullptr);
}

// Keeps the auto-hide from firing, and from calling the delegate, while the player is being left.
void VmpPlayerPanelView::prepareExit() { stopHiddenPanelTimer(); }
