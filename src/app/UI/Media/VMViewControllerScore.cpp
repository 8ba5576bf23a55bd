/*
 * Builds the comment sheet, animates it and guards what it publishes. The controller makes two
 * helpers on demand: one owns the controls, the other takes the submission. showUserCenterView()
 * is the way in; it loads the panel's view, which has the controls built, and slides it up over
 * the backdrop. Each edit then runs through textViewDidChange(), which keeps the counter,
 * placeholder and publish button in step with the text. Cancel and backdrop both end in
 * hideUserCenterView(), which resumes play and takes the two views off the page again.
 */
#include "app/UI/Media/VMViewControllerScore.h"

#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Animator.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pui = platform::ui;

// Counts from lead bytes alone, so the text must be valid UTF-8. For example "a点😀" is 1 + 3 + 4
// bytes and gives 1 + 1 + 2 = 4 units.
std::size_t VmpUtf16Length(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue; // continuation byte
    n += c >= 0xF0 ? 2 : 1;           // four-byte sequences are surrogate pairs
  }
  return n;
}

// ---------------------------------------------------------------- VMViewControllerScore

VMViewControllerScore::VMViewControllerScore(std::string mid, int type) : m_mid(std::move(mid)), m_type(type) {}

// Cannot move into the constructor: shared_from_this() works only once a shared_ptr owns the
// controller.
const std::shared_ptr<VMViewControllerScoreUIViews>& VMViewControllerScore::uiCreater() {
  if (!m_ui) {
    m_ui = std::make_shared<VMViewControllerScoreUIViews>();
    m_ui->hostViewController = std::static_pointer_cast<VMViewControllerScore>(shared_from_this());
  }
  return m_ui;
}

// The same submitter serves later attempts from this panel, with the id and type given at
// construction.
const std::shared_ptr<VmpViewControllerSubmitter>& VMViewControllerScore::submitter() {
  if (!m_submitter) {
    m_submitter = std::make_shared<VmpViewControllerSubmitter>(m_mid, m_type);
    m_submitter->hostViewController = std::static_pointer_cast<VMViewControllerScore>(shared_from_this());
  }
  return m_submitter;
}

void VMViewControllerScore::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  view()->set_background_color(pui::Color::white());
  uiCreater()->createViews();
}

void VMViewControllerScore::showUserCenterView() { uiCreater()->showUserCenterShadowView(); }

// ---------------------------------------------------------------- VMViewControllerScoreUIViews

void VMViewControllerScoreUIViews::createViews() {
  auto host = hostViewController.lock();
  if (!host) return;
  auto root = host->view();
  // The handlers below are stored in controls this object owns; capturing a strong pointer would
  // form a cycle and keep both alive.
  std::weak_ptr<VMViewControllerScoreUIViews> weak = shared_from_this();

  // Not added to the panel's own view: showUserCenterShadowView() puts it on the page, behind the
  // panel. It starts fully transparent so that it can fade in.
  shadowView = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  shadowView->set_frame({0, 0, 1024, 768});
  shadowView->set_background_color(pui::Color::black());
  shadowView->set_alpha(0);
  shadowView->set_identifier("scoreShadow");
  shadowView->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->shadowViewTouched();
  });

  auto title = std::make_shared<pui::Label>(pui::Rect{170, 0, 100, 46}, "点评");
  title->set_font(pui::Font("HelveticaNeue", 20));
  title->set_text_color(pui::Color::white(0.2));
  title->set_text_alignment(pui::TextAlignment::kCenter);
  root->add_subview(title);

  auto cancel = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  cancel->set_frame({0, 0, 80, 47});
  cancel->set_background_image(VmpImageNamed("cancel_btn_img.png"));
  cancel->set_background_image(VmpImageNamed("cancel_btn_press_img.png"), pui::ControlState::kHighlighted);
  cancel->set_title("取消");
  cancel->set_font(pui::Font("HelveticaNeue", 14));
  cancel->set_title_color(pui::Color::white(0.4));
  cancel->set_content_edge_insets({0, 6, 0, 0});
  cancel->set_identifier("scoreCancel");
  cancel->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->cancelBtnTouched();
  });
  root->add_subview(cancel);

  naviRightButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  naviRightButton->set_frame({360, 0, 80, 46});
  naviRightButton->set_background_image(VmpImageNamed(kPublishEnabled));
  naviRightButton->set_background_image(VmpImageNamed(kPublishDisabled), pui::ControlState::kDisabled);
  naviRightButton->set_title("发布");
  naviRightButton->set_title_color(pui::Color::white());
  naviRightButton->set_font(pui::Font("HelveticaNeue", 14));
  naviRightButton->set_identifier("scorePublish");
  naviRightButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->rightBarButtonPressed();
  });
  // No editing event has come yet, so the state for an empty text is set by hand here.
  naviRightButton->set_enabled(false);
  root->add_subview(naviRightButton);

  // Has the same frame and font as the typing field and is added before it, so it lies underneath
  // and shows through the field's clear background.
  commentPlaceHolderView = std::make_shared<pui::Label>(pui::Rect{12, 50, 420, 78}, kPlaceholder);
  commentPlaceHolderView->set_font(pui::Font("HelveticaNeue", 14));
  commentPlaceHolderView->set_text_color(pui::Color::white(2.0 / 3));
  commentPlaceHolderView->set_background_color(pui::Color::clear());
  commentPlaceHolderView->set_user_interaction_enabled(false);
  root->add_subview(commentPlaceHolderView);

  commentTextView = std::make_shared<pui::TextField>(pui::Rect{12, 50, 420, 78});
  commentTextView->set_background_color(pui::Color::clear());
  commentTextView->set_font(pui::Font("HelveticaNeue", 14));
  commentTextView->set_identifier("commentTextView");
  // A text view: the comment wraps over the box's lines (the return key
  // only dismisses the keyboard; the platform field has no key types).
  commentTextView->set_multiline(true);
  commentTextView->add_action(pui::ControlEvent::kEditingChanged, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->textViewDidChange();
  });
  // Return is handed on as the replacement "\n". The false that comes back is not used; dismissing
  // the keyboard is the whole effect.
  commentTextView->on_return = [weak](pui::TextField&) {
    if (auto self = weak.lock()) self->textViewShouldChangeText("\n");
  };
  root->add_subview(commentTextView);

  // The starting text repeats kMaxLength as a literal, so a new limit has to be changed here too:
  // the counter is computed only after an edit.
  commentTextLeftWordsLabel = std::make_shared<pui::Label>(pui::Rect{380, 129, 47, 14}, "140");
  commentTextLeftWordsLabel->set_background_color(pui::Color::clear());
  commentTextLeftWordsLabel->set_text_alignment(pui::TextAlignment::kRight);
  commentTextLeftWordsLabel->set_text_color(pui::Color::white(0.8));
  commentTextLeftWordsLabel->set_identifier("commentLeftWords");
  root->add_subview(commentTextLeftWordsLabel);

  commentTextView->become_first_responder();
}

// Does nothing when the panel is gone or the navigation has no top page. The order matters: the
// panel's view must be loaded before shadowView is used, because createViews() makes that button.
void VMViewControllerScoreUIViews::showUserCenterShadowView() {
  auto host = hostViewController.lock();
  auto navigation = VMMediaPageHooks::shared().navigation ? VMMediaPageHooks::shared().navigation() : nullptr;
  auto top = navigation ? navigation->top_view_controller() : nullptr;
  if (!host || !top) return;
  auto page = top->view();
  auto panel = host->view(); // loads and builds the panel
  page->add_subview(panel);
  const auto& siblings = page->subviews();
  // The panel was just added and is the last subview, so inserting at its index pushes it one up
  // and leaves the backdrop directly below. With five subviews the panel is at 4; the backdrop
  // takes 4 and the panel moves to 5.
  size_t at = siblings.size() - 1;
  page->insert_subview(shadowView, at);
  // The slide starts from the hidden place, below the 768-high backdrop: kHiddenY is 768 + 550 =
  // 1318. The shown place is centred on it: (1024 - 440) / 2 = 292 and (768 - 550) / 2 = 109.
  panel->set_frame({VMViewControllerScore::kX, VMViewControllerScore::kHiddenY, VMViewControllerScore::kWidth,
                    VMViewControllerScore::kHeight});
  // The animation holds the two views themselves rather than this object, so it does not depend on
  // the builder staying alive.
  auto shadow = shadowView;
  pui::Animator::animate(kAnimation, [panel, shadow] {
    panel->set_frame({VMViewControllerScore::kX, VMViewControllerScore::kShownY, VMViewControllerScore::kWidth,
                      VMViewControllerScore::kHeight});
    shadow->set_alpha(0.5);
  });
}

void VMViewControllerScoreUIViews::hideUserCenterView() {
  // Comes before the checks below, so play resumes even when there is no panel to slide away.
  VmpMediaPageSharedData::sharedInstance()->resumePlay();
  auto host = hostViewController.lock();
  // Without the loaded test, host->view() would load and build a panel merely to hide it.
  if (!host || !host->is_view_loaded()) return;
  textViewResignFirstResponder();
  auto panel = host->view();
  // Puts the panel at its shown place first, so the slide down starts there whatever frame it had.
  panel->set_frame({VMViewControllerScore::kX, VMViewControllerScore::kShownY, VMViewControllerScore::kWidth,
                    VMViewControllerScore::kHeight});
  panel->set_background_color(pui::Color::white());
  auto shadow = shadowView;
  pui::Animator::animate(
      kAnimation,
      [panel, shadow] {
        panel->set_frame({VMViewControllerScore::kX, VMViewControllerScore::kHiddenY, VMViewControllerScore::kWidth,
                          VMViewControllerScore::kHeight});
        shadow->set_alpha(0);
      },
      [panel, shadow](bool) {
        // Removal waits for the end of the animation; done earlier, the panel and backdrop would
        // vanish without sliding or fading.
        panel->remove_from_superview();
        shadow->remove_from_superview();
      });
}

// Gives "" as long as createViews() has not run.
std::string VMViewControllerScoreUIViews::commentText() const {
  return commentTextView ? commentTextView->text() : std::string();
}

void VMViewControllerScoreUIViews::textViewResignFirstResponder() {
  if (commentTextView) commentTextView->resign_first_responder();
}

// The name decides more than the picture: any name but kPublishDisabled enables the button. This
// happens before the image is looked up, so a missing image still changes the state and leaves
// only the look as it was.
void VMViewControllerScoreUIViews::setNaviRightButtonImageName(const std::string& name) {
  naviRightButton->set_enabled(name != kPublishDisabled);
  if (auto image = VmpImageNamed(name)) {
    // The 4-point edges keep their size when the background is stretched.
    naviRightButton->set_background_image(
        std::make_shared<const pui::Image>(image->resizable(pui::EdgeInsets{4, 4, 4, 4})));
    // The button keeps its origin but takes the size of the image, replacing the 80 by 46 set in
    // createViews().
    auto f = naviRightButton->frame();
    naviRightButton->set_frame({f.origin.x, f.origin.y, image->size().width, image->size().height});
  }
}

// Length is not limited here. Text over the limit can be typed, and is stopped only in
// rightBarButtonPressed().
bool VMViewControllerScoreUIViews::textViewShouldChangeText(const std::string& replacement) {
  if (replacement == "\n") {
    textViewResignFirstResponder();
    return false;
  }
  return true;
}

// Exactly 140 units show "0" in grey; 143 show "-3" in red. The publish button stays enabled in
// both cases, as only an empty text disables it.
void VMViewControllerScoreUIViews::textViewDidChange() {
  const std::string text = commentText();
  const long length = static_cast<long>(VmpUtf16Length(text));
  commentTextLeftWordsLabel->set_text(std::to_string(kMaxLength - length));
  const pui::Color grey = pui::Color::white(0.8);
  if (text.empty()) {
    commentPlaceHolderView->set_hidden(false);
    setNaviRightButtonImageName(kPublishDisabled);
    commentTextLeftWordsLabel->set_text_color(grey);
    return;
  }
  commentPlaceHolderView->set_hidden(true);
  setNaviRightButtonImageName(kPublishEnabled);
  commentTextLeftWordsLabel->set_text_color(length <= kMaxLength ? grey
                                                                  : pui::Color::rgba(210 / 255.0, 8 / 255.0, 8 / 255.0));
}

void VMViewControllerScoreUIViews::rightBarButtonPressed() {
  auto& hooks = VMMediaPageHooks::shared();
  if (!hooks.isNetAvailable()) {
    hooks.showPrompt(hooks.isNetAvailable() ? 3 : 2, nullptr);
    return;
  }
  // Measured like the counter, so the limit agrees with the number on screen: 140 units pass, 141
  // bring up the prompt and leave the text as it is.
  if (static_cast<long>(VmpUtf16Length(commentText())) > kMaxLength) {
    hooks.showPrompt(21, nullptr);
    return;
  }
  // The sheet is not closed here; this method only hands the comment over.
  if (auto host = hostViewController.lock()) host->submitter()->submitComment();
}
