/*
 * Builds the hot-word and history panels from the same parts: a heading, a rule, a table fed by a
 * data source, and a text for the empty case. Creation sets the delegate, builds the views and
 * then loads, because loading writes to the table and data source made by the build. Hot words
 * arrive through a request callback, history straight from the user defaults. Each load refills
 * the data source's array, reloads the table and switches the empty text. A touched word comes
 * back from the data source to its panel, which passes it to the screen.
 */
#include "app/UI/Search/VmpSearchHotTipsView.h"

#include "app/CommonService/VmpSearchSuggestedWord.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Search/VmpSearchHistory.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

constexpr double kNavH = 64;
const pui::Color kGrey = pui::Color::rgba(89 / 255.0, 89 / 255.0, 89 / 255.0);

// Rows 40 high for both panels' tables.
class RowHeights : public pui::TableViewDelegate {
public:
  double height_for_row(pui::TableView&, const pui::IndexPath&) override { return VmpSearchTipLabel::kRowHeight; }
};

std::shared_ptr<pui::Label> title(double x, const char* text) {
  auto label = std::make_shared<pui::Label>(pui::Rect{x, kNavH + 25, 405, 36}, text);
  label->set_font(pui::Font::system(20));
  label->set_text_color(kGrey);
  return label;
}

std::shared_ptr<pui::View> rule(double x) {
  auto line = std::make_shared<pui::View>(pui::Rect{x, kNavH + 60, 402, 1});
  line->set_background_color(pui::Color::white(0.85));
  if (auto picture = VmpImageNamed("search_line")) {
    auto image = std::make_shared<pui::ImageView>(picture);
    image->set_frame(pui::Rect{0, 0, 402, 1});
    line->add_subview(image);
  }
  return line;
}

std::shared_ptr<pui::TableView> makeTable(double x) {
  auto t = std::make_shared<pui::TableView>(pui::Rect{x, kNavH + 70, 405, 612});
  t->set_scroll_enabled(false);
  t->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  t->set_background_color(pui::Color::clear());
  t->set_row_height(VmpSearchTipLabel::kRowHeight);
  return t;
}

// A disabled button that serves as plain text. It starts hidden, so the text appears only after a
// load has found nothing.
std::shared_ptr<pui::Button> emptyState(const pui::Rect& frame, const char* text) {
  auto b = std::make_shared<pui::Button>(frame, text, pui::ButtonType::kCustom);
  b->set_enabled(false);
  b->set_title_color(pui::Color::gray());
  b->set_hidden(true);
  return b;
}

} // namespace

std::shared_ptr<VmpSearchHotTipsView> VmpSearchHotTipsView::create(
    const pui::Rect& frame, const std::shared_ptr<VmpJumpToSearchResultDelegate>& d) {
  auto view = std::shared_ptr<VmpSearchHotTipsView>(new VmpSearchHotTipsView(frame));
  view->m_delegate = d;
  // build() and requestTagcloud() both call shared_from_this(), which works only once a shared_ptr
  // owns the view; neither can move into the constructor.
  view->build();
  view->requestTagcloud();
  return view;
}

void VmpSearchHotTipsView::build() {
  set_identifier("hotWords");
  add_subview(title(69, kTitle));
  add_subview(rule(69));
  m_table = makeTable(69);
  m_dataSource = std::make_shared<VmpCloudTagsDataSource>();
  m_dataSource->setDelegate(std::static_pointer_cast<VmpSearchHotTipsView>(shared_from_this()));
  m_tableDelegate = std::make_shared<RowHeights>();
  m_table->set_data_source(m_dataSource);
  m_table->set_table_delegate(m_tableDelegate);
  add_subview(m_table);
  // The frame is in the table's coordinates, as the text is a child of the table: with the table
  // at y 134 (64 + 70), it appears at y 204 of the panel.
  m_empty = emptyState(pui::Rect{0, 70, 408, 40}, kEmpty);
  m_table->add_subview(m_empty);
}

void VmpSearchHotTipsView::requestTagcloud() {
  // The callback holds the panel weakly, so a pending request does not keep it alive and an answer
  // that comes after its end is dropped.
  std::weak_ptr<VmpSearchHotTipsView> weak = std::static_pointer_cast<VmpSearchHotTipsView>(shared_from_this());
  VmpScreenServices::shared().request(kRequestKey, std::nullopt, std::nullopt,
                                      [weak](const VMDisToUIDelegateEntity& result) {
                                        if (auto self = weak.lock()) self->onSearchTagCloudData(result);
                                      });
}

void VmpSearchHotTipsView::onSearchTagCloudData(const VMDisToUIDelegateEntity& result) {
  auto& services = VmpScreenServices::shared();
  // A failure returns before the array is touched: words already shown stay, and the empty text
  // keeps its state, so a failed request is not presented as "no hot words".
  if (result.returnType != 0) {
    if (services.isNetAvailable()) {
      services.showPrompt(3, {}, nullptr);
    } else {
      // Raised above the keyboard's half of the screen.
      services.showPromptWithOffset(2, platform::ui::Point{0, -100});
    }
    return;
  }
  m_dataSource->tagsArray.clear();
  // A successful answer whose object is of another class or has no keys counts as an empty list,
  // since the array was cleared just before. Entries that are not strings are skipped.
  if (auto entity = std::dynamic_pointer_cast<VmpSearchSuggestedWord>(result.returnObj); entity && entity->keys) {
    for (const auto& v : *entity->keys) {
      if (const auto* s = v.if_string()) m_dataSource->tagsArray.push_back(*s);
    }
  }
  m_table->reload_data();
  m_empty->set_hidden(!m_dataSource->tagsArray.empty());
}

void VmpSearchHotTipsView::cloudTagsClickWithKey(const std::string& word) {
  if (auto d = m_delegate.lock()) d->jumpTosSearchResult("hot", word);
}

std::shared_ptr<VmpSearchHistoryView> VmpSearchHistoryView::create(
    const pui::Rect& frame, const std::shared_ptr<VmpJumpToSearchResultDelegate>& d) {
  auto view = std::shared_ptr<VmpSearchHistoryView>(new VmpSearchHistoryView(frame));
  view->m_delegate = d;
  view->build();
  view->reloadHistoryTags();
  return view;
}

void VmpSearchHistoryView::build() {
  set_identifier("searchHistory");
  auto heading = title(70, kTitle);
  // The clear button is a child of this label, so touches have to pass through the label to reach
  // it.
  heading->set_user_interaction_enabled(true);
  add_subview(heading);
  // Placed relative to the heading, which starts at (70, 89): the button sits at (414, 96) in the
  // panel, and its right edge, 344 + 57 = 401, stays within the heading's width of 405.
  m_clean = std::make_shared<pui::Button>(pui::Rect{344, 7, 57, 24}, kClean, pui::ButtonType::kCustom);
  m_clean->set_font(pui::Font::system(17));
  m_clean->set_title_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0));
  // The view owns the button and the button owns this action, so a strong pointer here would form
  // a cycle and the panel would never be freed.
  std::weak_ptr<VmpSearchHistoryView> weak = std::static_pointer_cast<VmpSearchHistoryView>(shared_from_this());
  m_clean->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->cleanSearchHistory();
  });
  heading->add_subview(m_clean);
  add_subview(rule(70));
  m_empty = emptyState(pui::Rect{67.5, 250, 408, 40}, kEmpty);
  add_subview(m_empty);
  // The table is added after the empty text and covers its area, so the text can be seen only
  // because makeTable gives the table a clear background.
  m_table = makeTable(70);
  m_dataSource = std::make_shared<VmpSearchHistoryDataSource>();
  m_dataSource->setDelegate(std::static_pointer_cast<VmpSearchHistoryView>(shared_from_this()));
  m_tableDelegate = std::make_shared<RowHeights>();
  m_table->set_data_source(m_dataSource);
  m_table->set_table_delegate(m_tableDelegate);
  add_subview(m_table);
}

void VmpSearchHistoryView::reloadHistoryTags() {
  m_dataSource->tapArray = VmpSearchHistory::read(pf::UserDefaults::standard());
  updateHistoryData();
}

void VmpSearchHistoryView::cleanSearchHistory() {
  VmpSearchHistory::clear(pf::UserDefaults::standard());
  // The shown array is a separate copy of the stored history, so both have to be emptied.
  m_dataSource->tapArray.clear();
  updateHistoryData();
}

// Has to follow every change of tapArray. One flag drives both controls, so either the clear
// button or the empty text is visible, never both.
void VmpSearchHistoryView::updateHistoryData() {
  m_table->reload_data();
  const bool empty = m_dataSource->tapArray.empty();
  m_clean->set_hidden(empty);
  m_empty->set_hidden(!empty);
}

void VmpSearchHistoryView::historyClickWithKey(const std::shared_ptr<VMSearchData>& record) {
  // A null record is ignored, while a record without a key is still passed on, with an empty
  // keyword.
  if (!record) return;
  if (auto d = m_delegate.lock()) d->jumpTosSearchResult("history", record->key.value_or(std::string()));
}
