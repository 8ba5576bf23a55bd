/*
 * Draws and runs the search box: a text field with a search icon and a clear button over a
 * stretched background picture. Edits reach searchFieldEditingChanged, which first updates the
 * clear button and then tells the delegate; the return key and the clear button also go through
 * the delegate. The bar owns the field and the buttons, whose callbacks hold the bar weakly so
 * that the two do not keep each other alive. create() has to be used, since build() needs the bar
 * to be owned by a shared_ptr already.
 */
#include "app/UI/Search/VmpSearchBar.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

namespace pui = platform::ui;

void VMpSearchText::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) {
  // A rounded white box drawn by the bar's background; only the text here.
  const bool empty = text().empty();
  // The 24 points taken off the right are the ones the clear button occupies, so text does not run
  // beneath it.
  const pui::Rect inner{rect.origin.x + kTextInset, rect.origin.y, rect.size.width - kTextInset - 24,
                        rect.size.height};
  const auto layout = display_layout(inner.size.width);
  const double h = layout.size().height;
  // Centres the text vertically: a 16 high layout in a 30 high field would start (30 - 16) / 2 = 7
  // points down.
  const pui::Rect box{inner.origin.x, inner.origin.y + (inner.size.height - h) / 2, inner.size.width, h};
  ctx.draw_text(layout, box, empty ? pui::Color::white(0.7) : pui::Color::rgba(150 / 255.0, 151 / 255.0, 153 / 255.0),
                pui::TextAlignment::kLeft);
  if (is_first_responder()) {
    // The caret stands one point after the text. In an empty field it stays at the left edge,
    // whatever the width of the layout drawn there.
    const double x = box.origin.x + (empty ? 0 : layout.size().width) + 1;
    ctx.stroke_line({x, box.origin.y}, {x, box.origin.y + h}, pui::Color::black(), 1);
  }
}

std::shared_ptr<VmpSearchBar> VmpSearchBar::create(const std::shared_ptr<VmpSearchBarDelegate>& delegate) {
  auto bar = std::shared_ptr<VmpSearchBar>(new VmpSearchBar(pui::Rect{300, 0, kWidth, kHeight}));
  // Set before build(), so the delegate is in place by the time the field's callbacks are
  // connected.
  bar->m_delegate = delegate;
  bar->build();
  return bar;
}

void VmpSearchBar::build() {
  set_identifier("searchBar");
  // Clear: the picture alone draws the box, its rounded corners showing the
  // bar behind them.
  auto background = std::make_shared<pui::View>(pui::Rect{0, 0, kWidth, kHeight});
  background->set_background_color(pui::Color::clear());
  add_subview(background);
  if (auto picture = VmpImageNamed("history_addressBg")) {
    // The 6 point caps keep the picture's corners unstretched while its middle fills the bar.
    auto image = std::make_shared<pui::ImageView>(
        std::make_shared<const pui::Image>(picture->stretchable(6, 6)));
    image->set_frame(pui::Rect{0, 0, kWidth, kHeight});
    background->add_subview(image);
  }
  // Added after the background and before the two buttons, so that those lie over the field and
  // get the taps on their own area.
  m_field = std::make_shared<VMpSearchText>(pui::Rect{0, 0, kWidth, kHeight});
  m_field->set_identifier("searchField");
  m_field->set_font(pui::Font::system(14));
  m_field->set_placeholder(kPlaceholder);
  std::weak_ptr<VmpSearchBar> weak = std::static_pointer_cast<VmpSearchBar>(shared_from_this());
  m_field->add_action(pui::ControlEvent::kEditingChanged, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->searchFieldEditingChanged();
  });
  // The clear button shows only while the field is edited, as the device's
  // own does: shown over a field not being edited, a tap on it left the
  // keyboard down and what was typed next went nowhere.
  m_field->add_action(pui::ControlEvent::kEditingDidBegin | pui::ControlEvent::kEditingDidEnd,
                      [weak](pui::Control&) {
                        if (auto self = weak.lock()) self->updateClearButton();
                      });
  m_field->on_return = [weak](pui::TextField& field) {
    auto self = weak.lock();
    if (!self || field.text().empty()) return; // the search key is off without text
    if (auto d = self->m_delegate.lock()) d->textFieldShouldReturn(field);
  };
  add_subview(m_field);
  auto icon = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  icon->set_frame(pui::Rect{10, 6, 17, 17});
  icon->set_identifier("searchIcon");
  if (auto picture = VmpImageNamed("search_icon")) {
    icon->set_background_image(picture);
    // The picture's own size replaces the 17 by 17 frame, which remains when there is no picture.
    icon->set_frame(pui::Rect{10, 6, picture->size().width, picture->size().height});
  }
  icon->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->becomeFirstResponder();
  });
  add_subview(icon);
  m_clear = std::make_shared<pui::Button>(pui::Rect{kWidth - 24, 4, 20, 20}, "×", pui::ButtonType::kCustom);
  m_clear->set_identifier("searchClear");
  m_clear->set_title_color(pui::Color::white(0.6));
  m_clear->set_hidden(true);
  m_clear->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->clearText();
  });
  add_subview(m_clear);
}

void VmpSearchBar::updateClearButton() {
  // Depends on both text and focus, so it has to run after a change to either one. Both members
  // are made in build().
  m_clear->set_hidden(m_field->text().empty() || !m_field->is_first_responder());
}

void VmpSearchBar::searchFieldEditingChanged() {
  updateClearButton();
  if (auto d = m_delegate.lock()) d->searchFieldTextChanged(m_field->text());
}

// The delegate can refuse by returning false, and then nothing changes; without a delegate the
// text is cleared. The clearing is then reported like a typed edit, so the delegate receives the
// empty text.
void VmpSearchBar::clearText() {
  auto d = m_delegate.lock();
  if (d && !d->textFieldShouldClear(*m_field)) return;
  m_field->set_text({});
  searchFieldEditingChanged();
}

// For text set by the program: it refreshes the clear button but does not itself call the
// delegate, unlike clearText().
void VmpSearchBar::setSearchFieldText(const std::string& text) {
  m_field->set_text(text);
  updateClearButton();
}

// Focus is passed on to the inner field, which is the view that takes the typing; the result tells
// whether it accepted.
bool VmpSearchBar::becomeFirstResponder() { return m_field->become_first_responder(); }

void VmpSearchBar::resignFirstResponder() { m_field->resign_first_responder(); }

void VmpSearchBar::setPlaceholder(const std::string& text) {
  m_placeholder = text;
  m_field->set_placeholder(text);
}
