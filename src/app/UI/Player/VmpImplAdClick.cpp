/*
 * Hands an ad's link to the system or to the application's own player, and answers whether it was
 * handed over. Both ways check the link and the network before doing anything visible.
 */
#include "app/UI/Player/VmpImplAdClick.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/UI/Player/VmpLocalMediaViewController.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "platform/Application.h"
#include "platform/ui/Window.h"

bool VmpImplAdClick::p_isNetAvailable() { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); }

bool VmpImplAdClick::showInSafari(const std::optional<std::string>& link) {
  // The link goes to the system as it stands: no address made of it, no;
  // else the browser has it, yes.
  if (!link || !p_isNetAvailable() || link->empty()) return false;
  auto& application = platform::foundation::Application::shared();
  if (!application.can_open_url(*link)) return false;
  application.open_url(*link);
  return true;
}

bool VmpImplAdClick::openPlayer(const std::optional<std::string>& link, const std::optional<std::string>& title) {
  if (!link || !title || !p_isNetAvailable()) return false;
  auto window = platform::ui::Window::key_window();
  auto root = window ? window->root_view_controller() : nullptr;
  // Without a root controller there is nothing to present on, so this gives up before a page is
  // made or a play begins.
  if (!root) return false;
  auto page = VmpLocalMediaViewController::make(VmpLocalMediaViewController::kEnterAdVideo);
  root->present(page, true);
  // The page is presented before the play manager gets the ad; true does not mean the video has
  // started.
  VmpPlayManager::sharedInstance()->playAdWithUrl(*link, *title);
  return true;
}
