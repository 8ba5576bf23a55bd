#pragma once
// The pause-ad picture over the paused film, with its close button. Made
// hidden; it shows itself once the picture has loaded (shrunk to fit 440 x
// 320, centred over the small player's picture area or the full screen) and
// tells its delegate; a picture that fails keeps it hidden. Touches outside
// the picture and the button reach the player below. Main thread.

#include "app/UI/Player/VmpPlayerSmallWidgets.h"

#include <memory>
#include <string>

namespace platform::ui {
class Image;
}
class VmpPauseAdvtView;

class VmpPauseAdvtProtocol {
public:
  virtual ~VmpPauseAdvtProtocol() = default;
  virtual void pauseAdvtShowed(VmpPauseAdvtView& view) = 0;
  virtual void pauseAdvtPressed(VmpPauseAdvtView& view) = 0;
  virtual void pauseAdvtClosed(VmpPauseAdvtView& view) = 0;
};

// The player's layout sizes (points, tablet).
float small_player_width();
float small_player_height();
float pause_advt_image_max_width();
float pause_advt_image_max_height();

class VmpPauseAdvtView : public VmpThroughView {
public:
  static constexpr const char* kIdentifier = "pauseAdvtView";
  static std::shared_ptr<VmpPauseAdvtView> initWithFrame(const platform::ui::Rect& frame);
  explicit VmpPauseAdvtView(const platform::ui::Rect& frame) : VmpThroughView(frame) {}
  std::string class_name() const override { return "VmpPauseAdvtView"; }

  void setDelegate(std::weak_ptr<VmpPauseAdvtProtocol> d) { m_delegate = std::move(d); }
  void setAdvtImgURL(const std::string& url);
  void changeFrame(bool small);
  bool isSmall() const { return m_isSmall; }

  // The shown size of a w x h picture, and where it goes.
  static platform::ui::Size calculateImageActuralFrame(platform::ui::Size picture);
  platform::ui::Rect adjustViewFrame(platform::ui::Size size) const;
  // The picture arrived (the loader calls this).
  void imageLoaded(const std::shared_ptr<const platform::ui::Image>& image);

  const std::shared_ptr<platform::ui::ImageView>& advtView() const { return m_advtView; }
  const std::shared_ptr<platform::ui::Button>& advtViewBtn() const { return m_advtViewBtn; }
  const std::shared_ptr<platform::ui::Button>& closeBtn() const { return m_closeBtn; }

private:
  void loadUI();
  void layoutPicture();

  std::shared_ptr<platform::ui::ImageView> m_advtView;
  std::shared_ptr<platform::ui::Button> m_advtViewBtn, m_closeBtn;
  std::shared_ptr<void> m_loader;
  platform::ui::Size m_pictureSize;
  bool m_isSmall = false;
  std::weak_ptr<VmpPauseAdvtProtocol> m_delegate;
};
