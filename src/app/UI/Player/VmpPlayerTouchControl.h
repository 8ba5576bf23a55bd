#pragma once
// The transparent gesture layer over the video. A single tap (once a double
// tap is ruled out) toggles the panel, a double tap pauses or plays, a pinch
// switches fit and fill (one event a pinch), a horizontal one-finger drag
// seeks (its distance over the layer's width as a ratio, negative to the
// left) and a vertical one changes the volume. A seek drag starts with both
// swipe flags, which follow the UI stage (on only in stage 3), and reports
// only while one of them is on. Main thread.

#include "platform/Timer.h"
#include "platform/ui/Control.h"

#include <memory>

namespace platform::ui {
class PanGestureRecognizer;
class PinchGestureRecognizer;
} // namespace platform::ui

class VmpPlayerTouchControlDelegate {
public:
  virtual ~VmpPlayerTouchControlDelegate() = default;
  virtual void touchControlSingleTaped() = 0;
  virtual void touchControlDoubleTaped() = 0;
  virtual void touchControlPinchedOpen() = 0;
  virtual void touchControlPinchedClose() = 0;
  virtual void touchPlaybackProgressChanged(double ratio) = 0;
  virtual void touchPlayBackSeek(double ratio) = 0;
};

class VmpPlayerTouchControl : public platform::ui::Control {
public:
  // The longest pause between the taps of a double tap.
  static constexpr double kDoubleTapSeconds = 0.3;

  static std::shared_ptr<VmpPlayerTouchControl> make(const platform::ui::Rect& frame);
  explicit VmpPlayerTouchControl(const platform::ui::Rect& frame);
  ~VmpPlayerTouchControl() override;
  std::string class_name() const override { return "VmpPlayerTouchControl"; }

  void setDelegate(std::weak_ptr<VmpPlayerTouchControlDelegate> d) { m_delegate = std::move(d); }
  void setUIStage(long stage);
  bool enableSingleTap = true;
  bool enableDoubleTap = true;
  bool enableLeftSwipe = false;
  bool enableRightSwipe = false;
  // Adds `delta` to the media volume (never below 0).
  static void changePlayerVolume(double delta);
  static double playerVolume();

private:
  void tapped();
  void addPan();
  void addPinch();
  void handlePan(platform::ui::PanGestureRecognizer& pan);
  void handlePanCompleted();

  std::weak_ptr<VmpPlayerTouchControlDelegate> m_delegate;
  std::shared_ptr<platform::ui::PanGestureRecognizer> m_pan;
  std::shared_ptr<platform::ui::PinchGestureRecognizer> m_pinch;
  std::shared_ptr<platform::runloop::Timer> m_tapTimer, m_panTimer, m_pinchTimer;
  double m_prePanY = 0;
  int m_panHandleType = 0;
  double m_preLocateX = 0;
};
