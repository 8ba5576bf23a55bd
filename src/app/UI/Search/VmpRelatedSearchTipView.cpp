/*
 * Shows search suggestions for the text being typed and starts a search when one is tapped. A text
 * change clears the old rows and sends a request stamped with a new generation number; the answer
 * comes back through onSearchTipData, which refills m_tipArray, reloads the table and shows or
 * hides the list. The table is its own data source and delegate, so its rows come straight from
 * m_tipArray, and each change to that array is followed by reload_data(). The list and the shade
 * behind it are shown and hidden together.
 */
#include "app/UI/Search/VmpRelatedSearchTipView.h"

#include "app/CommonService/VMSearchTapsEntity.h"
#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

VmpSearchBoxTipCell::VmpSearchBoxTipCell()
    : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VmpSearchBoxTipCell::build() {
  set_frame(pui::Rect{0, 0, 357, VmpRelatedSearchTipView::kRowHeight});
  set_background_color(pui::Color::clear());
  m_keyLabel =
      std::make_shared<pui::Label>(pui::Rect{34, 0, 357 - 34, VmpRelatedSearchTipView::kRowHeight});
  m_keyLabel->set_font(pui::Font::system(16));
  m_keyLabel->set_text_color(pui::Color::black());
  content_view()->add_subview(m_keyLabel);
  // The divider picture, stretched along the row's foot.
  std::shared_ptr<const pui::Image> divider;
  if (auto line = VmpImageNamed("home_imageline.png"))
    divider = std::make_shared<const pui::Image>(line->stretchable(1, 0));
  // A one point line at y 44, the last point of the 45 high row. When the picture is not found the
  // view is still added, with a null image.
  auto rule = std::make_shared<pui::ImageView>(
      pui::Rect{29, VmpRelatedSearchTipView::kRowHeight - 1, 309, 1}, divider);
  rule->set_identifier("home_imageline");
  content_view()->add_subview(rule);
}

void VmpSearchBoxTipCell::set_highlighted(bool highlighted, bool animated) {
  TableViewCell::set_highlighted(highlighted, animated);
  // The label is made in build(), so a highlight change before that has nothing to colour.
  if (m_keyLabel)
    m_keyLabel->set_text_color(highlighted ? pui::Color::white() : pui::Color::black());
}

std::shared_ptr<VmpRelatedSearchTipView>
VmpRelatedSearchTipView::create(const pui::Rect& frame,
                                const std::shared_ptr<VmpJumpToSearchResultDelegate>& d) {
  auto view = std::shared_ptr<VmpRelatedSearchTipView>(new VmpRelatedSearchTipView(frame));
  // Kept as a weak pointer: the caller has to keep the delegate alive, and a tap after it is gone
  // starts no search.
  view->m_delegate = d;
  view->set_identifier("searchTips");
  view->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  view->set_background_color(pui::Color::white(245 / 255.0));
  view->set_alpha(0);
  // Rows past the box (a seventh row is half in it) scroll inside it; none
  // is drawn over the shade below.
  view->set_clips_to_bounds(true);
  view->set_row_height(kRowHeight);
  view->set_data_source(view);
  view->set_table_delegate(view);
  return view;
}

void VmpRelatedSearchTipView::showList(bool shown) {
  set_alpha(shown ? 1 : 0);
  if (auto shade = m_shade.lock()) shade->set_hidden(!shown);
}

// The empty text is handled before the comparison, so the list is hidden even when the stored word
// is already empty. An unchanged text stops at the comparison and sends no second request.
void VmpRelatedSearchTipView::searchFieldTextChanged(const std::string& text) {
  if (text.empty()) showList(false);
  if (text == m_keyWord) return;
  m_keyWord = text;
  // The rows go at once, so a suggestion for the previous text cannot be tapped while the new
  // answer is on its way.
  m_tipArray.clear();
  reload_data();
  if (auto parent = superview()) {
    // The shade is raised first and the list second, which leaves the list on top of the shade.
    if (auto shade = m_shade.lock()) parent->bring_subview_to_front(*shade);
    parent->bring_subview_to_front(*this);
  }
  requestSearchTips(text);
}

void VmpRelatedSearchTipView::requestSearchTips(const std::string& text) {
  // Typing "a" and then "ab" sends requests 1 and 2; once m_generation is 2, the answer stamped 1
  // is dropped, whichever arrives first. The weak pointer lets an answer come in after the view is
  // gone.
  const std::uint64_t generation = ++m_generation;
  std::weak_ptr<VmpRelatedSearchTipView> weak =
      std::static_pointer_cast<VmpRelatedSearchTipView>(shared_from_this());
  VmpScreenServices::shared().request(kRequestKey, pf::Dictionary{{"q", text}}, std::nullopt,
                                      [weak, generation](const VMDisToUIDelegateEntity& result) {
                                        if (auto self = weak.lock())
                                          self->onSearchTipData(result, generation);
                                      });
}

void VmpRelatedSearchTipView::onSearchTipData(const VMDisToUIDelegateEntity& result,
                                              std::uint64_t generation) {
  // An answer for a text typed over since would replace newer suggestions.
  if (generation != m_generation) return;
  // A failed request hides the list but leaves m_tipArray as it is.
  if (result.returnType != 0) {
    showList(false);
    return;
  }
  m_tipArray.clear();
  // A result of another type, or one without keys, leaves the array empty and so hides the list.
  // Entries that are not strings are skipped.
  if (auto entity = std::dynamic_pointer_cast<VMSearchTapsEntity>(result.returnObj);
      entity && entity->keys) {
    for (const auto& v : *entity->keys) {
      if (const auto* s = v.if_string()) m_tipArray.push_back(*s);
    }
  }
  reload_data();
  showList(!m_tipArray.empty());
}

std::shared_ptr<pui::TableViewCell>
VmpRelatedSearchTipView::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpSearchBoxTipCell>(
      table.dequeue_reusable_cell(VmpSearchBoxTipCell::kReuseIdentifier));
  if (!cell) cell = vmpMake<VmpSearchBoxTipCell>();
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < m_tipArray.size())
    cell->keyLabel()->set_text(m_tipArray[ip.row]);
  return cell;
}

void VmpRelatedSearchTipView::did_select_row(pui::TableView&, const pui::IndexPath& ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= m_tipArray.size()) return;
  // A copy, because the delegate may change the search text while it handles the call, and that
  // would clear m_tipArray.
  const std::string word = m_tipArray[ip.row];
  // Storing the word makes a following searchFieldTextChanged() with the same text return early,
  // without asking for suggestions again.
  m_keyWord = word;
  if (auto d = m_delegate.lock()) d->jumpTosSearchResult("tip", word);
}
