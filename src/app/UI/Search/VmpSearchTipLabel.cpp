/*
 * Fills the two-word rows and passes a touched word on to the screen. A data source dequeues a row
 * or makes one, hands it the list with the row number, then sets the press action. The row stores
 * each word's index as its button's tag, and a touch brings the button back, so the tag is checked
 * against the list as it stands at that moment. The word or record then goes to a weakly held
 * delegate. build() makes the buttons and labels, so it must run before content or an action is
 * set.
 */
#include "app/UI/Search/VmpSearchTipLabel.h"

#include "app/UI/Search/VmpMakeView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace pui = platform::ui;

namespace {

// The divisor is written 255.0 because the integer division 89 / 255 would give 0, which is black.
const pui::Color kSearchTipLabelGrey = pui::Color::rgba(89 / 255.0, 89 / 255.0, 89 / 255.0);
const pui::Color kSearchTipLabelOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

// A half's word: grey, orange while its button is pressed.
class HalfLabel : public pui::Label {
public:
  using pui::Label::Label;
  // The colour is chosen at draw time from the superview, so a changed highlight shows only once
  // the label is drawn again. A superview that is not a control gives grey.
  void draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) override {
    const auto* button = dynamic_cast<const pui::Control*>(superview().get());
    set_text_color(button && button->highlighted() ? kSearchTipLabelOrange : kSearchTipLabelGrey);
    pui::Label::draw_rect(ctx, rect);
  }
};

std::shared_ptr<pui::Label> halfLabel() {
  auto label = std::make_shared<HalfLabel>(pui::Rect{0, 0, VmpSearchTipLabel::kHalfWidth + 1, VmpSearchTipLabel::kRowHeight});
  label->set_font(pui::Font::system(16));
  label->set_text_color(kSearchTipLabelGrey);
  label->set_text_alignment(pui::TextAlignment::kLeft);
  // The label covers its whole button, so it must let touches through for the button to get them.
  label->set_user_interaction_enabled(false);
  return label;
}

} // namespace

// Adding 1 before halving gives an odd last word its own row: 5 words make 3 rows, 4 make 2, none
// makes 0.
int VmpSearchTwoToARow(std::size_t count) { return static_cast<int>((count + 1) / 2); }

VmpSearchTipLabel::VmpSearchTipLabel() : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VmpSearchTipLabel::build() {
  set_frame(pui::Rect{0, 0, 2 * kHalfWidth, kRowHeight});
  set_background_color(pui::Color::clear());
  m_leftButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_leftButton->set_frame(pui::Rect{0, 0, kHalfWidth, kRowHeight});
  m_rightButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_rightButton->set_frame(pui::Rect{kHalfWidth, 0, kHalfWidth, kRowHeight});
  m_leftLabel = halfLabel();
  m_rightLabel = halfLabel();
  // Each label must be a direct subview of its button, because HalfLabel looks for the highlight
  // in its superview.
  m_leftButton->add_subview(m_leftLabel);
  m_rightButton->add_subview(m_rightLabel);
  content_view()->add_subview(m_leftButton);
  content_view()->add_subview(m_rightButton);
}

void VmpSearchTipLabel::setPressAction(std::function<void(pui::Button&)> action) {
  // A reused row drops the action of its earlier table.
  for (auto* b : {m_leftButton.get(), m_rightButton.get()}) {
    // Without the removal, a row used again would run its old action as well as the new one on a
    // single touch.
    b->remove_action(b == m_leftButton.get() ? m_tokens[0] : m_tokens[1]);
    auto& token = b == m_leftButton.get() ? m_tokens[0] : m_tokens[1];
    token = b->add_action(pui::ControlEvent::kTouchUpInside,
                          [action](pui::Control& c) { action(static_cast<pui::Button&>(c)); });
  }
}

// With 5 words, row 2 asks for indexes 4 and 5: the left half shows the last word and the right
// half is hidden.
void VmpSearchTipLabel::setupHalf(const std::vector<std::string>& words, int index, pui::Button& button,
                                  pui::Label& label) {
  if (index >= 0 && static_cast<std::size_t>(index) < words.size()) {
    button.set_hidden(false);
    button.set_tag(tagAddBaseValue(index));
    label.set_text(words[static_cast<std::size_t>(index)]);
  } else {
    // A half past the end shows nothing and reports nothing.
    button.set_hidden(true);
    // The tag and text are reset because a reused row still carries those of its earlier word; -1
    // fails the range check of the press handlers.
    button.set_tag(-1);
    label.set_text({});
  }
}

void VmpSearchTipHotLabel::setContentWithTipsArr(const std::vector<std::string>& words, int row) {
  setupHalf(words, 2 * row, *leftButton(), *leftLabel());
  setupHalf(words, 2 * row + 1, *rightButton(), *rightLabel());
}

void VmpSearchTipHistoryLabel::setContentWithHistoryArr(const std::vector<std::shared_ptr<VMSearchData>>& records,
                                                        int row) {
  std::vector<std::string> keys;
  keys.reserve(records.size());
  // A null record or one without a key becomes an empty string instead of being skipped, so that
  // index i here is still record i of the list.
  for (const auto& r : records) keys.push_back(r && r->key ? *r->key : std::string());
  setupHalf(keys, 2 * row, *leftButton(), *leftLabel());
  setupHalf(keys, 2 * row + 1, *rightButton(), *rightLabel());
}

std::shared_ptr<pui::TableViewCell> VmpCloudTagsDataSource::cell_for_row(pui::TableView& table,
                                                                        const pui::IndexPath& ip) {
  // Both kinds of row share one reuse identifier, so the cast turns a row of the other kind into
  // null and a new one is made.
  auto cell = std::dynamic_pointer_cast<VmpSearchTipHotLabel>(table.dequeue_reusable_cell(VmpSearchTipLabel::kReuseIdentifier));
  if (!cell) cell = vmpMake<VmpSearchTipHotLabel>();
  cell->setContentWithTipsArr(tagsArray, ip.row);
  // The row keeps the action, so it holds the data source weakly; a touch after the source is gone
  // does nothing.
  std::weak_ptr<VmpCloudTagsDataSource> weak = weak_from_this();
  cell->setPressAction([weak](pui::Button& b) {
    if (auto self = weak.lock()) self->searchHotTipsCellPressed(b);
  });
  return cell;
}

void VmpCloudTagsDataSource::searchHotTipsCellPressed(pui::Button& button) {
  const int tag = button.tag();
  // The list may have become shorter since the row was filled, so an index past its present end is
  // ignored.
  if (tag < 0 || static_cast<std::size_t>(tag) >= tagsArray.size()) return;
  if (auto d = m_delegate.lock()) d->cloudTagsClickWithKey(tagsArray[static_cast<std::size_t>(tag)]);
}

std::shared_ptr<pui::TableViewCell> VmpSearchHistoryDataSource::cell_for_row(pui::TableView& table,
                                                                            const pui::IndexPath& ip) {
  auto cell =
      std::dynamic_pointer_cast<VmpSearchTipHistoryLabel>(table.dequeue_reusable_cell(VmpSearchTipLabel::kReuseIdentifier));
  if (!cell) cell = vmpMake<VmpSearchTipHistoryLabel>();
  cell->setContentWithHistoryArr(tapArray, ip.row);
  std::weak_ptr<VmpSearchHistoryDataSource> weak = weak_from_this();
  cell->setPressAction([weak](pui::Button& b) {
    if (auto self = weak.lock()) self->searchHotTipsCellPressed(b);
  });
  return cell;
}

void VmpSearchHistoryDataSource::searchHotTipsCellPressed(pui::Button& button) {
  const int tag = button.tag();
  if (tag < 0 || static_cast<std::size_t>(tag) >= tapArray.size()) return;
  // The delegate gets the whole record, not just the key that the row shows.
  if (auto d = m_delegate.lock()) d->historyClickWithKey(tapArray[static_cast<std::size_t>(tag)]);
}
