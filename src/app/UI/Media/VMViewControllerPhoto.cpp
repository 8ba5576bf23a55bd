/*
 * Builds a table from one of two layouts: show type 0 has three sections (rows of stills, a toggle
 * row, the synopsis), and other types have the synopsis row alone. The controller writes the
 * stills, label and synopsis into the data source, which reads them back when the table asks for
 * cells, so a change shows after reload_data. A profile reply passes through showDetailResult,
 * which takes the profile itself from the shared model. Row heights come from the controller as
 * table delegate, so they must stay in step with the sections the data source serves.
 */
#include "app/UI/Media/VMViewControllerPhoto.h"

#include "app/CommonService/VMEntityMediaStills.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/UI/Media/VMCellLoading.h"
#include "app/UI/Media/VMMediaDetailView.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VmpEpisodeCells.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

#include <cmath>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

constexpr const char* kPlotIdentifier = "cellIdentifierPlot";
constexpr const char* kMoreIdentifier = "cellIdentifierButton";
constexpr int kStillsPerRow = 4;
// did_select_row tells the short list from the full one by testing for fewer than 5 stills, so
// this value and that test have to change together.
constexpr std::size_t kFirstStills = 4;

// Measures the wrapped text and rounds up to a whole point, so a fractional height doesn't cut the
// last line. Absent or empty text gives 0.
double textHeight(const std::optional<std::string>& text, double size, double width) {
  if (!text || text->empty()) return 0;
  return std::ceil(pui::TextLayout::make(*text, pui::Font("HelveticaNeue", size), width, 0,
                                         pui::LineBreakMode::kCharWrap)
                       .size()
                       .height);
}

} // namespace

// ---------------------------------------------------------------- stills grid

VMViewPhoto::VMViewPhoto() : Button(pui::ButtonType::kCustom) {
  set_frame({0, 0, 75, 75});
  picture =
      std::make_shared<VmpIVOImageView>(pui::Rect{0, 0, 68, 68}, VmpImageNamed("photo_default"));
  // Touches must reach the button underneath, which carries the tap action.
  picture->set_user_interaction_enabled(false);
  add_subview(picture);
}

void VMViewPhoto::setData(const std::shared_ptr<VMEntityMediaStill>& still) {
  picture->set_hidden(!still);
  if (still) picture->setImageURL(still->middlePicUrl.value_or(""));
}

VMCellPhoto::VMCellPhoto() : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {
  set_background_color(pui::Color::clear());
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  for (int k = 0; k < kStillsPerRow; ++k) {
    auto b = std::make_shared<VMViewPhoto>();
    // Tiles start 75 apart after a margin of 20. The fourth starts at 20 + 225 = 245, and its
    // 68-point picture ends at 313, the width of the show type 0 table.
    b->set_frame({20 + 75.0 * k, 0, 75, 75});
    // The button holds this action, so capturing it strongly would make a cycle that keeps it
    // alive. Index and delegate are read at tap time, which lets loadIndex reassign them when the
    // cell is reused.
    std::weak_ptr<VMViewPhoto> weak = b;
    b->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
      auto self = weak.lock();
      if (!self) return;
      if (auto d = self->delegate.lock()) d->TapItem(self->index);
    });
    content_view()->add_subview(b);
    buttons.push_back(b);
  }
}

// Maps a table row to four consecutive stills: row 2 covers 8 to 11. With 10 stills, slots 10 and
// 11 get null, which hides pictures left over from an earlier use of the cell.
void VMCellPhoto::loadIndex(int row, const std::vector<std::shared_ptr<VMEntityMediaStill>>& stills,
                            const std::weak_ptr<TapPhotoDelegate>& delegate) {
  for (int k = 0; k < kStillsPerRow; ++k) {
    const int at = kStillsPerRow * row + k;
    buttons[k]->index = at;
    buttons[k]->delegate = delegate;
    buttons[k]->setData(at < static_cast<int>(stills.size()) ? stills[at] : nullptr);
  }
}

// ---------------------------------------------------------------- VMDataSourcePhoto

int VMDataSourcePhoto::number_of_rows(pui::TableView&, int section) {
  if (showType != 0) return 1;
  // Rounds up so a partly filled last row counts: 5 stills give (5 + 3) / 4 = 2 rows, and none
  // give 0.
  if (section == 0)
    return static_cast<int>((dataSource.size() + kStillsPerRow - 1) / kStillsPerRow);
  return 1;
}

std::shared_ptr<pui::TableViewCell> VMDataSourcePhoto::cell_for_row(pui::TableView& table,
                                                                    const pui::IndexPath& ip) {
  if (showType == 0 && ip.section == 0) {
    auto cell = std::dynamic_pointer_cast<VMCellPhoto>(
        table.dequeue_reusable_cell(VMCellPhoto::kReuseIdentifier));
    // The cast yields null both when nothing could be reused and when the cell is of another
    // class; either way a new one is made.
    if (!cell) cell = std::make_shared<VMCellPhoto>();
    cell->loadIndex(ip.row, dataSource, delegate);
    return cell;
  }
  if (showType == 0 && ip.section == 1) {
    auto cell =
        std::dynamic_pointer_cast<VMCellLoading>(table.dequeue_reusable_cell(kMoreIdentifier));
    if (!cell) cell = VMCellLoading::create(kMoreIdentifier);
    cell->set_background_color(pui::Color::clear());
    cell->setlabeltext(loadingdata);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VMCellDetail>(table.dequeue_reusable_cell(kPlotIdentifier));
  if (!cell) cell = VMCellDetail::create(kPlotIdentifier, showType == 0 ? 0 : 1);
  cell->text_label()->set_text(plot.value_or(""));
  return cell;
}

// ---------------------------------------------------------------- VMViewControllerPhoto

VMViewControllerPhoto::VMViewControllerPhoto(std::string mid, int showType)
    : m_mediaid(std::move(mid)), m_showType(showType),
      m_dataSource(std::make_shared<VMDataSourcePhoto>(showType)) {}

VMViewControllerPhoto::~VMViewControllerPhoto() { VmpAppStores::center().remove_observer(this); }

void VMViewControllerPhoto::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  auto self = std::static_pointer_cast<VMViewControllerPhoto>(shared_from_this());
  // This form of shared_ptr shares ownership with self but points at the TapPhotoDelegate base.
  // The field is weak, so the data source doesn't keep the controller alive.
  m_dataSource->delegate = std::shared_ptr<TapPhotoDelegate>(self, self.get());
  createViews();
  std::weak_ptr<VMViewControllerPhoto> weak = self;
  // The owner token carries the address of this, the same one that remove_observer is given in the
  // destructor and in clearWhenQuitPlay.
  VmpAppStores::center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(self, this)),
      VmpMediaPageNotification::kRequestMediaProfile, [weak](const pf::Notification& n) {
        auto s = weak.lock();
        const auto* result = VmpMediaPageResult::of(n);
        if (s && result) s->showDetailResult(*result);
      });
  VmpMediaPageSharedData::sharedInstance()->addClearDelegate(
      std::shared_ptr<VmpMediaPageClearWhenQuitDelegate>(self, self.get()));
}

void VMViewControllerPhoto::createViews() {
  const pui::Color grey = pui::Color::white(246 / 255.0);
  m_table = m_showType == 0 ? std::make_shared<pui::TableView>(pui::Rect{0, 0, 313, 694})
                            : std::make_shared<pui::TableView>(pui::Rect{0, 0, 711, 238});
  m_table->set_background_color(m_showType == 0 ? pui::Color::white() : grey);
  if (m_showType != 0) view()->set_background_color(grey);
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_clips_to_bounds(true);
  auto self = std::static_pointer_cast<VMViewControllerPhoto>(shared_from_this());
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  m_table->set_data_source(m_dataSource);
  m_detail = VMMediaDetailView::create(pui::Rect{0, 0, 711, 141}, 1);
  // Stays hidden until showDetailResult gets a successful profile reply.
  m_detail->set_hidden(true);
  m_table->set_table_header_view(m_detail);
  view()->add_subview(m_table);
}

void VMViewControllerPhoto::showDetailResult(const VMDisToUIDelegateEntity& result) {
  // A reply that comes before createViews has run is dropped. m_detail is made there too, so this
  // one test covers both.
  if (!m_table) return;
  doneLoadingTableViewData(*m_table);
  hideDefaultImage(*m_table);
  VMMediaPageHooks::shared().hidePrompt(0);
  // The loading state, default image and prompt are cleared above this test, so a failed reply
  // ends them as well. It leaves the former synopsis and detail in place.
  if (result.returnType != 0 || result.dataType != kProfileKey) return;
  auto profile = VmpMediaPageSharedData::sharedInstance()->mediaProfile();
  m_detail->set_hidden(false);
  m_detail->refreshMediaDetailView(profile);
  if (profile && profile->mediaDescription) {
    // The added line break and space become part of the measured text, so height_for_row makes the
    // row taller to match.
    m_dataSource->plot = *profile->mediaDescription + "\n ";
  } else {
    m_dataSource->plot.reset();
  }
  m_table->reload_data();
}

void VMViewControllerPhoto::clearWhenQuitPlay() {
  if (m_table) m_table->set_table_delegate(nullptr);
  VmpAppStores::center().remove_observer(this);
}

void VMViewControllerPhoto::loadMediaProfile() {
  auto model = VmpMediaPageSharedData::sharedInstance();
  // With a profile already held, this neither shows a prompt nor refreshes the table.
  if (model->mediaProfile()) return;
  VMMediaPageHooks::shared().showPrompt(0, m_table);
  model->requestMediaProfile(m_mediaid);
}

double VMViewControllerPhoto::height_for_row(pui::TableView&, const pui::IndexPath& ip) {
  // The 10 extra points are added even without a synopsis, so the row is then 10 high.
  if (m_showType != 0) return textHeight(m_dataSource->plot, 16, 671) + 10;
  if (ip.section == 0) return 75;
  if (ip.section == 1) return 0;
  return textHeight(m_dataSource->plot, 14, 304);
}

void VMViewControllerPhoto::did_select_row(pui::TableView& table, const pui::IndexPath& ip) {
  if (m_showType != 0 || ip.section != 1) return;
  if (m_dataSource->dataSource.size() < 5) {
    m_dataSource->dataSource = photoArray;
    m_dataSource->loadingdata = "隐藏更多";
  } else {
    // The smaller count keeps the end iterator inside photoArray: 10 stills are cut to 4, while 2
    // stay 2.
    m_dataSource->dataSource.assign(photoArray.begin(),
                                    photoArray.begin() + std::min(kFirstStills, photoArray.size()));
    m_dataSource->loadingdata = "更多剧照";
  }
  table.reload_data();
}
