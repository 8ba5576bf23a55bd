#pragma once
// An item of a navigation bar's side (NavigationItem::left_bar_button_items):
// a fixed space, a picture that acts when tapped, or a view of the caller's.
// The bar lays a side's items out from its edge in order: a space moves the
// next item by its width (a negative one pulls it toward the edge), an
// item's view keeps its size, centred in the bar's height, and leaves 8
// points before the next. From system 7.0 a picture item is drawn in its tint
// colour (the picture's shape in that colour) when it has one, as the
// device draws bar pictures as templates; before 7.0 as it is. Main thread.

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {

class BarButtonItem {
public:
  enum class Kind { kFixedSpace, kImage, kCustomView };

  static std::shared_ptr<BarButtonItem> fixed_space(double width);
  // A button as wide as the picture; `action` runs on its touch-up-inside.
  static std::shared_ptr<BarButtonItem> with_image(std::shared_ptr<const Image> image,
                                                   std::function<void()> action);
  static std::shared_ptr<BarButtonItem> with_custom_view(std::shared_ptr<View> view);

  Kind kind() const { return m_kind; }
  // A space's width; an item with a view: the view's width.
  double width() const;
  // The button of a picture item, the custom view, or null for a space.
  const std::shared_ptr<View>& view() const { return m_view; }
  const std::optional<Color>& tint_color() const { return m_tint; }
  void set_tint_color(const Color& tint);

private:
  explicit BarButtonItem(Kind kind) : m_kind(kind) {}
  void apply_tint();

  Kind m_kind;
  double m_width = 0;
  std::shared_ptr<View> m_view;
  std::shared_ptr<const Image> m_image;
  std::optional<Color> m_tint;
};

} // namespace platform::ui
