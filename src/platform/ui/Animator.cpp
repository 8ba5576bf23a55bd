/*
 * Animates views without writing to them on every frame: the model takes its end value at once,
 * and the in-between values are worked out from the clock whenever they are asked for. animate()
 * opens a transaction on a shared stack, note_change() saves how a view looked before its first
 * change, and the differences become PropertyAnimation entries on the views. One timer per call
 * ends the whole group. That timer and remove_animations() both go through
 * AnimationGroup::finish(), which runs the completion once. The stack has no lock, so all of this
 * belongs to one thread.
 */
#include "platform/ui/Animator.h"

#include "platform/Timer.h"

#include <algorithm>
#include <map>

namespace platform::ui {

// The views one animate() call moved and the completion they share.
class AnimationGroup {
public:
  Animator::Completion completion;
  // Weak, because a view's animations own the group; strong pointers here would close a cycle.
  std::vector<std::weak_ptr<View>> views;
  std::shared_ptr<runloop::Timer> timer;
  bool done = false;

  // The flag is set first, so a completion that removes animations cannot enter twice. Views are
  // detached before the completion runs, so it sees this group gone and may start a new animation.
  void finish(bool finished) {
    if (done) return;
    done = true;
    if (timer) timer->invalidate();
    for (auto& weak : views) {
      if (auto v = weak.lock()) Animator::detach(*v, *this);
    }
    views.clear();
    auto call = std::move(completion);
    if (call) call(finished);
  }
};

namespace {

// An open animate() block: the presentation of each view before its first
// change inside the block. Blocks nest; changes belong to the innermost.
struct Transaction {
  // False for perform_without_animation(): note_change() then records nothing.
  bool animated = true;
  std::vector<std::pair<std::weak_ptr<View>, ViewProperties>> before;
};

std::vector<Transaction>& stack() {
  static std::vector<Transaction> s;
  return s;
}

double lerp(double a, double b, double f) { return a + (b - a) * f; }

Point lerp(Point a, Point b, double f) { return {lerp(a.x, b.x, f), lerp(a.y, b.y, f)}; }

// Replaces only the masked properties and keeps the rest of `base`, which lets several animations
// stack on one view.
ViewProperties blend(const ViewProperties& base, const PropertyAnimation& anim, double f) {
  ViewProperties out = base;
  const auto& a = anim.from;
  const auto& b = anim.to;
  if (anim.mask & PropertyAnimation::kCenter) out.center = lerp(a.center, b.center, f);
  if (anim.mask & PropertyAnimation::kBounds) {
    out.bounds = Rect{lerp(a.bounds.origin, b.bounds.origin, f),
                      Size{lerp(a.bounds.size.width, b.bounds.size.width, f),
                           lerp(a.bounds.size.height, b.bounds.size.height, f)}};
  }
  if (anim.mask & PropertyAnimation::kTransform) {
    // The matrix entries are blended one by one, not as an angle: from identity to a half turn, a
    // and d go from 1 to -1 and are 0 halfway, so the view shrinks to a point and opens again.
    out.transform = {lerp(a.transform.a, b.transform.a, f),   lerp(a.transform.b, b.transform.b, f),
                     lerp(a.transform.c, b.transform.c, f),   lerp(a.transform.d, b.transform.d, f),
                     lerp(a.transform.tx, b.transform.tx, f), lerp(a.transform.ty, b.transform.ty, f)};
  }
  if (anim.mask & PropertyAnimation::kAlpha) out.alpha = lerp(a.alpha, b.alpha, f);
  if (anim.mask & PropertyAnimation::kBackground) {
    out.background = Color{lerp(a.background.r, b.background.r, f), lerp(a.background.g, b.background.g, f),
                           lerp(a.background.b, b.background.b, f), lerp(a.background.a, b.background.a, f)};
  }
  return out;
}

unsigned changed_mask(const ViewProperties& a, const ViewProperties& b) {
  unsigned m = 0;
  if (a.center != b.center) m |= PropertyAnimation::kCenter;
  if (a.bounds != b.bounds) m |= PropertyAnimation::kBounds;
  if (a.transform != b.transform) m |= PropertyAnimation::kTransform;
  if (a.alpha != b.alpha) m |= PropertyAnimation::kAlpha;
  if (a.background != b.background) m |= PropertyAnimation::kBackground;
  return m;
}

}  // namespace

double Animator::curve_value(AnimationCurve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (curve) {
    case AnimationCurve::kEaseInOut: return t * t * (3 - 2 * t);
    case AnimationCurve::kEaseIn: return t * t;
    case AnimationCurve::kEaseOut: return 1 - (1 - t) * (1 - t);
    case AnimationCurve::kLinear: return t;
  }
  // Reached only by a value outside the enumerators, which is treated as linear.
  return t;
}

void Animator::note_change(View& view) {
  auto& s = stack();
  if (s.empty() || !s.back().animated) return;
  auto& before = s.back().before;
  // The first record wins, so a second change in the same block keeps the original starting point.
  for (const auto& [weak, props] : before) {
    if (weak.lock().get() == &view) return;
  }
  auto me = std::static_pointer_cast<View>(view.weak_from_this().lock());
  if (!me) return;  // not yet owned by a shared_ptr (still being constructed)
  // The presentation rather than the model is saved, so a view caught in flight continues from
  // where it is drawn.
  before.emplace_back(me, presentation_of(view));
}

void Animator::animate(double duration, const std::function<void()>& changes, Completion completion,
                       AnimationOptions options) {
  stack().push_back(Transaction{});
  try {
    if (changes) changes();
  } catch (...) {
    // Without this pop, later changes would land in a dead transaction. Changes already made stay,
    // and the completion is not called.
    stack().pop_back();
    throw;
  }
  Transaction t = std::move(stack().back());
  stack().pop_back();

  auto group = std::make_shared<AnimationGroup>();
  group->completion = std::move(completion);
  const auto clock = Clock::current();
  const TimePoint start = clock->now() + seconds(std::max(0.0, options.delay));
  const Duration length = seconds(std::max(0.0, duration));
  for (auto& [weak, before] : t.before) {
    auto view = weak.lock();
    if (!view) continue;
    const ViewProperties after = view->properties();
    const unsigned mask = changed_mask(before, after);
    // With no duration nothing is attached, so the new value shows at once even if a delay is set;
    // the timer below still completes the call.
    if (mask == 0 || length == Duration::zero()) continue;
    auto anim = std::make_shared<PropertyAnimation>();
    anim->mask = mask;
    anim->from = before;
    anim->to = after;
    anim->start = start;
    anim->duration = length;
    anim->curve = options.curve;
    anim->group = group;
    // Appended last, since presentation_of() lets later entries override earlier ones.
    view->m_animations.push_back(std::move(anim));
    group->views.push_back(view);
  }
  // The timer holds the group (and so the completion) until it fires or the
  // animation is removed.
  group->timer = runloop::Timer::scheduled(start - clock->now() + length, runloop::Repeat::kOnce,
                                           [group](runloop::Timer&) { group->finish(true); });
}

void Animator::perform_without_animation(const std::function<void()>& changes) {
  // Covers an enclosing block, because only the top of the stack is consulted. An animate() called
  // inside still animates, as it pushes its own transaction.
  stack().push_back(Transaction{false, {}});
  try {
    if (changes) changes();
  } catch (...) {
    stack().pop_back();
    throw;
  }
  stack().pop_back();
}

ViewProperties Animator::presentation_of(const View& view) {
  ViewProperties out = view.properties();
  if (view.m_animations.empty()) return out;
  const TimePoint now = Clock::current()->now();
  for (const auto& anim : view.m_animations) {
    if (now >= anim->start + anim->duration) continue;  // done: the model value shows
    // Stays 0 during the delay, so the view is held at its `from` values although the model has
    // already moved.
    double t = 0;
    if (now > anim->start) {
      t = std::chrono::duration<double>(now - anim->start).count() /
          std::chrono::duration<double>(anim->duration).count();
    }
    out = blend(out, *anim, curve_value(anim->curve, t));
  }
  return out;
}

void Animator::remove_animations(View& view) {
  // The groups are copied out first because finish() erases from m_animations through detach().
  // Finishing a group also stops its other views, which then show their model values.
  std::vector<std::shared_ptr<AnimationGroup>> groups;
  for (const auto& anim : view.m_animations) groups.push_back(anim->group);
  view.m_animations.clear();
  for (auto& g : groups) g->finish(false);
}

void Animator::detach(View& view, const AnimationGroup& group) {
  std::erase_if(view.m_animations, [&](const auto& a) { return a->group.get() == &group; });
}

}  // namespace platform::ui
