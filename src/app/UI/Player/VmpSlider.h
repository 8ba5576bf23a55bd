#pragma once
// The player's thin slider: a track, a buffered part and a played part with
// a thumb, horizontal or vertical (values growing downwards). A drag that
// starts on the thumb (or within 6 points of it) moves the value; setting
// the value from code is ignored while the finger is down, so the play
// position never moves the thumb under the user's finger.
//
// Events (Control actions): kTouchDown when a drag starts, kValueChanged on
// every change (by a drag or by setValue), kTouchUpInside when a drag ends.
// A range whose maximum is not above its minimum draws nothing and ignores
// drags. Main thread.

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

#include <memory>
#include <string>

class VmpSlider : public platform::ui::Control {
public:
  static std::shared_ptr<VmpSlider> make(const platform::ui::Rect& frame, const std::string& blockImage,
                                         const std::string& blockPressedImage, bool portrait,
                                         platform::ui::EdgeInsets edge, bool isExtern, int lineWeight = 1);
  explicit VmpSlider(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpSlider"; }

  double value() const { return m_value; }
  void setValue(double value);
  double valueCache() const { return m_valueCache; }
  void setValueCache(double value);
  double minimumValue() const { return m_min; }
  void setMinimumValue(double value);
  double maximumValue() const { return m_max; }
  void setMaximumValue(double value);
  bool isTouching() const { return m_touching; }
  // The thumb's centre in the slider's co-ordinates (for scripts and tests).
  platform::ui::Point thumbCenter() const;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  void initUI();
  void updateUI();
  double trackLength() const;
  // Begins tracking when `p` (slider co-ordinates) lies on the thumb.
  bool beginTracking(platform::ui::Point p);
  void trackTo(platform::ui::Point p);
  void endTracking();

  std::string m_blockImage, m_blockPressedImage;
  bool m_portrait = false;
  bool m_isExtern = false;
  int m_lineWeight = 1;
  platform::ui::EdgeInsets m_edge;
  double m_value = 0, m_valueCache = 0, m_min = 0, m_max = 100;
  bool m_touching = false;
  std::shared_ptr<platform::ui::View> m_container, m_bg, m_cur, m_temp;
  std::shared_ptr<platform::ui::ImageView> m_block;
};
