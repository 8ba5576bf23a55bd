/*
 * Builds the page's fixed views in view_did_load and then runs one check cycle after another.
 * Appearing and tapping both enter pressButtonCheckUpdate, which starts the spinner, blanks the
 * button and gives the checkUpgradeForAbout hook a callback; the answer returns through
 * responseUpgradeResult, which stops the spinner and titles the button. Both methods use the
 * spinner and the button without a null test, so the view has to be loaded before either runs.
 */
#include "app/UI/PersonCenter/VMAboutViewController.h"

#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpPictureTitleBar.h"
#include "app/UI/Widgets/VmpSpinnerView.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace pui = platform::ui;

void VMAboutViewController::view_did_load() {
  view()->set_frame({0, 0, vmuc::kPaneWidth, 550});
  view()->set_background_color(pui::Color::white(0.937));
  view()->set_identifier("VMAboutViewController");
  // The about page's bar is the 47-point picture bar, not the pane's flat one.
  auto bar = VmpPictureTitleBar({0, 0, vmuc::kPaneWidth, 47}, "关于", pui::Color::gray());
  // The closures hold the page weakly, because the page itself keeps the button that stores one of
  // them; a strong capture there would be a cycle that keeps the page alive.
  std::weak_ptr<VMAboutViewController> weak =
      std::static_pointer_cast<VMAboutViewController>(shared_from_this());
  auto back = vmuc::backButton([weak] {
    // The locked pointer lives until the closure ends, so the pop cannot destroy the page in the
    // middle of the call.
    auto self = weak.lock();
    if (auto nav = self ? self->navigation_controller() : nullptr) nav->pop(true);
  });
  back->set_frame({0, 0.5, 80, 46});
  bar->add_subview(back);
  view()->add_subview(bar);

  auto info = std::make_shared<pui::View>(pui::Rect{(vmuc::kPaneWidth - 280) / 2, 90, 280, 356});
  info->set_identifier("versionInfoView");
  // The icon is centred in the 280-point box: (280 - 130) / 2 = 75.
  auto icon =
      std::make_shared<pui::ImageView>(pui::Rect{75, 12, 130, 130}, VmpImageNamed("logo.png"));
  icon->set_identifier("versionIcon");
  info->add_subview(icon);
  // Each text with its white shadow one point below: a label draws none, so a
  // white copy one point lower sits behind it.
  const auto shadowed = [&info](const pui::Rect& frame, const std::string& text,
                                const pui::Font& font, const pui::Color& color,
                                const std::string& name) {
    // The shadow has to be added before the label, since later siblings draw on top.
    auto shadow = vmuc::label({frame.origin.x, frame.origin.y + 1, frame.size.width, frame.size.height},
                              text, font, pui::Color::white(), pui::TextAlignment::kCenter);
    shadow->set_identifier(name + "Shadow");
    info->add_subview(shadow);
    auto label = vmuc::label(frame, text, font, color, pui::TextAlignment::kCenter);
    label->set_identifier(name);
    info->add_subview(label);
  };
  shadowed({0, 160, 280, 26}, "Velmorin客户端iPad版V" + VMUtility_SystemInfo::appVersion(),
           pui::Font("HelveticaNeue-Bold", 20), pui::Color::white(0.294), "versionName");
  shadowed({-100, 200, 480, 20}, kCopyright, pui::Font("HelveticaNeue-Bold", 14), pui::Color::white(0.4),
           "versionCopyright");
  shadowed({0, 224, 280, 20}, kCompany, pui::Font("HelveticaNeue-Bold", 14), pui::Color::white(0.4),
           "versionCompany");
  view()->add_subview(info);

  m_buttonCheckUpdate =
      vmuc::button({(vmuc::kPaneWidth - 380) / 2, 470, 380, 48}, "", "buttonCheckUpdate", [weak] {
        if (auto self = weak.lock()) self->pressButtonCheckUpdate();
      });
  m_buttonCheckUpdate->set_font(pui::Font("HelveticaNeue", 20));
  m_buttonCheckUpdate->set_background_color(pui::Color::white());
  m_buttonCheckUpdate->set_background_image(VmpImageNamed("AboutcheckUpdate.png"));
  m_buttonCheckUpdate->set_background_image(VmpImageNamed("AboutcheckUpdate_press"),
                                            pui::ControlState::kHighlighted);
  view()->add_subview(m_buttonCheckUpdate);
  // A grey spinner, 48 points square, centred on the button; hidden while stopped.
  m_spinner = std::make_shared<VmpSpinnerView>(pui::Rect{(vmuc::kPaneWidth - 48) / 2, 470, 48, 48});
  m_spinner->setColor(pui::Color::gray());
  m_spinner->set_identifier("checkSpinner");
  m_spinner->set_hidden(true);
  view()->add_subview(m_spinner);
}

// Also answers before the view is loaded: without a spinner it returns false.
bool VMAboutViewController::checking() const { return m_spinner && m_spinner->isAnimating(); }

void VMAboutViewController::view_will_appear(bool) { pressButtonCheckUpdate(); }

void VMAboutViewController::view_did_disappear(bool) {
  if (VMUserCenterHooks::shared().hideUpgradeAlert) VMUserCenterHooks::shared().hideUpgradeAlert();
}

// The network test comes first, so an offline press leaves the title and the spinner as they were.
// The isAnimating tests here and in responseUpgradeResult keep start and stop paired when presses
// overlap.
void VMAboutViewController::pressButtonCheckUpdate() {
  if (!VMUserCenterHooks::netAvailable()) {
    VMUserCenterHooks::prompt(2);
    return;
  }
  if (!m_spinner->isAnimating()) m_spinner->startAnimating();
  m_buttonCheckUpdate->set_title("");
  // The spinner lies inside the button's frame, so it shows only as the front one of the two.
  view()->bring_subview_to_front(*m_spinner);
  auto& check = VMUserCenterHooks::shared().checkUpgradeForAbout;
  if (!check) return;
  std::weak_ptr<VMAboutViewController> weak =
      std::static_pointer_cast<VMAboutViewController>(shared_from_this());
  check([weak](bool haveNewVersion) {
    if (auto self = weak.lock()) self->responseUpgradeResult(haveNewVersion);
  });
}

void VMAboutViewController::responseUpgradeResult(bool haveNewVersion) {
  if (m_spinner->isAnimating()) m_spinner->stopAnimating();
  m_buttonCheckUpdate->set_title(haveNewVersion ? "有新版本" : "已是最新版本");
  m_buttonCheckUpdate->set_enabled(true);
}
