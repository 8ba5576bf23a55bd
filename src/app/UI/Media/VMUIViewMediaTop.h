#pragma once
// The media page's 44-point top bar: the back button (tag 1093), the title
// (tag 1091) and a hairline at its foot. Its buttons report to the action
// the page gives it, with the button. Main thread.

#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class Button;
class Label;
} // namespace platform::ui

class VMUIViewMediaTop : public platform::ui::View {
public:
  static constexpr int kTagDownload = 1090;
  static constexpr int kTagTitle = 1091;
  static constexpr int kTagFavourite = 1092;
  static constexpr int kTagBack = 1093;
  static constexpr int kTagFavourited = 1094;
  using Action = std::function<void(platform::ui::Button&)>;

  static std::shared_ptr<VMUIViewMediaTop> create(const platform::ui::Rect& frame, Action action);
  std::string class_name() const override { return "VMUIViewMediaTop"; }
  void setTitle(const std::string& title);
  const std::string& title() const;
  // Enable or hide the subviews tagged 1092 and 1090 (none in this bar).
  void enalbeButton(bool on);
  void hiddenButton(bool hidden);
  std::shared_ptr<platform::ui::View> getfavbutton() { return view_with_tag(kTagFavourite); }
  std::shared_ptr<platform::ui::View> getdownloadbutton() { return view_with_tag(kTagDownload); }

  // The screen's width in landscape.
  static double landscapeWidth();

private:
  using View::View;
  std::shared_ptr<platform::ui::Label> m_title;
};
