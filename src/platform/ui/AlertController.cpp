/*
 * Shows an alert or action sheet as a presented view controller and lets code list and tap the
 * ones on screen. load_view draws the actions as buttons, which go through tap_action(index) just
 * as a tap by title does, so both ways dismiss first and then run the handler. Appearing adds the
 * controller to a process-wide list of weak pointers and a record to a history; disappearing
 * removes it from the list, while the history stays until cleared.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform::ui {

namespace {
// Weak entries leave ownership with others; an expired one is skipped by visible and swept out at
// the next appearance or disappearance.
std::vector<std::weak_ptr<AlertController>>& visible_list() {
  static std::vector<std::weak_ptr<AlertController>> list;
  return list;
}
std::vector<AlertController::Record>& history_list() {
  static std::vector<AlertController::Record> list;
  return list;
}
}  // namespace

std::shared_ptr<AlertController> AlertController::make(std::string title, std::string message, Style style) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::string title, std::string message, Style style)
    : m_style(style), m_message(std::move(message)) {
  set_title(std::move(title));
  set_modal_presentation_style(PresentationStyle::kOverFullScreen);
}

// load_view builds the buttons from this list, so actions are to be added before the view loads.
void AlertController::add_action(std::string title, ActionStyle style, std::function<void()> handler) {
  m_actions.push_back({std::move(title), style, std::move(handler)});
}

std::vector<std::string> AlertController::button_titles() const {
  std::vector<std::string> out;
  for (const auto& a : m_actions) out.push_back(a.title);
  return out;
}

bool AlertController::tap_action(size_t index) {
  // An index out of range, or an alert that is not in the appeared state, returns false and runs
  // nothing.
  if (index >= m_actions.size() || appearance() != Appearance::kAppeared) return false;
  // dismiss may release the last other reference to this alert, so keep holds it until the end.
  // The handler runs after the dismissal call, which lets it present something else.
  auto keep = self<AlertController>();
  auto handler = m_actions[index].handler;
  dismiss(false);
  if (handler) handler();
  return true;
}

bool AlertController::tap_action(const std::string& title) {
  // With equal titles the first action wins.
  for (size_t i = 0; i < m_actions.size(); ++i) {
    if (m_actions[i].title == title) return tap_action(i);
  }
  return false;
}

std::vector<std::shared_ptr<AlertController>> AlertController::visible() {
  std::vector<std::shared_ptr<AlertController>> out;
  for (const auto& w : visible_list()) {
    if (auto a = w.lock()) out.push_back(a);
  }
  return out;
}

const std::vector<AlertController::Record>& AlertController::history() { return history_list(); }
void AlertController::clear_history() { history_list().clear(); }

void AlertController::view_did_appear(bool) {
  auto& list = visible_list();
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  list.push_back(self<AlertController>());
  history_list().push_back({m_style, title(), m_message, button_titles(), m_sheet_style});
}

void AlertController::view_did_disappear(bool) {
  std::erase_if(visible_list(), [this](const auto& w) {
    auto a = w.lock();
    return !a || a.get() == this;
  });
}

void AlertController::load_view() {
  auto dim = std::make_shared<View>(Window::screen_bounds());
  dim->set_background_color(Color::black().with_alpha(0.4));
  set_view(dim);

  auto box = std::make_shared<View>();
  box->set_identifier("alert-box");
  const bool dark = m_style == Style::kActionSheet && m_sheet_style == SheetStyle::kBlackTranslucent;
  box->set_background_color(dark ? Color::black().with_alpha(0.8) : Color::white(0.97));
  const Color ink = dark ? Color::white(1) : Color::black();
  const double inner = kBoxWidth - 32;
  double y = 20;
  // Adds a text at y and moves y past it; an empty text takes no space. A label 18 high placed at
  // 20 leaves y at 46.
  auto add_label = [&](const std::string& text, const Font& font) {
    if (text.empty()) return;
    auto label = std::make_shared<Label>(Rect{16, y, inner, 0}, text);
    label->set_font(font);
    label->set_text_color(ink);
    label->set_number_of_lines(0);
    label->set_text_alignment(TextAlignment::kCenter);
    const Size s = label->size_that_fits(Size{inner, 0});
    label->set_frame(Rect{16, y, inner, s.height});
    box->add_subview(label);
    y += s.height + 8;
  };
  add_label(title(), Font::bold_system(17));
  add_label(m_message, Font::system(13));
  y += 12;
  std::weak_ptr<AlertController> weak = self<AlertController>();
  // The device is a tablet: an action sheet there does not show its cancel
  // button, and a tap beside the sheet answers it instead. Drawn, the
  // cancel stood as a second "取消" under the log-out sheet's own.
  const bool sheet = m_style == Style::kActionSheet;
  std::vector<size_t> shown;
  for (size_t i = 0; i < m_actions.size(); ++i) {
    if (sheet && m_actions[i].style == ActionStyle::kCancel) {
      // Covers the whole dim view, but the box is added later and lies above it, so this control
      // gets the taps beside the box.
      auto beside = std::make_shared<Control>(dim->bounds());
      beside->set_identifier("alert-beside");
      beside->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
      beside->add_action(ControlEvent::kTouchUpInside, [weak, i](Control&) {
        if (auto alert = weak.lock()) alert->tap_action(i);
      });
      dim->add_subview(beside);
      continue;
    }
    shown.push_back(i);
  }
  // An alert's two actions side by side; otherwise one a row.
  const bool row = !sheet && shown.size() == 2;
  for (size_t n = 0; n < shown.size(); ++n) {
    const size_t i = shown[n];
    Rect f = row ? Rect{n * kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight}
                 : Rect{0, y + n * kButtonHeight, kBoxWidth, kButtonHeight};
    auto button = std::make_shared<Button>(f, m_actions[i].title);
    if (dark) button->set_title_color(ink);
    // Set after the ink colour, so a destructive action is red on a dark sheet too.
    if (m_actions[i].style == ActionStyle::kDestructive) button->set_title_color(Color::red());
    if (m_actions[i].style == ActionStyle::kCancel) button->set_font(Font::bold_system(15));
    // The tag is the index in m_actions, not the place among the drawn buttons: if a sheet's
    // cancel action is at 0, the first drawn button has tag 1.
    button->set_tag(static_cast<int>(i));
    button->add_action(ControlEvent::kTouchUpInside, [weak, i](Control&) {
      if (auto alert = weak.lock()) alert->tap_action(i);
    });
    box->add_subview(button);
  }
  // From here y is the height of the box. Two buttons side by side add one row; three stacked ones
  // add three.
  y += shown.empty() ? 0 : (row ? kButtonHeight : kButtonHeight * shown.size());
  const Rect b = dim->bounds();
  // An alert is centred, while a sheet ends 20 above the bottom: with the bottom edge at 768 and a
  // box 200 high, its top is at 548.
  const double top = m_style == Style::kAlert ? b.mid_y() - y / 2 : b.max_y() - y - 20;
  box->set_frame(Rect{b.mid_x() - kBoxWidth / 2, top, kBoxWidth, y});
  box->set_autoresizing_mask(Autoresizing::kFlexibleLeftMargin | Autoresizing::kFlexibleRightMargin |
                             Autoresizing::kFlexibleTopMargin | Autoresizing::kFlexibleBottomMargin);
  dim->add_subview(box);
}

}  // namespace platform::ui
