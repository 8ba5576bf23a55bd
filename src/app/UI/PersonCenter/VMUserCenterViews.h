#pragma once
// Small builders the user centre's pages share: labels, title bars of the
// detail pane, buttons with an action and a name for scripts. Main thread.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace vmuc {

namespace pui = platform::ui;

inline constexpr double kTitleBarHeight = 67;
// The title bar's height on this system: 67 points from system 7.0 on (its
// top 20 under the status bar), 47 before.
double titleBarHeight();
inline constexpr double kPaneWidth = 772;
inline const pui::Color kOrange = pui::Color::rgba(0.969, 0.431, 0);

std::shared_ptr<pui::Label> label(const pui::Rect& frame, const std::string& text,
                                  const pui::Font& font, const pui::Color& color,
                                  pui::TextAlignment alignment = pui::TextAlignment::kLeft);
enum class TitleShadow { kNone, kWhite };
// A light grey bar across `width`, titleBarHeight() high, with its title
// (bold system font 20, dark grey) centred in the lower 47 points and a
// one-point line along its foot;
// with kWhite the title has a white shadow one point down.
std::shared_ptr<pui::View> titleBar(double width, const std::string& title,
                                    TitleShadow shadow = TitleShadow::kNone);
// A button running `action` on touch-up-inside; `name` is its identifier.
std::shared_ptr<pui::Button> button(const pui::Rect& frame, const std::string& title,
                                    const std::string& name, std::function<void()> action);
// The bundled picture `name` made stretchable from its centre (the caps are
// all but its middle pixel), as buttons of any width draw it; null when
// the bundle has no such picture.
std::shared_ptr<const pui::Image> stretchedImage(const std::string& name);
// The back button of a page's title bar.
std::shared_ptr<pui::Button> backButton(std::function<void()> action);

} // namespace vmuc
