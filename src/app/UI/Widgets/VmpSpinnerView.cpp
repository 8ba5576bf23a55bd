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
  if (m_timer) return;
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

void VmpSpinnerView::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& /*rect*/) {
  // The spoke at the phase is drawn whole; those behind it fade as it turns.
  const pui::Rect b = bounds();
  const double cx = b.size.width / 2, cy = b.size.height / 2;
  const double outer = std::min(cx, cy) - 0.5, inner = outer * 0.45;
  if (outer <= inner) return;
  const double width = std::max(1.5, outer * 0.22);
  for (int i = 0; i < kSpokes; ++i) {
    const double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
    const int behind = (m_phase - i + kSpokes) % kSpokes;
    const double alpha = m_color.a * (1.0 - 0.8 * behind / (kSpokes - 1));
    const double dx = std::cos(angle), dy = std::sin(angle);
    pui::Color c = m_color;
    c.a = alpha;
    ctx.stroke_line(pui::Point{cx + dx * inner, cy + dy * inner}, pui::Point{cx + dx * outer, cy + dy * outer}, c,
                    width);
  }
}
