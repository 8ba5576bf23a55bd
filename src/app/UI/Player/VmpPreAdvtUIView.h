#pragma once
// The transparent layer over the player while a pre-roll ad plays: the tap
// area that opens the ad, the remaining-time counter with the sound switch,
// the details button, the back button and the full-screen / small-screen
// buttons, laid out for the small player or full screen by showSmallView.
// It has no behaviour of its own: the pre-roll overlay controller attaches
// the actions and sets the texts. Touches on the layer itself fall through
// to the player. Main thread.

#include "app/UI/Player/VmpPlayerSmallWidgets.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <memory>
#include <string>

class VmpPreAdvtUIView : public VmpThroughView {
public:
  static constexpr const char* kIdentifier = "preAdvtView";
  static std::shared_ptr<VmpPreAdvtUIView> make(const platform::ui::Rect& frame);
  explicit VmpPreAdvtUIView(const platform::ui::Rect& frame) : VmpThroughView(frame) {}
  std::string class_name() const override { return "VmpPreAdvtUIView"; }

  // The tap area as "x1,y1,x2,y2", fractions of the layer's size.
  const std::string& clickArea() const { return m_clickArea; }
  void setClickArea(std::string area) { m_clickArea = std::move(area); }
  static void setButtonImage(platform::ui::Button& button, bool haveSound);
  void showSmallView(bool small);
  bool isSmall() const { return m_small; }

  std::shared_ptr<platform::ui::View> clickView;
  std::shared_ptr<platform::ui::TapGestureRecognizer> clickGesture;
  std::shared_ptr<platform::ui::Button> backBtn, soundBtn, soundBtn_no, detailView, zoomInBtn, zoomOutBtn;
  std::shared_ptr<platform::ui::Label> countDownLabel, detailLabel;
  std::shared_ptr<VmpStackLayout> counterRow;
  std::shared_ptr<platform::ui::View> backSquare, zoomInSquare, zoomOutSquare;

private:
  void loadUI();
  std::string m_clickArea = "0,0,1,1";
  bool m_small = false;
};
