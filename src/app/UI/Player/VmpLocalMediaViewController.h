#pragma once
// The screen of a downloaded episode: full screen only, hosting a player
// screen of enter type 2 (3 when an ad click opens an ad video). Callers
// present it over the window's root controller and then start the play
// through the play manager; presentAndPlay() does both for a download
// record. Back leaves the screen at once. Main thread.

#include "app/UI/Player/VmpPlayerUIControllerPad.h"
#include "platform/ui/ViewController.h"

#include <memory>

class VmpTaskEntity;

class VmpLocalMediaViewController : public platform::ui::ViewController {
public:
  static constexpr long kEnterLocal = 2;
  static constexpr long kEnterAdVideo = 3;

  static std::shared_ptr<VmpLocalMediaViewController> make(long enterType);
  // Presents a local-media screen over the key window's root controller and
  // plays the finished download `record` in it; nullptr without a window.
  static std::shared_ptr<VmpLocalMediaViewController> presentAndPlay(const std::shared_ptr<VmpTaskEntity>& record);

  std::string class_name() const override { return "VmpLocalMediaViewController"; }
  const std::shared_ptr<VmpPlayerUIControllerPad>& playerUI() const { return m_playerUI; }

protected:
  void load_view() override;
  void view_will_appear(bool animated) override;
  void view_did_appear(bool animated) override;
  void view_will_disappear(bool animated) override;

private:
  long m_enterType = kEnterLocal;
  std::shared_ptr<VmpPlayerUIControllerPad> m_playerUI;
};
