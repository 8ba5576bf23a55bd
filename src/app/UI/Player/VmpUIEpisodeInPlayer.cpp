/*
 * Builds the side panel that lists what a media can play, and registers the makers of the player's
 * side panels. The panel holds a table and one object that serves as both its data source and its
 * delegate. That object reads the page's model through a shared weak pointer, so show() has to
 * reload the table before it scrolls to the playing entry. VmpInstallPlayerSidePanels() has to run
 * before the side factory can produce these panels.
 */
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"

#include "app/UI/Player/VmpUIDownloadInPlayer.h"
#include "app/UI/Player/VmpUILocalEpisodeInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpUIEpisodeInPlayerCells.h"
#include "app/UI/Widgets/VmpAutoLayout.h"
#include "platform/ui/TableView.h"

namespace pui = platform::ui;

// Returned by reference so that the page can assign itself. The pointer is weak: a panel does not
// keep a closed page alive, and users must lock it and handle null.
std::weak_ptr<VmpPlayerEpisodeModel>& VmpPlayerEpisodeModel::current() {
  static std::weak_ptr<VmpPlayerEpisodeModel> s_model;
  return s_model;
}

std::shared_ptr<VmpUIEpisodeInPlayer> VmpUIEpisodeInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIEpisodeInPlayer>(frame);
  v->set_identifier("episodePanel");
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *v);
  v->m_dataSource = std::make_shared<VmpUIEpisodeDataSourceInPlayer>(false);
  v->m_tableView = std::make_shared<pui::TableView>(pui::Rect{});
  v->m_tableView->set_identifier("episodeTable");
  v->m_tableView->set_background_color(pui::Color::clear());
  v->m_tableView->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  v->m_tableView->set_multiple_touch_enabled(false);
  v->m_tableView->set_indicator_style(pui::ScrollIndicatorStyle::kWhite);
  v->m_tableView->set_shows_horizontal_scroll_indicator(false);
  v->m_tableView->set_data_source(v->m_dataSource);
  v->m_tableView->set_table_delegate(v->m_dataSource);
  v->add_subview(v->m_tableView);
  // 22 points from the panel's left and top, flush with its right and foot.
  VmpLayoutRect place;
  place.origin = {22, 22};
  place.end = {0, 0};
  VmpAutoLayout::autoSetupWithRect(*v->m_tableView, place);
  // A one-point line down the left edge; its height is taken from the frame given to make().
  auto line = std::make_shared<pui::View>(pui::Rect{0, 0, 1, frame.size.height});
  line->set_background_color(pui::Color::rgba(58 / 255.0, 60 / 255.0, 63 / 255.0));
  v->add_subview(line);
  return v;
}

// Each link may be missing: the model, its list, or the episodes in it. In all these cases, as
// with an empty list, the answer is false.
bool VmpUIEpisodeInPlayer::hasEpisodes() {
  auto model = VmpPlayerEpisodeModel::current().lock();
  auto list = model ? model->mediaEpisodes() : nullptr;
  return list && list->episodes && !list->episodes->empty();
}

long VmpUIEpisodeInPlayer::episodeCellCount(long entries, const std::string& mediaTemplate) {
  return VmpUIEpisodeDataSourceInPlayer::episodeCellCount(entries, mediaTemplate);
}

void VmpUIEpisodeInPlayer::show() {
  if (!hasEpisodes()) return;
  m_tableView->reload_data();
  const auto playing = m_dataSource->currentPlayIndexPath();
  // The path comes from the model's index without a check against the table. A clip's path lies in
  // section 2, for example, while the table has one section when there are no clips. The section
  // is tested first so that rows are asked only of a section that exists.
  if (playing && playing->section < m_tableView->number_of_sections() &&
      playing->row < m_tableView->number_of_rows(playing->section))
    m_tableView->scroll_to_row(*playing, pui::TableViewScrollPosition::kTop, false);
}

std::function<std::shared_ptr<VmpPlayerSidePanel>(const pui::Rect&)>& VmpPlayerRelatedPanelMaker() {
  static std::function<std::shared_ptr<VmpPlayerSidePanel>(const pui::Rect&)> s_maker;
  return s_maker;
}

void VmpInstallPlayerSidePanels() {
  VmpPlayerBigPanelView::sideFactory() =
      [](long enterType, VmpPlayerBigPanelView::Side side,
         const pui::Rect& frame) -> std::shared_ptr<VmpPlayerSidePanel> {
    // Enter type 2 gets the local episode panel, any other type the one of this class.
    if (side == VmpPlayerBigPanelView::Side::kEpisodes && enterType != 2)
      return VmpUIEpisodeInPlayer::make(frame);
    if (side == VmpPlayerBigPanelView::Side::kEpisodes)
      return VmpUILocalEpisodeInPlayer::make(frame);
    if (side == VmpPlayerBigPanelView::Side::kDownload) return VmpUIDownloadInPlayer::make(frame);
    // The maker is looked up when a panel is requested, so it may be set after this installation;
    // while it is empty the result is null.
    if (side == VmpPlayerBigPanelView::Side::kRelated && VmpPlayerRelatedPanelMaker())
      return VmpPlayerRelatedPanelMaker()(frame);
    return nullptr;
  };
}
