/*
 * Draws the visible windows into one picture, applies the display's light to it, and finds views
 * by what can be seen. visible_windows() sets the order for both jobs: drawing goes through it
 * from the bottom, searching from the top. Searches run through find_first(), which brings a
 * window's layout up to date, walks its views topmost first and accepts a match only if
 * visible_rect() leaves something of it. find(), quarter_turns() and find_back() differ mainly in
 * the test they pass in. The class keeps no state, so each call reads the windows as they are at
 * that moment.
 */
#include "platform/device/Screen.h"

#include "platform/Device.h"
#include "platform/device/VolumeIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainScreen.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TreeDump.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform::device {

using ui::Point;
using ui::Rect;
using ui::View;
using ui::Window;

ui::Size Screen::size() {
  const Rect b = Window::screen_bounds();
  return b.size;
}

std::vector<std::shared_ptr<Window>> Screen::visible_windows() {
  auto all = Window::windows();
  std::erase_if(all, [](const auto& w) { return w->hidden() || w->alpha() <= 0; });
  // The sort must be stable: windows of equal level would otherwise have no fixed order, and
  // drawing and hit testing rely on the same one.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a->window_level() < b->window_level();
  });
  return all;
}

std::shared_ptr<Window> Screen::window_at(Point p) {
  const auto windows = visible_windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    // The frame alone decides, so a window also takes points where it draws nothing.
    if ((*it)->frame().contains(p)) return *it;
  }
  return nullptr;
}

ui::Image Screen::render() {
  ui::Image out;
  render_into(out);
  return out;
}

void Screen::render_into(ui::Image& out) {
  const ui::Size s = size();
  const int width = static_cast<int>(s.width);
  const int height = static_cast<int>(s.height);
  if (out.width() != width || out.height() != height) out = ui::Image(width, height);
  ui::GraphicsContext ctx(out);
  // Opaque, so it replaces whatever the memory held.
  ctx.fill_rect(Rect{0, 0, double(width), double(height)}, ui::Color::white());
  for (const auto& w : visible_windows()) {
    if (w == ui::StatusBar::window()) continue; // the system's, drawn by nobody here
    w->layout_if_needed();
    // The window's picture (its bounds rounded up to whole pixels) laid on
    // its frame: drawn there directly, stretched when the two differ.
    const ui::Size b = w->bounds().size;
    const double pw = std::ceil(b.width);
    const double ph = std::ceil(b.height);
    const Rect f = w->frame().standardized();
    if (pw <= 0 || ph <= 0 || f.empty()) continue;
    ctx.save();
    // This clip is in screen points; the one after the scaling is in the window's own coordinates
    // and cuts off content outside its bounds.
    ctx.clip_to(f);
    ctx.translate(f.origin.x, f.origin.y);
    // Scaled after moving to the frame's origin, so the origin itself is not scaled. With bounds
    // of 100x50 and a frame of 200x100 at (10, 20), the window's point (5, 5) lands on (20, 30).
    ctx.concat(ui::AffineTransform::scale(f.size.width / pw, f.size.height / ph));
    ctx.clip_to(Rect{0, 0, pw, ph});
    ui::Renderer::draw(*w, ctx);
    ctx.restore();
  }
  VolumeIndicator::shared().draw(ctx, s);
}

// Two straight lines that meet at a factor of 1 at the default brightness. Halfway from 0 to the
// default gives 0.2 + 0.8 * 0.5 = 0.6; halfway from the default to 1 gives 1 + 0.25 * 0.5 = 1.125.
double Screen::light_for_brightness(float brightness) {
  // Replaced before the clamp, which would let NaN through.
  if (std::isnan(brightness)) brightness = ui::MainScreen::kDefaultBrightness;
  const double b = std::clamp(double(brightness), 0.0, 1.0);
  const double middle = ui::MainScreen::kDefaultBrightness;
  if (b <= middle) return kDimmestLight + (1 - kDimmestLight) * (b / middle);
  return 1 + (kBrightestLight - 1) * ((b - middle) / (1 - middle));
}

void Screen::apply_light(ui::Image& picture, double light) {
  if (light == 1 || picture.empty()) return;
  // Premultiplied pixels: each colour scales and stays within its alpha.
  const auto factor = static_cast<std::uint32_t>(std::lround(std::max(0.0, light) * 256));
  std::uint32_t* p = picture.native_data();
  const std::size_t n = std::size_t(picture.width()) * std::size_t(picture.height());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t px = p[i];
    const std::uint32_t a = px >> 24;
    auto scale = [&](int shift) {
      // Fixed point with 256 as one: a light of 1.25 is the factor 320, so a channel of 200
      // becomes 200 * 320 / 256 = 250.
      const std::uint32_t c = (((px >> shift) & 0xffu) * factor) >> 8;
      // Capped at alpha to keep the pixel validly premultiplied; this also stops a large value,
      // such as 240 lifted to 300, from spilling into the next channel.
      return std::min(c, a) << shift;
    };
    p[i] = (a << 24) | scale(16) | scale(8) | scale(0);
  }
}

std::string Screen::dump() {
  std::string out;
  const auto windows = visible_windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (*it == ui::StatusBar::window()) continue; // not the application's
    (*it)->layout_if_needed();
    out += ui::dump_tree(**it);
    if (const auto& root = (*it)->root_view_controller())
      out += "--- controllers ---\n" + ui::dump_controllers(*root);
  }
  return out;
}

std::string Screen::text_of(const View& view) {
  // The casts accept subclasses too, and the first type that fits decides.
  if (const auto* label = dynamic_cast<const ui::Label*>(&view)) return label->text();
  if (const auto* button = dynamic_cast<const ui::Button*>(&view)) return button->current_title();
  if (const auto* field = dynamic_cast<const ui::TextField*>(&view))
    return field->text().empty() ? field->placeholder() : field->text();
  return {};
}

// Starts from the view's bounds in window coordinates, cuts them down by each clipping ancestor
// and by the window, then moves the rest to the screen. It does no layout itself, so callers need
// the window laid out first, as find_first() does.
Rect Screen::visible_rect(const View& view) {
  auto window = view.window();
  if (!window || window->hidden()) return {};
  Rect visible = view.convert_rect_to(view.bounds(), window.get());
  for (const View* v = &view; v != nullptr;) {
    // Tested at every level up the tree, since a hidden or transparent ancestor hides the view
    // too. Each alpha is judged alone, not multiplied with the others.
    if (v->hidden() || v->presentation().alpha <= 0.01) return {};
    auto parent = v->superview();
    // The view's own clipping affects its subviews, not itself, so it is left out.
    if (v != &view && v->clips_to_bounds())
      visible = visible.intersection(v->convert_rect_to(v->bounds(), window.get()));
    if (!parent) break;
    v = parent.get();
  }
  visible = visible.intersection(window->bounds());
  if (visible.empty()) return {};
  const Rect f = window->frame();
  const Rect on_screen{visible.origin.x + f.origin.x, visible.origin.y + f.origin.y,
                       visible.size.width, visible.size.height};
  // Under a window of a higher level (an alert, the status bar) a view can
  // be neither read nor touched.
  const Point middle{on_screen.origin.x + on_screen.size.width / 2,
                     on_screen.origin.y + on_screen.size.height / 2};
  // One point decides for the whole rectangle: a view partly covered by another window is still
  // returned in full while its middle is free.
  if (window_at(middle) != window) return {};
  return on_screen;
}

namespace {

// Visits views topmost first: windows from the top, and within a view its
// subviews from the last (drawn on top) before the view itself. Stops when
// `visit` returns true.
bool visit_topmost_first(const std::shared_ptr<View>& view,
                         const std::function<bool(const std::shared_ptr<View>&)>& visit) {
  // Leaves out the whole subtree, as subviews of a hidden view are not shown either.
  if (view->hidden()) return false;
  const auto& subs = view->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (visit_topmost_first(*it, visit)) return true;
  }
  return visit(view);
}

// The windows walked here include the status bar's, which render_into() and dump() skip.
std::shared_ptr<View> find_first(const std::function<bool(const View&)>& match) {
  std::shared_ptr<View> found;
  const auto windows = Screen::visible_windows();
  for (auto it = windows.rbegin(); it != windows.rend() && !found; ++it) {
    (*it)->layout_if_needed();
    visit_topmost_first(*it, [&](const std::shared_ptr<View>& v) {
      // Returning false lets the walk go on, so a match that cannot be seen does not hide a
      // visible one further down.
      if (!match(*v) || Screen::visible_rect(*v).empty()) return false;
      found = v;
      return true;
    });
  }
  return found;
}

} // namespace

std::shared_ptr<View> Screen::find(const std::string& text) {
  // An empty text would equal the text of views that show none, and be contained in any text.
  if (text.empty()) return nullptr;
  // The exact pass covers all windows before partial matches are tried, so a label "OK" in a lower
  // window wins over "OK, later" in a higher one. Names count only in this pass.
  if (auto exact =
          find_first([&](const View& v) { return v.identifier() == text || text_of(v) == text; }))
    return exact;
  return find_first([&](const View& v) { return text_of(v).find(text) != std::string::npos; });
}

int Screen::quarter_turns() {
  const Rect screen = Window::screen_bounds();
  const auto fills = [&](const Rect& r) {
    // One point of slack absorbs rounding in the converted rectangles.
    return r.size.width >= screen.size.width - 1 && r.size.height >= screen.size.height - 1;
  };
  const auto top = find_first([&](const View& v) {
    auto window = v.window();
    return window && fills(v.convert_rect_to(v.bounds(), window.get())) && fills(visible_rect(v));
  });
  if (!top) return 0;
  // Where the view's x axis points on the screen.
  const auto window = top->window();
  const Point o = top->convert_point_to({0, 0}, window.get());
  const Point x = top->convert_point_to({1, 0}, window.get());
  // The turn is read from the direction of the view's x axis, with y growing downwards: an axis
  // pointing down gives atan2(1, 0), one quarter; pointing up gives -1.
  const double quarters = std::atan2(x.y - o.y, x.x - o.x) / (M_PI / 2);
  const double nearest = std::round(quarters);
  if (std::fabs(quarters - nearest) > 0.01) return 0;
  // Brings negative quarters into 0 to 3: -1 becomes (-1 + 4) % 4 = 3.
  return (static_cast<int>(nearest) % 4 + 4) % 4;
}

std::shared_ptr<View> Screen::find_back() {
  if (auto named = find_first([](const View& v) { return v.identifier() == "back"; })) return named;
  // The application's own bars are plain views named after their role.
  std::shared_ptr<View> bar = find_first([](const View& v) {
    const std::string name = v.class_name();
    return name.find("NavigationBar") != std::string::npos ||
           name.find("NavigationView") != std::string::npos;
  });
  if (!bar) return nullptr;
  std::shared_ptr<View> best;
  double best_x = 0;
  visit_topmost_first(bar, [&](const std::shared_ptr<View>& v) {
    // Returns false even for a button, so the walk sees all of them and can keep the leftmost; on
    // a tie the one visited first, the topmost, stays.
    if (!dynamic_cast<const ui::Button*>(v.get())) return false;
    const Rect r = visible_rect(*v);
    if (r.empty()) return false;
    if (!best || r.origin.x < best_x) {
      best = v;
      best_x = r.origin.x;
    }
    return false;
  });
  return best;
}

} // namespace platform::device
