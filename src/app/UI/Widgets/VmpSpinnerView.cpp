/*
 * Steps a phase counter on a run-loop timer and draws a ring of fading spokes from it. Starting,
 * stopping and window changes all end in updateTimer, which creates or drops the timer to match
 * the current state.
 */
#include "app/UI/Widgets/VmpSpinnerView.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pui = platform::ui;
namespace prl = platform::runloop;

VmpSpinnerView::~VmpSpinnerView() {
  if (m_timer) m_timer->invalidate();
}

void VmpSpinnerView::startAnimating() {
  m_animating = true;
  set_hidden(false);
  updateTimer();
}

void VmpSpinnerView::stopAnimating() {
  m_animating = false;
  set_hidden(true);
  updateTimer();
}

void VmpSpinnerView::did_move_to_window() { updateTimer(); }

void VmpSpinnerView::updateTimer() {
  if (!m_animating || !window()) {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    return;
  }
  // A repeated start keeps the running timer, so the spinner never steps at double speed.
  if (m_timer) return;
  // A strong capture would form a cycle through m_timer and the destructor would not run. The
  // spinner must already be owned by a shared_ptr here.
  std::weak_ptr<VmpSpinnerView> weak = std::static_pointer_cast<VmpSpinnerView>(shared_from_this());
  m_timer = prl::Timer::scheduled_seconds(kStepSeconds, prl::Repeat::kRepeating, [weak](prl::Timer& fired) {
    auto self = weak.lock();
    if (!self || !self->m_animating || !self->window()) {
      fired.invalidate();
      return;
    }
    self->m_phase = (self->m_phase + 1) % kSpokes;
  });
}

void VmpDrawSpinnerSpokes(pui::GraphicsContext& ctx, const pui::Rect& bounds, int phase, const pui::Color& color,
                          const VmpSpokesLook& look) {
  constexpr int kSpokes = VmpSpinnerView::kSpokes;
  const double cx = bounds.size.width / 2, cy = bounds.size.height / 2;
  // With the default look, 40 by 40 bounds give outer 19.5, inner 8.775 and a width of 4.29.
  const double outer = std::min(cx, cy) - look.margin, inner = outer * look.innerRatio;
  if (outer <= inner) return;
  const double width = std::max(look.minWidth, outer * look.widthRatio);
  for (int i = 0; i < kSpokes; ++i) {
    const double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
    // Adding kSpokes keeps the remainder from going negative: at phase 1, spoke 0 is 1 behind and
    // spoke 2 is 11 behind, the faintest.
    const int behind = (phase - i + kSpokes) % kSpokes;
    pui::Color c = color;
    c.a = color.a * (1.0 - look.fade * behind / (kSpokes - 1));
    const double dx = std::cos(angle), dy = std::sin(angle);
    ctx.stroke_line(pui::Point{cx + dx * inner, cy + dy * inner}, pui::Point{cx + dx * outer, cy + dy * outer}, c,
                    width);
  }
}

void VmpSpinnerView::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& /*rect*/) {
  VmpDrawSpinnerSpokes(ctx, bounds(), m_phase, m_color, VmpSpokesLook{});
}
