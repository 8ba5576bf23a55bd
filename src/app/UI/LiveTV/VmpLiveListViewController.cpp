/*
 * Requests a list of channels, keeps those that can be opened and shows them in a table with one
 * row marked as playing. requestData sends the query, and its answer comes back through
 * reloadData_RequestFinish, which replaces the list and scrolls to the playing channel. The mark
 * is not stored in the rows: cell_for_row compares each channel's id with playingLiveID, so a
 * change of that string shows only after the table reloads.
 */
#include "app/UI/LiveTV/VmpLiveListViewController.h"

#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <algorithm>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

const pui::Color kLiveListViewControllerOrange = pui::Color::rgba(248 / 255.0, 100 / 255.0, 0);

std::string live_list_view_controller_text(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

} // namespace

// Keeps the order of the input and drops null entries, which lets the table code dereference the
// items without testing them. An absent list gives an empty result, and a channel without a
// template matches neither name and is left out.
VmpLiveList VmpLiveCheckArray(const VMEntityList<VmpLiveEntity>& list) {
  VmpLiveList out;
  if (!list) return out;
  for (const auto& live : *list) {
    if (live && (live->mtemplate == std::optional<std::string>("lplay") ||
                 live->mtemplate == std::optional<std::string>("web")))
      out.push_back(live);
  }
  return out;
}

// The cell carries the same reuse identifier that cell_for_row asks the table for; with another
// one, scrolled-off cells would not be found again.
VmpLiveListCell::VmpLiveListCell()
    : TableViewCell(pui::TableViewCellStyle::kDefault,
                    VmpLiveListViewController::kReuseIdentifier) {}

// Makes the subviews that refreshCellWithData dereferences, so it must run before the first
// refresh.
void VmpLiveListCell::build() {
  set_frame(pui::Rect{0, 0, 313, kHeight});
  // The channel's picture in its one-pixel frame.
  auto bordered = std::make_shared<VmpIVOImageViewWithBorder>(pui::Rect{20, 14, 106, 60},
                                                              VmpImageNamed("live_default.png"));
  bordered->drawBorder();
  imageV = bordered;
  content_view()->add_subview(imageV);
  // The band covers the foot of the picture, 43 + 17 = 60, and its half-transparent black keeps
  // the white channel name readable on a bright still.
  auto band = std::make_shared<pui::View>(pui::Rect{0, 43, 106, 17});
  band->set_background_color(pui::Color::rgba(0, 0, 0, 0.5));
  imageV->add_subview(band);
  tvNameLabel = std::make_shared<pui::Label>(pui::Rect{4, 0, 102, 17});
  tvNameLabel->set_font(pui::Font::system(12));
  tvNameLabel->set_text_color(pui::Color::white());
  band->add_subview(tvNameLabel);
  tvPlayingLabel = std::make_shared<pui::Label>(pui::Rect{134, 10, 170, 40});
  tvPlayingLabel->set_font(pui::Font::system(15));
  tvPlayingLabel->set_number_of_lines(2);
  tvNextLabel = std::make_shared<pui::Label>(pui::Rect{134, 53, 170, 20});
  tvNextLabel->set_font(pui::Font::system(13));
  content_view()->add_subview(tvPlayingLabel);
  content_view()->add_subview(tvNextLabel);
  // The chosen channel's arrow, centred in the 20-point left margin.
  selectedImageView = std::make_shared<pui::ImageView>(VmpImageNamed("arrow_live_selected.png"));
  const auto arrow = selectedImageView->frame().size;
  selectedImageView->set_frame(
      {(20 - arrow.width) / 2, (kHeight - arrow.height) / 2, arrow.width, arrow.height});
  content_view()->add_subview(selectedImageView);
  // Half a point thick on a retina screen, one point otherwise.
  const double thick = IdentifierAddition::getIsRetina() ? 0.5 : 1;
  // Placed by its own thickness so that it ends flush with the row: from 86.5 to 87 on retina,
  // from 86 to 87 otherwise.
  auto line = std::make_shared<pui::View>(pui::Rect{20, kHeight - thick, 284, thick});
  line->set_identifier("separator");
  line->set_background_color(pui::Color::white(0.8));
  content_view()->add_subview(line);
}

// Cells are reused, so both the selected and the unselected look are set in full; a colour set
// only for the selected row would linger when the cell moves to another channel. Absent texts
// become empty for the same reason.
void VmpLiveListCell::refreshCellWithData(const VmpLiveEntity& live, bool selected) {
  imageV->setImageURL(live_list_view_controller_text(live.still));
  tvNameLabel->set_text(live_list_view_controller_text(live.name));
  tvPlayingLabel->set_text(live_list_view_controller_text(live.playing));
  tvNextLabel->set_text(live_list_view_controller_text(live.next));
  selectedImageView->set_hidden(!selected);
  tvPlayingLabel->set_text_color(selected ? kLiveListViewControllerOrange
                                          : pui::Color::white(85 / 255.0));
  tvNextLabel->set_text_color(selected ? kLiveListViewControllerOrange : pui::Color::white(0.6));
}

VmpLiveListViewController::VmpLiveListViewController(const pui::Rect& frame,
                                                     std::optional<std::string> channelId)
    : m_viewFrame(frame), m_channelId(std::move(channelId)) {}

void VmpLiveListViewController::load_view() {
  auto view = std::make_shared<pui::View>(m_viewFrame);
  view->set_identifier("liveList");
  view->set_background_color(pui::Color::white());
  set_view(view);
}

void VmpLiveListViewController::view_did_load() {
  VMBaseViewController::view_did_load();
  const bool below7 = VMUtility_SystemInfo::compareNumerically(
                          platform::foundation::Device::current().system_version(), "7.0") < 0;
  // Before system 7 the table is 20 points shorter than the frame it was given: 700 becomes 680.
  m_table = std::make_shared<pui::TableView>(pui::Rect{
      0, 0, m_viewFrame.size.width, m_viewFrame.size.height - (below7 ? 20.0 : 0.0)});
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_background_color(pui::Color::white());
  m_table->set_row_height(VmpLiveListCell::kHeight);
  auto self = std::static_pointer_cast<VmpLiveListViewController>(shared_from_this());
  m_table->set_data_source(self);
  m_table->set_table_delegate(self);
  view()->add_subview(m_table);
}

void VmpLiveListViewController::requestData() {
  view(); // the table exists before its first answer
  // A cover left by an earlier failure comes down before the new request, so a retry does not wait
  // behind it.
  if (coverViewIsShow(*m_table)) hideDefaultImage(*m_table);
  pf::Dictionary query{{"use_focus", "0"}};
  // Without a channel id the key is left out of the query, not sent empty.
  if (m_channelId) query["channel"] = *m_channelId;
  // The answer may come after the page has closed. The weak pointer lets the controller go in the
  // meantime, and the late answer is then dropped.
  std::weak_ptr<VmpLiveListViewController> weak =
      std::static_pointer_cast<VmpLiveListViewController>(shared_from_this());
  VmpScreenServices::shared().request(kRequestKey, std::move(query), std::nullopt,
                                      [weak](const VMDisToUIDelegateEntity& result) {
                                        if (auto self = weak.lock())
                                          self->reloadData_RequestFinish(result);
                                      });
}

void VmpLiveListViewController::reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) {
  if (result.returnType != 0) {
    // A failed refresh leaves the rows already listed in place. The cover is put up only when
    // there is nothing to show, and not a second time if it is already there.
    if (m_lives && !m_lives->empty()) return;
    if (!coverViewIsShow(*m_table)) showDefaultViewWithView(*m_table, 0, -125);
    return;
  }
  auto entity = std::dynamic_pointer_cast<VmpLiveListEntity>(result.returnObj);
  // An answer of another type, or one without a list, clears the old channels. A list whose
  // channels are all filtered out is kept as an empty one; number_of_rows gives 0 for both.
  if (entity && entity->lives) {
    m_lives = VmpLiveCheckArray(entity->lives);
  } else {
    m_lives.reset();
  }
  // Stays 0 when the playing channel is not in the list, which scrolls to the top. If an id occurs
  // twice, the first row wins.
  std::size_t index = 0;
  if (m_lives) {
    for (std::size_t i = 0; i < m_lives->size(); ++i) {
      if (live_list_view_controller_text((*m_lives)[i]->mid) == playingLiveID) {
        index = i;
        break;
      }
    }
  }
  m_table->reload_data();
  // The layout is brought up to date first because the limit below is worked out from the content
  // height of the new rows.
  m_table->layout_if_needed();
  // The furthest the table can scroll without blank space below the last row. Ten rows make 870;
  // in a table 600 high the limit is 270, so row 2 goes to 174 but row 5 stops at 270 instead of
  // 435. When the rows all fit, the limit is 0.
  const double limit =
      std::max(0.0, m_table->content_size().height - m_table->bounds().size.height);
  m_table->set_content_offset(
      pui::Point{m_table->content_offset().x, std::min(index * VmpLiveListCell::kHeight, limit)});
}

int VmpLiveListViewController::number_of_rows(pui::TableView&, int) {
  return m_lives ? static_cast<int>(m_lives->size()) : 0;
}

std::shared_ptr<pui::TableViewCell>
VmpLiveListViewController::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell =
      std::dynamic_pointer_cast<VmpLiveListCell>(table.dequeue_reusable_cell(kReuseIdentifier));
  if (!cell) {
    cell = vmpMake<VmpLiveListCell>();
    cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  }
  if (m_lives && ip.row >= 0 && static_cast<std::size_t>(ip.row) < m_lives->size()) {
    const auto& live = (*m_lives)[static_cast<std::size_t>(ip.row)];
    cell->refreshCellWithData(*live, live_list_view_controller_text(live->mid) == playingLiveID);
  }
  return cell;
}

void VmpLiveListViewController::did_select_row(pui::TableView& table, const pui::IndexPath& ip) {
  if (!m_lives || ip.row < 0 || static_cast<std::size_t>(ip.row) >= m_lives->size()) return;
  // Holds its own reference to the channel, so it stays valid even if the delegate's work replaces
  // m_lives.
  const auto live = (*m_lives)[static_cast<std::size_t>(ip.row)];
  // Set before the delegate is told, so that code called from there already sees the new id. The
  // reload at the end moves the mark from the old row to the new one.
  playingLiveID = live_list_view_controller_text(live->mid);
  if (auto d = delegate.lock()) d->onRelateLiveClicked(live);
  table.reload_data();
}
