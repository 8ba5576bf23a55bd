#pragma once
// The progress indicator the toast prompts draw with: a box (the picture
// "promptBg.png" stretched past caps of 20 points across and down, no other
// background) showing a spinner, a custom view or text only, with a label and
// a details label.
//
// show()/hide() change visibility at once (the headless layer does not
// animate). Every hide, also one that finds the box already hidden, ends by
// telling the delegate hudWasHidden(). hideAfterDelay() schedules one more
// timed hide on the main run loop each time it is called; earlier ones stay
// scheduled until cancelPendingHides(). Main thread.

#include "platform/Timer.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

class VMProgressHUD;

// The waiting spinner: twelve spokes that turn one step every 1/12 s while
// the view is in a window.
class VMHUDSpinnerView : public platform::ui::View {
public:
  static constexpr int kSpokes = 12;
  static constexpr double kStepSeconds = 1.0 / 12;

  explicit VMHUDSpinnerView(const platform::ui::Rect& frame);
  ~VMHUDSpinnerView() override;
  std::string class_name() const override { return "VMHUDSpinnerView"; }
  int phase() const { return m_phase; }

  void did_move_to_window() override;
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  int m_phase = 0;
  std::shared_ptr<platform::runloop::Timer> m_timer;
};

class VMProgressHUDDelegate {
public:
  virtual ~VMProgressHUDDelegate() = default;
  virtual void hudWasHidden(VMProgressHUD& hud) = 0;
};

enum class VMProgressHUDMode { kIndeterminate = 0, kCustomView = 3, kText = 4 };

class VMProgressHUD : public platform::ui::View {
public:
  // Delays beyond this are "never": no timer is armed for them.
  static constexpr double kNeverSeconds = 1e9;
  static constexpr const char* kBoxPicture = "promptBg.png";

  explicit VMProgressHUD(const platform::ui::Rect& frame);
  ~VMProgressHUD() override;
  std::string class_name() const override { return "VMProgressHUD"; }

  void setDelegate(std::weak_ptr<VMProgressHUDDelegate> delegate) { m_delegate = std::move(delegate); }
  const std::string& labelText() const { return m_labelText; }
  void setLabelText(std::string text) { m_labelText = std::move(text); }
  const std::string& detailsLabelText() const { return m_detailsText; }
  void setDetailsLabelText(std::string text) { m_detailsText = std::move(text); }
  const platform::ui::Font& labelFont() const { return m_labelFont; }
  void setLabelFont(const platform::ui::Font& font) { m_labelFont = font; }
  double margin() const { return m_margin; }
  void setMargin(double margin) { m_margin = margin; }
  VMProgressHUDMode mode() const { return m_mode; }
  void setMode(VMProgressHUDMode mode) { m_mode = mode; }
  const std::shared_ptr<platform::ui::View>& customView() const { return m_customView; }
  void setCustomView(std::shared_ptr<platform::ui::View> view) { m_customView = std::move(view); }
  double opacity() const { return m_opacity; }
  void setOpacity(double opacity) { m_opacity = opacity; }

  void show(bool animated);
  void hide(bool animated);
  void hideAfterDelay(bool animated, double seconds);
  void cancelPendingHides();
  size_t pendingHides() const;
  bool isShown() const { return m_shown; }

  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

protected:
  void layout_subviews() override;

private:
  void rebuild();

  std::weak_ptr<VMProgressHUDDelegate> m_delegate;
  std::string m_labelText;
  std::string m_detailsText;
  platform::ui::Font m_labelFont = platform::ui::Font::bold_system(16);
  double m_margin = 20;
  double m_opacity = 0.8;
  VMProgressHUDMode m_mode = VMProgressHUDMode::kIndeterminate;
  std::shared_ptr<platform::ui::View> m_customView;
  bool m_shown = false;
  std::vector<std::shared_ptr<platform::runloop::Timer>> m_hideTimers;
  std::shared_ptr<platform::ui::Label> m_label;
  std::shared_ptr<platform::ui::Label> m_details;
  std::shared_ptr<platform::ui::View> m_indicator;
};
