/*
 * Shows a message box made of an optional spinner or custom view and up to two texts, and hides it
 * at once or after a delay. The setters only store values: show() turns texts and mode into
 * subviews through rebuild(), and the layout pass then places them, so a text changed while the
 * box is up appears with the next show(). Timed hides end in the same hide() as direct ones, so
 * the delegate hears of both. Timer callbacks hold weak references and do not keep a view alive.
 */
#include "app/UI/Shell/VMProgressHUD.h"

#include <algorithm>
#include <utility>

#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpSpinnerView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"

namespace pui = platform::ui;
namespace prl = platform::runloop;

VMHUDSpinnerView::VMHUDSpinnerView(const pui::Rect& frame) : View(frame) {}

VMHUDSpinnerView::~VMHUDSpinnerView() {
  // The view can die while its timer is still scheduled, since the callback does not own it; this
  // ends the timer without waiting for another tick.
  if (m_timer) m_timer->invalidate();
}

void VMHUDSpinnerView::did_move_to_window() {
  // Turns only while it can be seen: a spinner that left the screen holds
  // no timer.
  if (!window()) {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    return;
  }
  // A second timer beside a running one would advance m_phase twice per step.
  if (m_timer) return;
  // The view owns the timer, so a strong capture would form a cycle. shared_from_this() needs the
  // view to be held by a shared_ptr already.
  std::weak_ptr<VMHUDSpinnerView> weak = std::static_pointer_cast<VMHUDSpinnerView>(shared_from_this());
  m_timer = prl::Timer::scheduled_seconds(kStepSeconds, prl::Repeat::kRepeating, [weak](prl::Timer& fired) {
    auto self = weak.lock();
    if (!self || !self->window()) {
      fired.invalidate();
      return;
    }
    // Wraps from 11 to 0, so the phase stays within 0..11 and a full turn takes 12 steps of 1/12
    // s, one second.
    self->m_phase = (self->m_phase + 1) % kSpokes;
  });
}

void VMHUDSpinnerView::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& /*rect*/) {
  // Twelve white spokes round the centre; the one at the phase is the
  // brightest and the others fade behind it as it turns clockwise.
  VmpDrawSpinnerSpokes(ctx, bounds(), m_phase, pui::Color::white(1, 1.0),
                       VmpSpokesLook{.margin = 1.5, .innerRatio = 0.5, .widthRatio = 0.2, .minWidth = 2.0, .fade = 0.75});
}

void VMHUDSpinnerView::dump_attributes(std::vector<std::string>& out) const {
  out.push_back("phase=" + std::to_string(m_phase));
  View::dump_attributes(out);
}

VMProgressHUD::VMProgressHUD(const pui::Rect& frame) : View(frame) {}

VMProgressHUD::~VMProgressHUD() { cancelPendingHides(); }

// Pending timed hides are not cancelled here: with a hide due in 2 s, a show() after 1.5 s is
// hidden 0.5 s later unless cancelPendingHides() is called first.
void VMProgressHUD::show(bool /*animated*/) {
  m_shown = true;
  set_hidden(false);
  rebuild();
}

void VMProgressHUD::hide(bool /*animated*/) {
  m_shown = false;
  set_hidden(true);
  // The spinner stops with the box (the next show builds a new one).
  if (m_indicator) m_indicator->remove_from_superview();
  m_indicator.reset();
  // Comes last, so the delegate reads isShown() as false and may call show() again without later
  // lines undoing it.
  if (auto delegate = m_delegate.lock()) delegate->hudWasHidden(*this);
}

// The comparison is negated so that NaN also counts as never; otherwise std::max(0.0, NaN) would
// give 0 and the box would hide at once.
void VMProgressHUD::hideAfterDelay(bool animated, double seconds) {
  // A delay this long means "until hidden explicitly"; arming it would
  // overflow the clock's nanosecond arithmetic.
  if (!(seconds < kNeverSeconds)) return;
  std::weak_ptr<VMProgressHUD> weak = std::static_pointer_cast<VMProgressHUD>(shared_from_this());
  auto timer = prl::Timer::scheduled_seconds(std::max(0.0, seconds), prl::Repeat::kOnce,
                                             [weak, animated](prl::Timer& fired) {
                                               auto hud = weak.lock();
                                               if (!hud) return;
                                               // The fired timer leaves the list before hide()
                                               // runs, so a delegate reading pendingHides() counts
                                               // only the hides still due. It is found by address,
                                               // as the callback receives a plain reference.
                                               std::erase_if(hud->m_hideTimers,
                                                             [&](const auto& t) { return t.get() == &fired; });
                                               hud->hide(animated);
                                             });
  m_hideTimers.push_back(std::move(timer));
}

// Visibility is untouched: a shown box stays up until the next hide.
void VMProgressHUD::cancelPendingHides() {
  for (auto& t : m_hideTimers) t->invalidate();
  m_hideTimers.clear();
}

size_t VMProgressHUD::pendingHides() const { return m_hideTimers.size(); }

void VMProgressHUD::rebuild() {
  // Walks a copy, because each removal changes the list that subviews() returns.
  for (auto& v : std::vector<std::shared_ptr<pui::View>>(subviews())) v->remove_from_superview();
  // layout_subviews() places whatever these fields point at, so a label whose text is now empty
  // must be forgotten here.
  m_label.reset();
  m_details.reset();
  m_indicator.reset();
  // Text mode, or custom mode without a view, matches neither branch and leaves only the labels.
  if (m_mode == VMProgressHUDMode::kCustomView && m_customView) {
    add_subview(m_customView);
  } else if (m_mode == VMProgressHUDMode::kIndeterminate) {
    m_indicator = std::make_shared<VMHUDSpinnerView>(pui::Rect{0, 0, 37, 37});
    m_indicator->set_identifier("spinner");
    add_subview(m_indicator);
  }
  if (!m_labelText.empty()) {
    m_label = std::make_shared<pui::Label>(pui::Rect{}, m_labelText);
    m_label->set_font(m_labelFont);
    m_label->set_text_color(pui::Color::white());
    m_label->set_text_alignment(pui::TextAlignment::kCenter);
    m_label->set_number_of_lines(0);
    add_subview(m_label);
  }
  if (!m_detailsText.empty()) {
    m_details = std::make_shared<pui::Label>(pui::Rect{}, m_detailsText);
    m_details->set_font(pui::Font::bold_system(12));
    m_details->set_text_color(pui::Color::white());
    m_details->set_text_alignment(pui::TextAlignment::kCenter);
    m_details->set_number_of_lines(0);
    add_subview(m_details);
  }
  set_needs_layout();
}

// With a box 200 high, a spinner of 37 and a label of 20, total is 37 + 20 + 4 = 61; the spinner
// starts at 69.5 and the label at 110.5. Content taller than the box gives a negative start and
// sticks out equally above and below.
void VMProgressHUD::layout_subviews() {
  // Content stacked and centred: indicator or custom view, label, details.
  const pui::Rect b = bounds();
  // Limits the texts only; a box 30 wide with a margin of 20 gives 0 instead of -10.
  const double innerW = std::max(0.0, b.size.width - 2 * m_margin);
  std::vector<std::pair<std::shared_ptr<pui::View>, pui::Size>> items;
  if (m_indicator) items.emplace_back(m_indicator, m_indicator->bounds().size);
  if (m_customView && m_mode == VMProgressHUDMode::kCustomView) items.emplace_back(m_customView, m_customView->bounds().size);
  for (auto* l : {&m_label, &m_details}) {
    if (*l) items.emplace_back(*l, (*l)->size_that_fits(pui::Size{innerW, 1e6}));
  }
  double total = 0;
  for (auto& [v, s] : items) total += s.height;
  // The test also guards the subtraction: size() is unsigned, so 0 - 1 would wrap to a huge gap
  // count.
  if (items.size() > 1) total += 4.0 * static_cast<double>(items.size() - 1);
  double y = (b.size.height - total) / 2;
  for (auto& [v, s] : items) {
    v->set_frame(pui::Rect{(b.size.width - s.width) / 2, y, s.width, s.height});
    y += s.height + 4;
  }
}

void VMProgressHUD::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) {
  // The box is the picture stretched past its 20-point caps, and nothing else.
  (void)rect;
  if (auto picture = VmpImageNamed(kBoxPicture)) ctx.draw_image(picture->stretchable(20, 20), bounds());
}

void VMProgressHUD::dump_attributes(std::vector<std::string>& out) const {
  // Indexed by the enum's value; the blanks hold places 1 and 2, which have no mode. A mode above
  // 4 needs an entry here, or the read runs past the end.
  static const char* kModes[] = {"spinner", "", "", "custom", "text"};
  out.push_back(std::string("mode=") + kModes[static_cast<int>(m_mode)]);
  if (!m_labelText.empty()) out.push_back("label=\"" + m_labelText + "\"");
  if (!m_detailsText.empty()) out.push_back("details=\"" + m_detailsText + "\"");
  View::dump_attributes(out);
}
