#pragma once
// Places a view inside its superview from a six-value layout rectangle:
// left and top distance, width and height, right and bottom distance; a
// component is given when it is above VmpRectUnset. Below system 8.0 the
// frame is computed by the axis rule, from 8.0 on the view gets
// constraints through the layout-code language. Either way the view's
// subviews are laid out afterwards. Views without a superview, or an axis
// with nothing given, are left alone. Main thread.
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <limits>
#include <string>

// The negative of the largest single-precision value, widened to double.
inline constexpr double VmpRectUnset = -static_cast<double>(std::numeric_limits<float>::max());

struct VmpLayoutRect {
  platform::ui::Point origin{VmpRectUnset, VmpRectUnset};
  platform::ui::Size size{VmpRectUnset, VmpRectUnset};
  platform::ui::Point end{VmpRectUnset, VmpRectUnset};
};

inline bool VmpIsGiven(double v) { return v > VmpRectUnset; }

namespace VmpAutoLayout {

void autoSetupFrame(platform::ui::View& view, const platform::ui::Rect& rect);
void autoSetupWithRect(platform::ui::View& view, const VmpLayoutRect& rect);
bool checkFrame(const VmpLayoutRect& rect);
bool checkWithOrigin(double o, double s, double e);
// The axis rule: start o, length s, end e in a container of length S.
void getFrameWithOrigin(double o, double s, double e, double S, double& x, double& w);
void setHorizontalWithLeft(platform::ui::View& view, double left, double width, double right);
void setVerticalWithLeft(platform::ui::View& view, double top, double height, double bottom);
void HorizontalFillWithOffest(platform::ui::View& view, double d);

// The size of `text` drawn in `font` within `size` (wrapping at words,
// tail-truncated below system 7.0); not rounded.
platform::ui::Size sizeWithRenderText(const std::string& text, const platform::ui::Font& font, platform::ui::Size size);

} // namespace VmpAutoLayout
