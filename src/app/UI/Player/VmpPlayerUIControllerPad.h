#pragma once
// The player screen the host pages create (media page, live channel page,
// local-media screen): the tablet's frames, the small embedded player
// (711 x 400 under the top bar) and full screen, back, the status bar's
// style (light over the full-screen player, dark beside the small one), the
// host's pop gesture held off while the player shows, and the jump from the
// local-episode list to a media page. Main thread; create with make().

#include "app/UI/Player/VmpPlayerUIController.h"

#include <functional>
#include <memory>
#include <string>

class VmpPlayerUIControllerPad : public VmpPlayerUIController {
public:
  // Status bar styles.
  static constexpr int kStatusBarDefault = 0;
  static constexpr int kStatusBarLightContent = 1;

  // Opens a media page (media id, type word, channel id); installed by the
  // application shell.
  using MediaPageOpener =
      std::function<void(const std::string&, const std::string&, const std::string&)>;
  static MediaPageOpener& mediaPageOpener();

  static std::shared_ptr<VmpPlayerUIControllerPad>
  make(std::weak_ptr<platform::ui::ViewController> host, long enterType);
  void prepareExit() override { VmpPlayerUIController::prepareExit(); }
  void backbuttonPressed() override;
  void zoomOutBtnClicked() override;
  void zoomInBtnClicked() override;
  void viewWillAppear() override;
  void viewWillDisappear() override;

protected:
  void loadFrame() override;
  void loadUI() override;
  void viewWillChangeToSmall(bool small) override;
  void enterMediaPageWithMediaID(const std::string& mid, const std::string& mtype,
                                 const std::string& channel) override;

private:
  // Full screen only: the local-media screen (2) and an ad's video (3).
  bool fullScreenOnly() const { return m_enterType == 2 || m_enterType == 3; }
  void setPopGestureEnabled(bool enabled);
};
