#pragma once
// A push button: a title, a title colour, an image and a background image
// per control state (falling back to the normal state's), drawn as the
// background image filling the bounds, then the image and the title. A tap
// (Window::tap) sends kTouchDown then kTouchUpInside. Main thread.
//
// Placement, as on the device: the image and the title sit side by side
// (image first, no gap) and are aligned as a pair by the control's content
// alignment, inside the bounds less the content edge insets. Each is then
// placed inside that room less its own edge insets, so an inset moves only
// its own content: centred, by half the difference of the opposite insets;
// aligned to an edge, by the whole inset on that edge.
// A pair wider than the room its insets leave starts at the room's leading
// edge. An image larger than its room (or than the button) is shrunk to
// fit, proportions kept, as double-resolution pictures are on the device's
// screen; a title wider than the room beside the image is cut at its tail.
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
  void set_background_image(std::shared_ptr<const Image> image,
                            ControlState state = ControlState::kNormal);
  std::shared_ptr<const Image> background_image(ControlState state) const;
  // The room the image and the title share: the bounds less these. Zero by
  // default.
  const EdgeInsets& content_edge_insets() const { return m_content_insets; }
  void set_content_edge_insets(const EdgeInsets& insets) { m_content_insets = insets; }
  // The room each of the image and the title is placed in: the content's
  // room less these (see the placement above). Zero by default.
  const EdgeInsets& image_edge_insets() const { return m_image_insets; }
  void set_image_edge_insets(const EdgeInsets& insets) { m_image_insets = insets; }
  const EdgeInsets& title_edge_insets() const { return m_title_insets; }
  void set_title_edge_insets(const EdgeInsets& insets) { m_title_insets = insets; }

  // While highlighted, a picture (image or background) that has no
  // highlighted one of its own is drawn darkened, as on the device, where
  // this is on unless a button turns it off.
  bool adjusts_image_when_highlighted() const { return m_adjusts_image_when_highlighted; }
  void set_adjusts_image_when_highlighted(bool on) { m_adjusts_image_when_highlighted = on; }

  const Font& font() const { return m_font; }
  void set_font(const Font& font) { m_font = font; }

  // Image and title side by side; the line height at least.
  Size size_that_fits(Size fitting) const override;
  // Where the current state's image and title are drawn, in the button's
  // own co-ordinates (an empty rectangle for a missing image or title).
  Rect image_rect() const;
  Rect title_rect() const;
  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  struct Placement {
    Rect image;
    Rect title;
  };
  Placement place(ControlState s) const;

  template <class T> static T pick(const std::map<ControlState, T>& m, ControlState s, T fallback) {
    if (auto it = m.find(s); it != m.end()) return it->second;
    if (auto it = m.find(ControlState::kNormal); it != m.end()) return it->second;
    return fallback;
  }

  ButtonType m_type;
  bool m_adjusts_image_when_highlighted = true;
  Font m_font = Font::system(15);
  EdgeInsets m_content_insets;
  EdgeInsets m_image_insets;
  EdgeInsets m_title_insets;
  std::map<ControlState, std::string> m_titles;
  std::map<ControlState, Color> m_title_colors;
  std::map<ControlState, std::shared_ptr<const Image>> m_images;
  std::map<ControlState, std::shared_ptr<const Image>> m_backgrounds;
};

} // namespace platform::ui
