/*
 * Paints a view and its descendants, depth first, into a graphics context. The public entry points
 * run layout first, then hand the root to one recursive function that sets up a view's coordinate
 * space, opacity layer and clip, paints from background to border, and restores the context before
 * returning. Children are painted in between, so they inherit their parent's space, clip and
 * alpha.
 */
#include "platform/ui/Renderer.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

void draw_view(GraphicsContext& ctx, View& v, bool is_root) {
  // What is on screen: a running animation's values, not the model's.
  const ViewProperties p = v.presentation();
  // The root is drawn even when hidden (a window not yet shown): it was asked for.
  if (!is_root && (v.hidden() || p.alpha <= 0)) return;
  ctx.save();
  const Rect b = p.bounds;
  if (!is_root) {
    // The transform acts about the view's centre. With no transform, a 10 x 10 view centred at
    // (45, 65) with bounds origin (5, 0) puts its content point (5, 0) at (40, 60).
    ctx.translate(p.center.x, p.center.y);
    ctx.concat(p.transform);
    ctx.translate(-b.size.width / 2, -b.size.height / 2);
  }
  ctx.translate(-b.origin.x, -b.origin.y);
  const bool layer = p.alpha < 1;
  if (layer) ctx.begin_layer();
  const double radius = v.corner_radius();
  if (!p.background.is_clear()) ctx.fill_rounded_rect(b, radius, p.background);
  if (v.clips_to_bounds()) ctx.clip_to_rounded_rect(b, radius);
  ctx.save();
  v.draw_rect(ctx, b);
  ctx.restore();
  // Walks a copy that also holds the children, so a draw_rect() that adds or removes subviews
  // cannot invalidate the loop.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(v.subviews())) draw_view(ctx, *sub, false);
  // A dragged scroll view's indicators lie over its content.
  if (const auto* scroll = dynamic_cast<const ScrollView*>(&v)) {
    const Color ink = scroll->indicator_style() == ScrollIndicatorStyle::kWhite
                          ? Color::white().with_alpha(0.5)
                          : Color::black().with_alpha(0.35);
    for (const Rect& r : scroll->scroll_indicator_rects()) {
      ctx.fill_rounded_rect(r, std::min(r.size.width, r.size.height) / 2, ink);
    }
  }
  // The border lies inside the bounds, over the content.
  if (const double w = v.border_width(); w > 0 && !v.border_color().is_clear()) {
    // A width of 2 on 60 x 40 bounds strokes a 58 x 38 rectangle, 1 point in, and a corner radius
    // of 10 becomes 9.
    const Rect inner{b.origin.x + w / 2, b.origin.y + w / 2, b.size.width - w, b.size.height - w};
    if (inner.size.width > 0 && inner.size.height > 0) {
      ctx.stroke_rounded_rect(inner, std::max(0.0, radius - w / 2), v.border_color(), w);
    }
  }
  if (layer) ctx.end_layer(p.alpha);
  ctx.restore();
}

}  // namespace

Image Renderer::render(View& root, const Color& backdrop) {
  root.layout_if_needed();
  const Size s = root.bounds().size;
  Image image = Image::filled(static_cast<int>(std::ceil(s.width)), static_cast<int>(std::ceil(s.height)), backdrop);
  if (image.empty()) return image;
  GraphicsContext ctx(image);
  draw_view(ctx, root, true);
  return image;
}

void Renderer::draw(View& root, GraphicsContext& ctx) {
  root.layout_if_needed();
  draw_view(ctx, root, true);
}

bool Renderer::render_png(View& root, const std::string& path, std::string* error) {
  const Image image = render(root, Color::white());
  return image.save_png(path, error);
}

}  // namespace platform::ui
