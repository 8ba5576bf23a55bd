#pragma once
// A rectangle of the headless view tree. A view owns its subviews
// (shared_ptr, drawn in order, last on top) and knows its superview weakly.
// Geometry follows the platform: `frame` is in the superview's co-ordinates
// and derived from `center`, `bounds` size and `transform` (applied about
// the centre); `bounds.origin` shifts the content (a scroll view's offset).
//
// Layout is a pass: changing a view's size marks it (set_needs_layout),
// resizes its subviews by their autoresizing masks, and layout_if_needed()
// runs layout_subviews() top-down over marked views. Drawing is done by the
// renderer through draw_rect(); the text dump through dump_attributes().
// Views are made with std::make_shared; every call is for the main thread.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Responder.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class GestureRecognizer;
class GraphicsContext;
struct PropertyAnimation;
class ViewController;
class Window;

// Which margins and sides stretch when the superview's size changes; the
// change on an axis is shared equally by its flexible parts.
enum class Autoresizing : unsigned {
  kNone = 0,
  kFlexibleLeftMargin = 1 << 0,
  kFlexibleWidth = 1 << 1,
  kFlexibleRightMargin = 1 << 2,
  kFlexibleTopMargin = 1 << 3,
  kFlexibleHeight = 1 << 4,
  kFlexibleBottomMargin = 1 << 5,
};
constexpr Autoresizing operator|(Autoresizing a, Autoresizing b) {
  return static_cast<Autoresizing>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(Autoresizing set, Autoresizing flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

enum class ContentMode { kScaleToFill, kScaleAspectFit, kScaleAspectFill, kCenter, kTopLeft };

// The animatable state of a view: what Animator interpolates and the
// renderer draws (View::presentation()).
struct ViewProperties {
  Point center;
  Rect bounds;
  AffineTransform transform;
  double alpha = 1;
  Color background;
  bool operator==(const ViewProperties&) const = default;
};

class View : public Responder {
public:
  View() = default;
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The type's name in dumps ("View", "Label", ...).
  virtual std::string class_name() const { return "View"; }

  // --- geometry
  Rect frame() const;
  void set_frame(const Rect& frame);
  const Rect& bounds() const { return m_bounds; }
  void set_bounds(const Rect& bounds);
  Point center() const { return m_center; }
  void set_center(Point center);
  const AffineTransform& transform() const { return m_transform; }
  void set_transform(const AffineTransform& t);
  Autoresizing autoresizing_mask() const { return m_autoresizing; }
  void set_autoresizing_mask(Autoresizing mask) { m_autoresizing = mask; }
  ContentMode content_mode() const { return m_content_mode; }
  void set_content_mode(ContentMode mode) { m_content_mode = mode; }

  // A point or rectangle in this view's bounds co-ordinates expressed in
  // `other`'s (or the root's when null) and back. REQUIRES: same tree.
  Point convert_point_to(Point p, const View* other) const;
  Point convert_point_from(Point p, const View* other) const;
  Rect convert_rect_to(const Rect& r, const View* other) const;

  // --- appearance
  bool hidden() const { return m_hidden; }
  void set_hidden(bool hidden) { m_hidden = hidden; }
  double alpha() const { return m_alpha; }
  void set_alpha(double alpha);
  const Color& background_color() const { return m_background; }
  void set_background_color(const Color& c);
  bool clips_to_bounds() const { return m_clips; }
  void set_clips_to_bounds(bool clips) { m_clips = clips; }
  // The layer's look: the background (and, with clips_to_bounds, the
  // content) rounded at the corners by `corner_radius`; a border of
  // `border_width` drawn inside the bounds over the content and subviews.
  double corner_radius() const { return m_corner_radius; }
  void set_corner_radius(double radius) { m_corner_radius = radius < 0 ? 0 : radius; }
  double border_width() const { return m_border_width; }
  void set_border_width(double width) { m_border_width = width < 0 ? 0 : width; }
  const Color& border_color() const { return m_border_color; }
  void set_border_color(const Color& c) { m_border_color = c; }
  bool user_interaction_enabled() const { return m_interaction; }
  void set_user_interaction_enabled(bool on) { m_interaction = on; }
  // Whether the view's own handling of a touch sequence (a control's taps,
  // a scroll view's drag, a table's row tap) takes the fingers that come
  // down after the first. Off by default; scroll views (and so tables) turn
  // it on, as on the device. Gesture recognisers see every finger either way.
  bool multiple_touch_enabled() const { return m_multiple_touch; }
  void set_multiple_touch_enabled(bool on) { m_multiple_touch = on; }
  // While a view with exclusive touch follows a finger, no other view takes
  // one; while another view follows a finger, it takes none (Window's touch
  // API drops that finger whole). Off by default.
  bool exclusive_touch() const { return m_exclusive_touch; }
  void set_exclusive_touch(bool on) { m_exclusive_touch = on; }
  int tag() const { return m_tag; }
  void set_tag(int tag) { m_tag = tag; }
  // A name for tests and dumps (the accessibility identifier).
  const std::string& identifier() const { return m_identifier; }
  void set_identifier(std::string id) { m_identifier = std::move(id); }

  // --- hierarchy
  std::shared_ptr<View> superview() const { return m_superview.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
  // Moves `view` here (out of any other superview), on top.
  void add_subview(const std::shared_ptr<View>& view);
  // At `index` (clamped to the end).
  void insert_subview(const std::shared_ptr<View>& view, size_t index);
  void remove_from_superview();
  void bring_subview_to_front(const View& view);
  void send_subview_to_back(const View& view);
  bool is_descendant_of(const View& ancestor) const;
  // The window at the top of this view's superview chain, or null.
  std::shared_ptr<Window> window() const;
  // This view or the first descendant (depth first) with the tag/identifier.
  std::shared_ptr<View> view_with_tag(int tag);
  std::shared_ptr<View> view_with_identifier(const std::string& id);

  // --- layout
  void set_needs_layout() { m_needs_layout = true; }
  bool needs_layout() const { return m_needs_layout; }
  // Runs layout_subviews() here when marked, then in the subviews.
  void layout_if_needed();
  // The size this view would like within `fitting`; default: its own size.
  virtual Size size_that_fits(Size fitting) const;
  // Resizes the frame to size_that_fits(bounds size), keeping the origin.
  void size_to_fit();

  // --- constraints (LayoutConstraint.h)
  // Held here and solved into the subviews' frames now and at every layout pass.
  void add_constraints(const LayoutConstraints& constraints);
  const LayoutConstraints& constraints() const { return m_constraints; }
  bool translates_autoresizing_mask_into_constraints() const { return m_translates_mask; }
  void set_translates_autoresizing_mask_into_constraints(bool on) { m_translates_mask = on; }

  // --- events
  // The deepest visible, interactive descendant containing `p` (bounds
  // co-ordinates), this view when no subview does, null when `p` is outside.
  virtual std::shared_ptr<View> hit_test(Point p);
  virtual bool point_inside(Point p) const;

  // Recognisers see the touches that start on this view or its descendants
  // (Window's touch API), before controls do.
  void add_gesture_recognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void remove_gesture_recognizer(const GestureRecognizer& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gesture_recognizers() const {
    return m_recognizers;
  }
  // A tap (`p` in bounds co-ordinates) that no recogniser and no control
  // took; true when this view used it (table and collection selection).
  virtual bool handle_tap(Point p);

  // --- animations (Animator)
  // The model values; changes made inside Animator::animate() apply to them
  // at once while the presentation moves towards them on the clock.
  ViewProperties properties() const;
  // What is on screen now: the model values, or the running animations'
  // values at the platform clock's now.
  ViewProperties presentation() const;
  bool is_animating() const;
  // Stops this view's animations (their completions run with false).
  void remove_all_animations();

  // --- drawing and dumps
  // Draws the content over the background; `rect` is the bounds.
  virtual void draw_rect(GraphicsContext& ctx, const Rect& rect);
  // Adds "key=value" words to this view's dump line.
  virtual void dump_attributes(std::vector<std::string>& out) const;

  // --- responder chain
  std::shared_ptr<Responder> next_responder() const override;
  // The controller whose root view this is (null for other views).
  std::shared_ptr<ViewController> view_controller() const { return m_controller.lock(); }

protected:
  // Runs in layout passes; default: nothing (autoresizing already applied).
  virtual void layout_subviews() {}
  virtual void did_move_to_superview() {}
  virtual void did_move_to_window() {}

private:
  friend class ViewController;
  friend class Animator;
  // Lets an open animation block snapshot the presentation before a change.
  void will_change_animatable();
  void resize_subviews(Size old_size);
  void notify_moved_to_window();
  AffineTransform to_superview() const;

  Point m_center;
  Rect m_bounds;
  AffineTransform m_transform;
  Autoresizing m_autoresizing = Autoresizing::kNone;
  ContentMode m_content_mode = ContentMode::kScaleToFill;
  bool m_hidden = false;
  double m_alpha = 1;
  Color m_background = Color::clear();
  bool m_clips = false;
  double m_corner_radius = 0;
  double m_border_width = 0;
  Color m_border_color = Color::black();
  bool m_interaction = true;
  bool m_multiple_touch = false;
  bool m_exclusive_touch = false;
  int m_tag = 0;
  std::string m_identifier;
  bool m_needs_layout = true;
  std::weak_ptr<View> m_superview;
  std::vector<std::shared_ptr<View>> m_subviews;
  std::weak_ptr<ViewController> m_controller;
  std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
  LayoutConstraints m_constraints;
  bool m_translates_mask = true;
  // Running animations (Animator's records); empty when none.
  std::vector<std::shared_ptr<PropertyAnimation>> m_animations;
};

} // namespace platform::ui
