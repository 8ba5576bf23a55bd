/*
 * Builds a small table of clarities above a given point and reports the one tapped. Rows and their
 * contents come from definitions(), which asks the current page's model each time, while the
 * chosen clarity is held by the panel and passed to each cell as it is filled. A tap travels from
 * the cell to the panel through a weak delegate; the panel stores the choice, reloads to recolour
 * the rows, then passes it on to its own delegate. Closing the panel is left to that delegate.
 */
#include "app/UI/Player/VmpUIBitratePanelInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/UI/Player/VmpUIEpisodeInPlayerCells.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace pui = platform::ui;

namespace {

const pui::Color kUiBitratePanelInPlayerText =
    pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kChosen = pui::Color::rgba(247 / 255.0, 100 / 255.0, 0);

std::string ui_bitrate_panel_in_player_text(const std::optional<std::string>& s) {
  return s.value_or("");
}

// The media's download clarities, as its page has them now.
std::vector<std::shared_ptr<VmpEntityMediaDefinition>> definitions() {
  auto m = VmpPlayerEpisodeModel::current().lock();
  auto list = m ? m->mediaEpisodes() : nullptr;
  if (!list || !list->definition) return {};
  return *list->definition;
}

} // namespace

// ---- cell

VmpUIBitrateInPlayerCell::VmpUIBitrateInPlayerCell()
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  set_background_color(pui::Color::clear());
}

std::shared_ptr<VmpUIBitrateInPlayerCell> VmpUIBitrateInPlayerCell::make() {
  auto cell = std::make_shared<VmpUIBitrateInPlayerCell>();
  cell->build();
  return cell;
}

void VmpUIBitrateInPlayerCell::build() {
  m_label = std::make_shared<pui::Label>(pui::Rect{0, 0, 63, 50}, "");
  m_label->set_font(pui::Font::system(14));
  m_label->set_text_color(kUiBitratePanelInPlayerText);
  m_label->set_text_alignment(pui::TextAlignment::kCenter);
  m_label->set_background_color(pui::Color::clear());
  m_label->set_user_interaction_enabled(false);
  content_view()->add_subview(m_label);
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  tap->set_number_of_taps_required(1);
  tap->set_number_of_touches_required(1);
  tap->add_action([this](pui::GestureRecognizer& g) {
    // The recogniser lives in this cell, so the cell is there when it fires.
    if (g.state() == pui::GestureState::kEnded) onClicked();
  });
  add_gesture_recognizer(tap);
}

void VmpUIBitrateInPlayerCell::refreshUIWithCurrentBitrate(
    const std::shared_ptr<VmpEntityMediaDefinition>& current, long index) {
  // The bounds test and the access use this one snapshot, so they cannot disagree. The null test
  // covers an empty entry inside the list.
  const auto all = definitions();
  if (index < 0 || static_cast<std::size_t>(index) >= all.size() ||
      !all[static_cast<std::size_t>(index)])
    return;
  m_bitrate = all[static_cast<std::size_t>(index)];
  m_label->set_text(ui_bitrate_panel_in_player_text(m_bitrate->name));
  set_identifier("dlClarity:" + ui_bitrate_panel_in_player_text(m_bitrate->name));
  // Clarities are compared by code, not by pointer, so an equal entry from a reloaded list still
  // counts as chosen. An entry without a code is not marked.
  const bool chosen =
      current && current->code && m_bitrate->code && *current->code == *m_bitrate->code;
  // Both outcomes set a colour, because a reused cell may still carry the orange of the row it
  // showed before.
  m_label->set_text_color(chosen ? kChosen : kUiBitratePanelInPlayerText);
}

void VmpUIBitrateInPlayerCell::onClicked() {
  // Hands over the definition of the last successful refresh, which is null if there has been
  // none. The locked pointer keeps the panel alive even when its owner drops it during the call.
  if (auto d = delegate.lock()) d->onSelected(m_bitrate);
}

// ---- panel

std::shared_ptr<VmpUIBitratePanelInPlayer>
VmpUIBitratePanelInPlayer::showWithFrame(const pui::Rect& frame,
                                         std::shared_ptr<VmpEntityMediaDefinition> bitrate) {
  const auto n = definitions().size();
  if (!bitrate || n == 0) return nullptr;
  // Two clarities make the panel 100 high, so a frame at y 553 puts it from 453 to 553. The height
  // passed in is not used. The panel's height is settled here, while the row count is read again
  // at each reload.
  const double h = kRowHeight * static_cast<double>(n);
  auto panel = std::make_shared<VmpUIBitratePanelInPlayer>(
      pui::Rect{frame.origin.x, frame.origin.y - h, frame.size.width, h}, std::move(bitrate));
  // These steps run outside the constructor because createTableView() calls self(), which needs a
  // shared pointer to own the panel already. The picture is added first so that the table lies
  // over it.
  panel->createFrame();
  panel->createTableView();
  return panel;
}

VmpUIBitratePanelInPlayer::VmpUIBitratePanelInPlayer(
    const pui::Rect& frame, std::shared_ptr<VmpEntityMediaDefinition> bitrate)
    : pui::View(frame), m_selectedBitrate(std::move(bitrate)) {
  set_identifier("dlClarityPanel");
  set_background_color(pui::Color::white(45 / 255.0));
}

void VmpUIBitratePanelInPlayer::createFrame() {
  m_frame = std::make_shared<pui::ImageView>(
      bounds(), VmpEpisodePanelPictures::capped("player_download_bitrate_backgroud.png", {10, 2, 10, 2}));
  m_frame->set_content_mode(pui::ContentMode::kScaleToFill);
  m_frame->set_user_interaction_enabled(false);
  add_subview(m_frame);
}

void VmpUIBitratePanelInPlayer::createTableView() {
  m_tableView = std::make_shared<pui::TableView>(bounds());
  m_tableView->set_background_color(pui::Color::clear());
  m_tableView->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_tableView->set_multiple_touch_enabled(false);
  m_tableView->set_row_height(kRowHeight);
  auto me = self<VmpUIBitratePanelInPlayer>();
  m_tableView->set_data_source(me);
  m_tableView->set_table_delegate(me);
  add_subview(m_tableView);
}

int VmpUIBitratePanelInPlayer::number_of_rows(pui::TableView&, int) {
  return static_cast<int>(definitions().size());
}

std::shared_ptr<pui::TableViewCell>
VmpUIBitratePanelInPlayer::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpUIBitrateInPlayerCell>(
      table.dequeue_reusable_cell(VmpUIBitrateInPlayerCell::kReuseIdentifier));
  if (!cell) cell = VmpUIBitrateInPlayerCell::make();
  // Set on new and reused cells alike, and weakly, so a cell does not keep its panel alive.
  cell->delegate = std::weak_ptr<VmpUIBitrateSelectedDelegate>(self<VmpUIBitratePanelInPlayer>());
  cell->refreshUIWithCurrentBitrate(m_selectedBitrate, ip.row);
  return cell;
}

void VmpUIBitratePanelInPlayer::onSelected(
    const std::shared_ptr<VmpEntityMediaDefinition>& definition) {
  // The choice is stored before the reload because cell_for_row() colours rows from it. The
  // delegate comes last, since it may take the panel down.
  m_selectedBitrate = definition;
  m_tableView->reload_data();
  if (auto d = delegate.lock()) d->onSelected(definition);
}
