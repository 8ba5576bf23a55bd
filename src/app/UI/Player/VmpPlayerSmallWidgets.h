#pragma once
// The small views the player screen is built from: a view that lets touches
// on its own background through, a row/column layout, a button centring its
// picture, the rounded grey box of the player's dialogs, the orange loading
// line, the one-time guidance picture, the lock screen, and the scaling of a
// view between full screen and the small embedded player. Main thread.

#include "app/UI/Player/VmpPlayerUITool.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

// Touches on the view itself fall through to the views behind it; its
// subviews stay touchable.
class VmpThroughView : public platform::ui::View {
public:
  using View::View;
  std::string class_name() const override { return "VmpThroughView"; }
  bool enableThrough = true;
  std::shared_ptr<platform::ui::View> hit_test(platform::ui::Point p) override;
};

// Lines up its children in a row or a column, from the head or the tail,
// with a margin and a gap; optionally resizes itself to fit them.
class VmpStackLayout : public VmpThroughView {
public:
  using VmpThroughView::VmpThroughView;
  std::string class_name() const override { return "VmpStackLayout"; }

  bool isVertical = false;
  bool isAlignTail = false;
  bool isAutoResize = false;
  int margin = 0;
  int gap = 0;

  void setFrame(const platform::ui::Rect& frame);
  void refreshLayout();
  void addChild(const std::shared_ptr<platform::ui::View>& view);
  void insertChild(const std::shared_ptr<platform::ui::View>& view, long index);
  void insertChildBefore(const std::shared_ptr<platform::ui::View>& view,
                         const platform::ui::View* ref);
  void insertChildAfter(const std::shared_ptr<platform::ui::View>& view,
                        const platform::ui::View* ref);
  void removeChild(const platform::ui::View* view);
  void removeObjectAtIndex(long index);
  void removeAllChildren();
  std::vector<std::shared_ptr<platform::ui::View>> children() const { return m_children; }

private:
  void refreshFrame();
  void refreshChildren();
  void detach(const platform::ui::View* view);
  // At the index of `ref` plus `offset` (0 before, 1 after); nothing when
  // `ref` is not a child.
  void insertChildNextTo(const std::shared_ptr<platform::ui::View>& view,
                         const platform::ui::View* ref, long offset);
  long indexOf(const platform::ui::View* view) const;

  std::vector<std::shared_ptr<platform::ui::View>> m_children;
};

// A button whose pictures come from a list of names: normal (centred),
// highlighted (unless ""), disabled, selected.
class VmpCenterButton : public platform::ui::Button {
public:
  explicit VmpCenterButton(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpCenterButton"; }
  void setImages(const std::vector<std::string>& names);
};

// The look shared by the player's boxes: the blurred background of
// VmpBlurView in grey 44/255 at 0.75 (a flat grey where the device does not
// blur), a 1-point border in (64, 67, 70), corner radius 6.
class VmpBoxView : public platform::ui::View {
public:
  static std::shared_ptr<VmpBoxView> make(const platform::ui::Rect& frame);
  using platform::ui::View::View;
  std::string class_name() const override { return "VmpBoxView"; }
};

// Blurred backgrounds of the player's bars and boxes. Devices that blur
// well (an iPad of model 3,4 or later on system 7 or later) get a blur of
// what lies behind; the others a flat colour.
class VmpBlurView {
public:
  // Worked out once per process from the device (forgetCachedAnswer() lets
  // a test ask again with another device).
  static bool needBlur();
  static void forgetCachedAnswer();
  // The view clips its children; with blur a dark blur fills it behind
  // them, else its background becomes `color`.
  static void setBlurBackground(const platform::ui::Color& color, platform::ui::View& view);
  // A clipping container of `frame` (upside: a top bar's material rather
  // than a bottom bar's; both are one blur here). Without blur its
  // background is grey(). With blur and withEdge the blur itself is the
  // result; without withEdge the blur overhangs the container by 10 points
  // left and right and 3 above and below, so no edge shows.
  static std::shared_ptr<platform::ui::View>
  createBlurViewWithFrame(const platform::ui::Rect& frame);
  static std::shared_ptr<platform::ui::View>
  createBlurViewWithFrame(const platform::ui::Rect& frame, bool upside);
  static std::shared_ptr<platform::ui::View>
  createBlurViewWithFrame(const platform::ui::Rect& frame, bool upside, bool withEdge);
  static platform::ui::Color grey() {
    return platform::ui::Color::rgba(44 / 255.0, 44 / 255.0, 44 / 255.0, 0.75);
  }
};

// An orange line with a light sweeping across it every 2 seconds.
class VmpLineAnimationView : public VmpThroughView {
public:
  static std::shared_ptr<VmpLineAnimationView> make(const platform::ui::Rect& frame);
  using VmpThroughView::VmpThroughView;
  std::string class_name() const override { return "VmpLineAnimationView"; }
  // Starts the sweep, replacing a running one. Coming back to the
  // foreground restarts it while the line is on screen.
  void startAnimation();
  bool isAnimating() const { return m_running; }
  const std::shared_ptr<platform::ui::ImageView>& lightLayer() const { return m_light; }

private:
  void sweep(unsigned long generation);
  std::shared_ptr<platform::ui::ImageView> m_light;
  std::shared_ptr<platform::ui::ImageView> m_mask;
  platform::foundation::Observation m_foreground;
  unsigned long m_generation = 0; // of the running sweep; a restart makes the old one stop
  bool m_running = false;
};

// The one-time guidance picture; a tap removes it.
class VmpGuidanceView : public platform::ui::ImageView {
public:
  static std::shared_ptr<VmpGuidanceView> make(const platform::ui::Rect& frame);
  explicit VmpGuidanceView(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpGuidanceView"; }
};

// The lock screen: over every control while the player is locked; a tap
// shows its unlock button for 5 seconds.
class VmpLockScreenView : public platform::ui::Control {
public:
  static std::shared_ptr<VmpLockScreenView> make(const platform::ui::Rect& frame,
                                                 platform::ui::Size buttonSize);
  explicit VmpLockScreenView(const platform::ui::Rect& frame);
  ~VmpLockScreenView() override;
  std::string class_name() const override { return "VmpLockScreenView"; }

  void addLockTarget(std::function<void()> action);
  void setLockHidden(bool hidden);
  void screenClicked();
  void showLockBtn();
  void hideLockBtn();
  const std::shared_ptr<VmpCenterButton>& lockBtn() const { return m_lockBtn; }

private:
  std::shared_ptr<VmpCenterButton> m_lockBtn;
  std::shared_ptr<platform::runloop::Timer> m_timer;
};
