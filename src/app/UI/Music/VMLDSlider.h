#pragma once
// The music screen's picture slider: a track 5 points high with two fills
// growing from the left (the first dimmed, shown while enabled), their
// pictures stretched from their centre so their ends keep their shape, and, when
// dragging is allowed, a 44-point button the finger drags along the track.
// While the button is dragged, programmatic progress is dropped and the
// delegate hears the new value once, when the finger lifts. Values are not
// limited above 1 (the visible fill stops at the track's end); negative
// values become 0. VMMusicVolumeSlider bridges the system media volume.
// Main thread; make with create().

#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

class VMLDSlider;

class VMLDSliderDelegate {
public:
  virtual ~VMLDSliderDelegate() = default;
  virtual void progressChanged(VMLDSlider& slider, float progress) = 0;
  virtual void SliderButtonCenterChanger(platform::ui::Point, VMLDSlider&, bool /*isDrag*/) {}
};

class VMLDSliderButton;

class VMLDSliderButtonDelegate {
public:
  virtual ~VMLDSliderButtonDelegate() = default;
  virtual void SliderButtonMoved(float ignored, float newProgress2) = 0;
  virtual void SliderButtonMoveEnd(float progress) = 0;
  virtual void SliderButtonCenterChanger(platform::ui::Point center) = 0;
};

class VMLDSliderButton : public platform::ui::View {
public:
  VMLDSliderButton(const platform::ui::Rect& frame, std::shared_ptr<const platform::ui::Image> dragImage);
  std::string class_name() const override { return "VMLDSliderButton"; }
  void build();
  // Wires the drag; call once the button is owned by a shared_ptr.
  void attachDrag();

  double centerMinX = 22;
  double centerMaxX = 22;
  bool isSliderButtonEvent = false;
  std::weak_ptr<VMLDSliderButtonDelegate> delegate;

  // The drag steps, in the slider's co-ordinates (x of the finger).
  void touchBegan();
  void touchMoved(double x);
  void touchEnded(double x);
  void touchCancelled();

private:
  double limited(double x) const;
  std::shared_ptr<const platform::ui::Image> m_dragImage;
  std::shared_ptr<platform::ui::PanGestureRecognizer> m_pan;
};

class VMLDSlider : public platform::ui::View, public VMLDSliderButtonDelegate {
public:
  static constexpr double kDragBtnHeight = 44;
  static constexpr int kTrackHolderTag = 2000001;
  static constexpr int kFirstFillTag = 2000002;
  static constexpr int kSecondFillTag = 2000003;
  static constexpr int kTrackTag = 2000004;
  static constexpr int kButtonTag = 2000005;

  static std::shared_ptr<VMLDSlider> create(const platform::ui::Rect& frame,
                                            std::shared_ptr<const platform::ui::Image> dragImage,
                                            std::shared_ptr<const platform::ui::Image> bgImage,
                                            std::shared_ptr<const platform::ui::Image> barImage,
                                            bool isAllowOperation);
  std::string class_name() const override { return "VMLDSlider"; }

  float progress1() const { return m_progress1; }
  float progress2() const { return m_progress2; }
  bool progress1Enabled() const { return m_progress1Enabled; }
  void setProgress1Enabled(bool on) { m_progress1Enabled = on; }
  void setProgress1(float value);
  void setProgress2(float value);
  void setProgress(float first, float second);
  std::weak_ptr<VMLDSliderDelegate> delegate;

  const std::shared_ptr<VMLDSliderButton>& button() const { return m_button; }
  double trackWidth() const { return bounds().size.width - kDragBtnHeight; }
  // How many times the fills were redrawn (tests).
  int redraws() const { return m_redraws; }

  void SliderButtonMoved(float ignored, float newProgress2) override;
  void SliderButtonMoveEnd(float progress) override;
  void SliderButtonCenterChanger(platform::ui::Point center) override;

private:
  explicit VMLDSlider(const platform::ui::Rect& frame) : View(frame) {}
  void progressMoved(float first, float second);
  void redrawSecond(float second);

  float m_progress1 = 0;
  float m_progress2 = 0;
  bool m_progress1Enabled = true;
  int m_redraws = 0;
  std::shared_ptr<platform::ui::View> m_firstFill;
  std::shared_ptr<platform::ui::View> m_secondFill;
  std::shared_ptr<VMLDSliderButton> m_button;
  bool m_buttonShown = false;
};

class VMMusicVolumeSlider;

class VMMusicVolumeDelegate {
public:
  virtual ~VMMusicVolumeDelegate() = default;
  virtual void mediaVolume(VMMusicVolumeSlider& slider, float volume) = 0;
};

// The system media volume (0 to 1): the volume of the device's sound output
// (platform::media::AudioOutput), which every player's samples are scaled
// by. A change of it, from here or elsewhere, posts
// "AVSystemController_SystemVolumeDidChangeNotification" with the new value
// under "AVSystemController_AudioVolumeNotificationParameter".
class VMMusicVolumeSlider : public std::enable_shared_from_this<VMMusicVolumeSlider> {
public:
  static constexpr const char* kVolumeNotification = "AVSystemController_SystemVolumeDidChangeNotification";
  static constexpr const char* kVolumeKey = "AVSystemController_AudioVolumeNotificationParameter";

  static std::shared_ptr<VMMusicVolumeSlider> create();
  ~VMMusicVolumeSlider();
  float volume() const;
  // Negative values are ignored.
  void setVolume(float value);
  std::weak_ptr<VMMusicVolumeDelegate> delegate;

private:
  VMMusicVolumeSlider() = default;
};
