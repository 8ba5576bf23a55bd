#include "app/UI/Shell/VMProgressHUD.h"

#include <algorithm>

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"

namespace pui = platform::ui;
namespace prl = platform::runloop;

VMProgressHUD::VMProgressHUD(const pui::Rect& frame) : View(frame) {}

VMProgressHUD::~VMProgressHUD() { cancelPendingHides(); }

void VMProgressHUD::show(bool /*animated*/) {
  m_shown = true;
  set_hidden(false);
  rebuild();
}

void VMProgressHUD::hide(bool /*animated*/) {
  m_shown = false;
  set_hidden(true);
  if (auto delegate = m_delegate.lock()) delegate->hudWasHidden(*this);
}

void VMProgressHUD::hideAfterDelay(bool animated, double seconds) {
  // A delay this long means "until hidden explicitly"; arming it would
  // overflow the clock's nanosecond arithmetic.
  if (!(seconds < kNeverSeconds)) return;
  std::weak_ptr<VMProgressHUD> weak = std::static_pointer_cast<VMProgressHUD>(shared_from_this());
  auto timer = prl::Timer::scheduled_seconds(std::max(0.0, seconds), prl::Repeat::kOnce,
                                             [weak, animated](prl::Timer& fired) {
                                               auto hud = weak.lock();
                                               if (!hud) return;
                                               std::erase_if(hud->m_hideTimers,
                                                             [&](const auto& t) { return t.get() == &fired; });
                                               hud->hide(animated);
                                             });
  m_hideTimers.push_back(std::move(timer));
}

void VMProgressHUD::cancelPendingHides() {
  for (auto& t : m_hideTimers) t->invalidate();
  m_hideTimers.clear();
}

size_t VMProgressHUD::pendingHides() const { return m_hideTimers.size(); }

void VMProgressHUD::rebuild() {
  for (auto& v : std::vector<std::shared_ptr<pui::View>>(subviews())) v->remove_from_superview();
  m_label.reset();
  m_details.reset();
  m_indicator.reset();
  if (m_mode == VMProgressHUDMode::kCustomView && m_customView) {
    add_subview(m_customView);
  } else if (m_mode == VMProgressHUDMode::kIndeterminate) {
    m_indicator = std::make_shared<pui::View>(pui::Rect{0, 0, 37, 37});
    m_indicator->set_identifier("spinner");
    m_indicator->set_background_color(pui::Color::white(1, 0.6));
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

void VMProgressHUD::layout_subviews() {
  // Content stacked and centred: indicator or custom view, label, details.
  const pui::Rect b = bounds();
  const double innerW = std::max(0.0, b.size.width - 2 * m_margin);
  std::vector<std::pair<std::shared_ptr<pui::View>, pui::Size>> items;
  if (m_indicator) items.emplace_back(m_indicator, m_indicator->bounds().size);
  if (m_customView && m_mode == VMProgressHUDMode::kCustomView) items.emplace_back(m_customView, m_customView->bounds().size);
  for (auto* l : {&m_label, &m_details}) {
    if (*l) items.emplace_back(*l, (*l)->size_that_fits(pui::Size{innerW, 1e6}));
  }
  double total = 0;
  for (auto& [v, s] : items) total += s.height;
  if (items.size() > 1) total += 4.0 * static_cast<double>(items.size() - 1);
  double y = (b.size.height - total) / 2;
  for (auto& [v, s] : items) {
    v->set_frame(pui::Rect{(b.size.width - s.width) / 2, y, s.width, s.height});
    y += s.height + 4;
  }
}

void VMProgressHUD::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) {
  // The box picture has no counterpart here unless the bundle ships it.
  ctx.fill_rect(rect, pui::Color::white(0, m_opacity > 0 ? m_opacity : 0.8));
}

void VMProgressHUD::dump_attributes(std::vector<std::string>& out) const {
  static const char* kModes[] = {"spinner", "", "", "custom", "text"};
  out.push_back(std::string("mode=") + kModes[static_cast<int>(m_mode)]);
  if (!m_labelText.empty()) out.push_back("label=\"" + m_labelText + "\"");
  if (!m_detailsText.empty()) out.push_back("details=\"" + m_detailsText + "\"");
  View::dump_attributes(out);
}
