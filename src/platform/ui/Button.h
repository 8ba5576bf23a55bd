#pragma once
// A push button: a title, a title colour, an image and a background image
// per control state (falling back to the normal state's), drawn as the
// background image filling the bounds, then the image and the title side by
// side, centred; an image larger than the bounds is shrunk to fit (aspect
// kept), as double-resolution pictures are on the device's screen. A tap (Window::tap) sends kTouchDown then kTouchUpInside.
// Main thread.

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

#include <map>
#include <memory>
#include <string>

namespace platform::ui {

enum class ButtonType { kCustom, kSystem };

class Button : public Control {
public:
  static constexpr double kImageTitleGap = 4;

  explicit Button(ButtonType type = ButtonType::kCustom);
  Button(const Rect& frame, std::string title, ButtonType type = ButtonType::kSystem);
  std::string class_name() const override { return "Button"; }

  ButtonType type() const { return m_type; }
  void set_title(std::string title, ControlState state = ControlState::kNormal);
  std::string title(ControlState state) const;
  std::string current_title() const { return title(state()); }
  void set_title_color(const Color& c, ControlState state = ControlState::kNormal);
  Color title_color(ControlState state) const;
  void set_image(std::shared_ptr<const Image> image, ControlState state = ControlState::kNormal);
  std::shared_ptr<const Image> image(ControlState state) const;
  void set_background_image(std::shared_ptr<const Image> image, ControlState state = ControlState::kNormal);
  std::shared_ptr<const Image> background_image(ControlState state) const;
  // Move the image and the title inside the bounds: each is placed as
  // without insets, then shifted by half the difference of the opposite
  // insets (left - right, top - bottom). Zero by default.
  const EdgeInsets& image_edge_insets() const { return m_image_insets; }
  void set_image_edge_insets(const EdgeInsets& insets) { m_image_insets = insets; }
  const EdgeInsets& title_edge_insets() const { return m_title_insets; }
  void set_title_edge_insets(const EdgeInsets& insets) { m_title_insets = insets; }

  const Font& font() const { return m_font; }
  void set_font(const Font& font) { m_font = font; }

  // Image and title side by side; the line height at least.
  Size size_that_fits(Size fitting) const override;
  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  template <class T>
  static T pick(const std::map<ControlState, T>& m, ControlState s, T fallback) {
    if (auto it = m.find(s); it != m.end()) return it->second;
    if (auto it = m.find(ControlState::kNormal); it != m.end()) return it->second;
    return fallback;
  }

  ButtonType m_type;
  Font m_font = Font::system(15);
  EdgeInsets m_image_insets;
  EdgeInsets m_title_insets;
  std::map<ControlState, std::string> m_titles;
  std::map<ControlState, Color> m_title_colors;
  std::map<ControlState, std::shared_ptr<const Image>> m_images;
  std::map<ControlState, std::shared_ptr<const Image>> m_backgrounds;
};

}  // namespace platform::ui
