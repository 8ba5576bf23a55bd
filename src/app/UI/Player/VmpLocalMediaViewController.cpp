/*
 * Shows a player screen full screen on a black view and starts a downloaded play in it.
 * presentAndPlay() gets the screen from make(), presents it, hands its player UI to the play
 * manager and then starts the record. The appearance callbacks go on to the same player UI.
 */
#include "app/UI/Player/VmpLocalMediaViewController.h"

#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"
#include "platform/ui/Window.h"

namespace pui = platform::ui;

std::shared_ptr<VmpLocalMediaViewController> VmpLocalMediaViewController::make(long enterType) {
  auto vc = std::make_shared<VmpLocalMediaViewController>();
  vc->m_enterType = enterType;
  VmpInstallPlayerSidePanels();
  vc->set_modal_presentation_style(pui::PresentationStyle::kFullScreen);
  vc->m_playerUI = VmpPlayerUIControllerPad::make(vc, enterType);
  return vc;
}

std::shared_ptr<VmpLocalMediaViewController>
VmpLocalMediaViewController::presentAndPlay(const std::shared_ptr<VmpTaskEntity>& record) {
  auto window = pui::Window::key_window();
  auto root = window ? window->root_view_controller() : nullptr;
  if (!root || !record) return nullptr;
  // Present over whatever the root presents already.
  while (auto shown = root->presented_view_controller()) root = shown;
  auto screen = make(kEnterLocal);
  root->present(screen, true);
  // The player UI is registered before the play starts, so that calls made during the start
  // already reach this screen.
  VmpPlayManager::sharedInstance()->setPlayerUIdelegate(screen->m_playerUI);
  VmpPlayManager::sharedInstance()->playLocalMedia(record);
  return screen;
}

void VmpLocalMediaViewController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Window::screen_bounds());
  view->set_background_color(pui::Color::black());
  view->set_identifier(class_name());
  // m_playerUI is used unchecked, so the controller has to come from make(); one constructed
  // directly would hold a null player here.
  view->add_subview(m_playerUI->view());
  set_view(view);
}

void VmpLocalMediaViewController::view_will_appear(bool) { m_playerUI->viewWillAppear(); }
void VmpLocalMediaViewController::view_did_appear(bool) { m_playerUI->viewDidAppear(); }
void VmpLocalMediaViewController::view_will_disappear(bool) { m_playerUI->viewWillDisappear(); }
