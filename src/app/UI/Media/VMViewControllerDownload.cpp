/*
 * Runs a sliding card on which the user ticks episodes and picks a clarity. The ticks live in the
 * shared model's episode entities, not in this controller: taps flip isSelected there, then the
 * table is reloaded and the count on the confirm button is asked for again. The clarity is kept as
 * an index and becomes a code only on confirm. Loading the view builds the dimming layer, table
 * and bottom bar before the data is read, because filling in the data writes to the table and the
 * confirm button. Either bottom button, or a touch on the layer, ends in hideUserCenterView().
 */
#include "app/UI/Media/VMViewControllerDownload.h"

#include "app/UI/Media/VMViewControllerEpisode.h"
#include "app/UI/Media/VmpDownloadUlitilies.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Device.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pui = platform::ui;

namespace {

const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
const pui::Color kLine = pui::Color::white(188 / 255.0);

VmpMediaPageSharedData& view_controller_download_model() {
  return *VmpMediaPageSharedData::sharedInstance();
}

std::shared_ptr<pui::View> line(const pui::Rect& frame) {
  auto v = std::make_shared<pui::View>(frame);
  v->set_background_color(kLine);
  return v;
}

// Points into the shared model's own list rather than at a copy, so callers fetch it afresh
// instead of keeping it. Null means there is no list or it carries no episodes, and each caller
// checks for that.
const std::vector<std::shared_ptr<VmpMediaEpisodeEntity>>* episodesOf() {
  auto list = view_controller_download_model().mediaEpisodes();
  return list && list->episodes ? &*list->episodes : nullptr;
}

} // namespace

VMViewControllerDownload::VMViewControllerDownload(std::string mid)
    : m_mediaid(std::move(mid)), m_dataSource(std::make_shared<VMDataSourceEpisode>()) {
  m_dataSource->isDownload = true;
}

// m_table exists only once the view has loaded, hence the test.
VMViewControllerDownload::~VMViewControllerDownload() {
  if (m_table) m_table->set_table_delegate(nullptr);
}

void VMViewControllerDownload::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  // shared_from_this() needs a shared_ptr owner, so this wiring can't move to the constructor. The
  // delegate pointers made from self share its ownership count and merely point at another base
  // class.
  auto self = std::static_pointer_cast<VMViewControllerDownload>(shared_from_this());
  m_dataSource->delegate = std::shared_ptr<TapVideoDelegate>(self, self.get());
  // The card starts at its hidden position. The x of 287 centres it on the 1024-point layer: (1024
  // - 450) / 2.
  view()->set_frame({kX, kHiddenY, kWidth, kHeight});
  view()->set_background_color(pui::Color::white());
  createUserCenterShadowView();
  m_table = std::make_shared<pui::TableView>(pui::Rect{10, 122, 420, 357});
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_clips_to_bounds(true);
  m_table->set_background_color(pui::Color::white());
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  m_table->set_data_source(m_dataSource);
  view()->add_subview(m_table);
  createBottomBar();
  initDataSource();
}

// The layer is only created here, fully transparent. It is not added to the card's view:
// showUserCenterView() puts it into the page, behind the card.
void VMViewControllerDownload::createUserCenterShadowView() {
  m_shadow = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_shadow->set_frame({0, 0, 1024, 768});
  m_shadow->set_background_color(pui::Color::black());
  m_shadow->set_alpha(0);
  m_shadow->set_identifier("downloadShadow");
  std::weak_ptr<VMViewControllerDownload> weak = std::static_pointer_cast<VMViewControllerDownload>(shared_from_this());
  m_shadow->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->shadowViewTouched();
  });
}

void VMViewControllerDownload::createBottomBar() {
  view()->add_subview(line({0, 489, 450, 1}));
  // The buttons hang in this controller's own view, so their actions hold it weakly; a strong
  // pointer would form a cycle and keep the controller alive.
  std::weak_ptr<VMViewControllerDownload> weak = std::static_pointer_cast<VMViewControllerDownload>(shared_from_this());
  auto make = [&](const pui::Rect& frame, const char* title, const pui::Color& colour, int tag) {
    auto b = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
    b->set_frame(frame);
    b->set_title(title);
    b->set_font(pui::Font("HelveticaNeue", 17));
    b->set_title_color(colour);
    b->set_title_color(pui::Color::white(), pui::ControlState::kHighlighted);
    b->set_tag(tag);
    b->add_action(pui::ControlEvent::kTouchUpInside, [weak, tag](pui::Control&) {
      if (auto self = weak.lock()) self->buttonClick(tag);
    });
    view()->add_subview(b);
    return b;
  };
  auto cancel = make({30, 504, 200, 45}, "取消", pui::Color::white(129 / 255.0), kCancelTag);
  cancel->set_content_horizontal_alignment(pui::ContentHorizontalAlignment::kLeft);
  // This title is a placeholder: showDownloadCount() replaces it with the "确定(n)" form before
  // view_did_load() ends.
  m_confirm = make({221, 504, 200, 45}, "确定下载(0)", kOrange, kConfirmTag);
  m_confirm->set_content_horizontal_alignment(pui::ContentHorizontalAlignment::kRight);
  m_confirm->set_identifier("downloadConfirm");
}

// The order matters. The download helper prepares first, so the list and count read afterwards
// reflect the state it leaves. The template type must be known before scrollSelect(), which
// divides by it, and the table must be reloaded before its row count is checked there.
void VMViewControllerDownload::initDataSource() {
  VmpDownloadUlitilies::sharedInstance().prepareForShowDownloadList();
  auto list = view_controller_download_model().mediaEpisodes();
  m_templatetype = list ? list->mediaTemplate.value_or("") : "";
  m_dataSource->templateType = m_templatetype;
  m_dataSource->dataSource.clear();
  // Copies the pointers, not the episodes, so a flag flipped by toggle() is seen by the data
  // source as well.
  if (const auto* episodes = episodesOf()) m_dataSource->dataSource = *episodes;
  m_dataSource->dataSourcePrevues.clear(); // trailers are never offered
  m_dataSource->indexPath = m_currentIndexPath;
  m_table->reload_data();
  createTopBar();
  showDownloadCount();
  scrollSelect();
}

void VMViewControllerDownload::createTopBar() {
  m_topview = std::make_shared<pui::View>(pui::Rect{0, 0, kWidth, 120});
  m_topview->set_background_color(pui::Color::clear());
  auto header = std::make_shared<pui::Label>(pui::Rect{0, 0, 450, 47}, kHeader);
  header->set_font(pui::Font("HelveticaNeue", 18));
  header->set_text_color(pui::Color::white(71 / 255.0));
  header->set_text_alignment(pui::TextAlignment::kCenter);
  header->set_number_of_lines(0);
  m_topview->add_subview(header);
  m_topview->add_subview(line({0, 47, 450, 1}));
  view()->add_subview(m_topview);
  createbitSegmentedControl();
}

void VMViewControllerDownload::createbitSegmentedControl() {
  auto list = view_controller_download_model().mediaEpisodes();
  const std::size_t n = list && list->definition ? list->definition->size() : 0;
  auto self = std::static_pointer_cast<VMViewControllerDownload>(shared_from_this());
  auto divider = VmpImageNamed("");
  m_segments = VMCustomSegmentedControl::create(n, {67, 59}, divider, kClarityTag,
                                                std::shared_ptr<CustomSegmentedControlDelegate>(self, self.get()));
  const double dividerWidth = divider ? divider->size().width : 0;
  // Segments are 67 points wide and laid out leftwards from x = 440: three of them start at 239
  // and take 201 points plus two dividers. The test on n keeps the unsigned n - 1 from wrapping
  // round when there is no clarity.
  m_segments->set_frame({440 - 67.0 * n, 59, 67.0 * n + dividerWidth * (n ? n - 1 : 0), 59});
  // The starting index comes from the download helper, and the member and the control are set
  // together so that confirm uses the segment shown as selected.
  m_bitindex = VmpDownloadUlitilies::sharedInstance().indexForFirstBitrate();
  m_segments->setSelectedIndex(m_bitindex);
  m_topview->add_subview(m_segments);
}

// Supplies the control's button for one clarity. The name and code come from the same index lookup
// that confirm uses, so a segment's position must match the helper's order. An unknown index gives
// an untitled button rather than null.
std::shared_ptr<pui::Button> VMViewControllerDownload::buttonFor(VMCustomSegmentedControl& control, std::size_t index) {
  if (control.tag() != kClarityTag) return nullptr;
  control.setSegmentType(0);
  auto def = VmpDownloadUlitilies::sharedInstance().bitrateForIndex(static_cast<std::int64_t>(index));
  auto b = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  b->set_frame({0, 0, 67, 59});
  b->set_title(def ? def->name.value_or("") : "");
  b->set_font(pui::Font("HelveticaNeue", 15));
  b->set_title_color(pui::Color::white(132 / 255.0));
  b->set_title_color(kOrange, pui::ControlState::kSelected);
  b->set_title_color(kOrange, pui::ControlState::kHighlighted);
  b->set_background_color(pui::Color::clear());
  b->set_identifier("clarity:" + (def ? def->code.value_or("") : std::string()));
  if (index == 0) b->set_selected(true);
  return b;
}

// Changes the clarity alone; the ticked episodes stay ticked.
void VMViewControllerDownload::touchUpInsideSegment(VMCustomSegmentedControl& control, std::size_t index) {
  if (control.tag() != kClarityTag) return;
  m_bitindex = static_cast<std::int64_t>(index);
  m_table->reload_data();
  showDownloadCount();
}

void VMViewControllerDownload::showDownloadCount() {
  auto chosen = VmpDownloadUlitilies::sharedInstance().selectedForDownloadEpisodes();
  // 32 bytes are enough: in UTF-8 the fixed text takes 8, an int at most 11 and the terminator 1.
  char title[32];
  std::snprintf(title, sizeof title, "确定(%d)", chosen ? static_cast<int>(chosen->size()) : 0);
  m_confirm->set_title(title);
}

// Brings the current episode into view when the card opens. The index is first limited to the last
// episode, then in grid form turned into a table row of six: index 25 among 20 episodes becomes
// 19, then row 3. If a check fails, m_scrolledRow keeps its -1.
void VMViewControllerDownload::scrollSelect() {
  const auto* episodes = episodesOf();
  if (!m_currentIndexPath || m_currentIndexPath->section != 0 || !episodes || episodes->empty()) return;
  int row = std::min(m_currentIndexPath->row, static_cast<int>(episodes->size()) - 1);
  if (m_templatetype == "grid") row /= kGridItemsPerRow;
  if (row < 0 || row >= m_table->number_of_rows(0)) return;
  m_scrolledRow = row;
  m_table->scroll_to_row({0, row}, pui::TableViewScrollPosition::kNone, true);
}

// Sections 1 and 2 have fixed heights in either form. In the list form an episode numbered 100 or
// more gets a taller row, so "99" gives 65 and "100" gives 89; a missing or non-numeric number
// counts as below 100. A template other than list or grid gives section 0 no height.
double VMViewControllerDownload::height_for_row(pui::TableView&, const pui::IndexPath& ip) {
  if (ip.section == 1) return 40;
  if (ip.section == 2) return 46;
  if (m_templatetype == "list") {
    const auto* episodes = episodesOf();
    if (episodes && ip.row >= 0 && ip.row < static_cast<int>(episodes->size()) && (*episodes)[ip.row]) {
      const auto& num = (*episodes)[ip.row]->num;
      if (num && !num->empty() && std::atoll(num->c_str()) >= 100) return 89;
    }
    return 65;
  }
  return m_templatetype == "grid" ? 65 : 0;
}

// Flips the tick of one episode in the shared model. A negative row cast to size_t by a caller
// becomes a huge index and is turned away by the range check.
void VMViewControllerDownload::toggle(std::size_t index) {
  const auto* episodes = episodesOf();
  if (!episodes || index >= episodes->size() || !(*episodes)[index]) return;
  auto& e = *(*episodes)[index];
  if (e.isDownload) return; // downloaded episodes never count
  e.isSelected = !e.isSelected;
}

// Selecting and deselecting a row both flip the flag, so the tick follows the entity and not the
// table's own selection. Grid rows hold several episodes and are not toggled here; their taps come
// through TapItem().
void VMViewControllerDownload::did_select_row(pui::TableView& table, const pui::IndexPath& ip) {
  if (m_templatetype == "list" && ip.section == 0) {
    toggle(static_cast<std::size_t>(ip.row));
    table.reload_data();
  }
  showDownloadCount();
}

void VMViewControllerDownload::did_deselect_row(pui::TableView& table, const pui::IndexPath& ip) {
  if (m_templatetype == "list" && ip.section == 0) {
    toggle(static_cast<std::size_t>(ip.row));
    table.reload_data();
    showDownloadCount();
  }
}

// The index counts episodes, not table rows, so it goes to toggle() without the division by six.
void VMViewControllerDownload::TapItem(std::int32_t index) {
  if (index < 0) return;
  toggle(static_cast<std::size_t>(index));
  m_table->reload_data();
  showDownloadCount();
}

// Confirm tells the delegate first, then passes on the ticked episodes, and the prompt appears
// only if the helper reports true. Cancel goes straight to hiding and leaves the isSelected flags
// as they are.
void VMViewControllerDownload::buttonClick(int tag) {
  if (tag == kConfirmTag) {
    if (auto d = delegate.lock()) d->hiddenDownload();
    auto& utilities = VmpDownloadUlitilies::sharedInstance();
    // No clarity at the chosen index (an empty clarity list): nothing is added.
    if (auto def = utilities.bitrateForIndex(m_bitindex)) {
      if (utilities.downloadSelectedEpisodesWithClarityCode(def->code.value_or("")))
        VMMediaPageHooks::shared().showPrompt(6, nullptr);
    }
  }
  hideUserCenterView();
}

void VMViewControllerDownload::showUserCenterView() {
  auto panel = view();
  if (auto page = panel->superview()) {
    const auto& siblings = page->subviews();
    const auto it = std::find(siblings.begin(), siblings.end(), panel);
    // Inserting at the card's own index pushes the card up by one, so the layer lands directly
    // beneath it: a card at 3 moves to 4 and the layer takes 3. It dims the page without covering
    // the card.
    page->insert_subview(m_shadow, static_cast<std::size_t>(it - siblings.begin()));
  }
  panel->set_frame({kX, kHiddenY, kWidth, kHeight});
  panel->set_background_color(pui::Color::white());
  auto shadow = m_shadow;
  pui::Animator::animate(kAnimation, [panel, shadow] {
    panel->set_frame({kX, kShownY, kWidth, kHeight});
    shadow->set_alpha(0.5);
  });
}

void VMViewControllerDownload::hideUserCenterView() {
  auto panel = view();
  panel->set_frame({kX, kShownY, kWidth, kHeight});
  auto shadow = m_shadow;
  // Both closures hold the views themselves, not the controller, so an animation can finish even
  // if the controller is released meanwhile. Play resumes only after both views have left the
  // page.
  auto finish = [panel, shadow](bool) {
    panel->remove_from_superview();
    shadow->remove_from_superview();
    VmpMediaPageSharedData::sharedInstance()->resumePlay();
  };
  auto changes = [panel, shadow] {
    panel->set_frame({kX, kHiddenY, kWidth, kHeight});
    shadow->set_alpha(0);
  };
  // The version is compared as a number, so "7.1.2" reads as 7.1 and slides out, while "10.3" is
  // above 8 and takes the other branch, where the card goes at once without animation. Both
  // branches must run finish, or the layer would stay and play would not resume.
  if (std::atof(platform::foundation::Device::current().system_version().c_str()) < 8.0) {
    pui::Animator::animate(kAnimation, changes, finish);
  } else {
    changes();
    finish(true);
  }
}
