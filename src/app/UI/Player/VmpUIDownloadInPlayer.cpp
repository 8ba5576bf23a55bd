/*
 * Lays out an episode table over a bottom bar and ties them to the download choice of the page
 * that is current at that moment. The choice, not this view, holds which episodes are picked:
 * items post kCellSelected, and the dialog answers by asking for the count again and refreshing
 * the start button. The clarity is the one piece of choice kept here; it is fetched on the first
 * show that finds one and afterwards changed through the chooser. Starting passes its code to the
 * page's choice, refreshes the view and posts kAddToDownloadList. make() must be used to create
 * it, as build() needs an owned object.
 */
#include "app/UI/Player/VmpUIDownloadInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/UI/Player/VmpUIDownloadItemsInPlayer.h"
#include "app/UI/Player/VmpUIEpisodeInPlayerCells.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <algorithm>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

const pui::Color kUiDownloadInPlayerText = pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kStart = pui::Color::rgba(247 / 255.0, 100 / 255.0, 0);
const pui::Color kUiDownloadInPlayerLine = pui::Color::rgba(58 / 255.0, 60 / 255.0, 63 / 255.0);
// Height of the bottom bar. The table ends and the dividing line is drawn at this distance from
// the bottom: at a height of 600 both are at 546.
constexpr double kBottom = 54;

std::string ui_download_in_player_text(const std::optional<std::string>& s) {
  return s.value_or("");
}

std::shared_ptr<VmpPlayerEpisodeModel> ui_download_in_player_model() {
  return VmpPlayerEpisodeModel::current().lock();
}

// The pointer is borrowed from the page, and the shared pointer taken here is dropped on return.
// Callers fetch it anew for each use and do not store it.
VmpPlayerDownloadChoice* download_in_player_choice() {
  auto m = ui_download_in_player_model();
  return m ? m->downloadChoice() : nullptr;
}

// A missing page, a missing choice and an unset selection all count as zero, which disables the
// start button.
std::size_t download_in_player_chosen() {
  auto* c = download_in_player_choice();
  const auto chosen = c ? c->selectedForDownloadEpisodes() : std::nullopt;
  return chosen ? chosen->size() : 0;
}

} // namespace

// ---- the dialog

std::shared_ptr<VmpUIDownloadInPlayer> VmpUIDownloadInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIDownloadInPlayer>(frame);
  v->set_identifier("downloadPanel");
  v->build();
  return v;
}

VmpUIDownloadInPlayer::~VmpUIDownloadInPlayer() {
  // By now weak pointers to the dialog have expired, so the observer is taken out by address, the
  // same one build() registered.
  pf::NotificationCenter::default_center().remove_observer(this);
}

void VmpUIDownloadInPlayer::build() {
  const double w = frame().size.width, h = frame().size.height;
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *this);
  auto me = self<VmpUIDownloadInPlayer>();
  // The callbacks below are held by the dialog's own buttons or by the notification centre; a
  // strong capture would keep the dialog alive and its destructor from running.
  std::weak_ptr<VmpUIDownloadInPlayer> weak = me;
  // The episode table, in the download mode of the episode panel's table.
  m_dataSource = std::make_shared<VmpUIEpisodeDataSourceInPlayer>(true);
  m_tableView = std::make_shared<pui::TableView>(pui::Rect{22, 22, w - 22, h - 22 - kBottom});
  m_tableView->set_identifier("dlEpisodeTable");
  m_tableView->set_background_color(pui::Color::clear());
  m_tableView->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_tableView->set_multiple_touch_enabled(false);
  m_tableView->set_shows_horizontal_scroll_indicator(false);
  m_tableView->set_data_source(m_dataSource);
  m_tableView->set_table_delegate(m_dataSource);
  add_subview(m_tableView);
  // The bottom bar: "清晰度:", the clarity box, the start button.
  auto title = std::make_shared<pui::Label>(pui::Rect{22, h - 17 - 20, w - 22, 20}, "清晰度:");
  title->set_font(pui::Font::system(16));
  title->set_text_color(kUiDownloadInPlayerText);
  add_subview(title);
  auto box = std::make_shared<pui::ImageView>(
      pui::Rect{85, h - 13 - 29, 64, 29},
      VmpEpisodePanelPictures::named("player_download_bitrate_backgroud.png"));
  box->set_content_mode(pui::ContentMode::kScaleToFill);
  add_subview(box);
  m_bitrateLabel = std::make_shared<pui::Label>(pui::Rect{10, 0, 50, 29}, "高清");
  m_bitrateLabel->set_font(pui::Font::system(16));
  m_bitrateLabel->set_text_color(kStart);
  m_bitrateLabel->set_identifier("dlBitrate");
  box->add_subview(m_bitrateLabel);
  m_bitrateImage = std::make_shared<pui::ImageView>(
      pui::Rect{64 - 10 - 7, 11, 7, 6},
      VmpEpisodePanelPictures::named("player_download_bitrate_direction.png"));
  m_bitrateImage->set_identifier("dlBitrateArrow");
  box->add_subview(m_bitrateImage);
  // A button without a picture of its own covers the box and is added after it, so taps on the
  // label or arrow land here.
  m_bitrateButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_bitrateButton->set_frame(box->frame());
  m_bitrateButton->set_identifier("dlBitrateBtn");
  m_bitrateButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->onBitrateButtonClicked();
  });
  add_subview(m_bitrateButton);
  // The visible text is this label; the button added over it takes the taps. At a width of 337 the
  // label spans 165 to 315 and the button 187 to 337, so the touch area reaches the right edge.
  m_startDownloadLabel =
      std::make_shared<pui::Label>(pui::Rect{w - 22 - 150, h - 15 - 23, 150, 23}, "开始下载");
  m_startDownloadLabel->set_font(pui::Font::system(16));
  m_startDownloadLabel->set_text_alignment(pui::TextAlignment::kRight);
  m_startDownloadLabel->set_user_interaction_enabled(false);
  add_subview(m_startDownloadLabel);
  m_startDownloadButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_startDownloadButton->set_frame({w - 150, h - 15 - 23, 150, 23});
  m_startDownloadButton->set_identifier("startDownloadBtn");
  m_startDownloadButton->set_title_color(kStart);
  m_startDownloadButton->set_title_color(pui::Color::white(1, 0.4), pui::ControlState::kDisabled);
  m_startDownloadButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->onStartDownloadButtonClicked();
  });
  add_subview(m_startDownloadButton);
  auto left = std::make_shared<pui::View>(pui::Rect{0, 0, 1, h});
  left->set_background_color(kUiDownloadInPlayerLine);
  add_subview(left);
  auto across = std::make_shared<pui::View>(pui::Rect{0, h - kBottom, w, 1});
  across->set_background_color(kUiDownloadInPlayerLine);
  add_subview(across);
  // The token shares ownership with the dialog but points at its plain address, the value the
  // destructor passes to remove_observer().
  pf::NotificationCenter::default_center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(me, static_cast<const void*>(this))),
      kCellSelected, [weak](const pf::Notification&) {
        if (auto me = weak.lock()) me->setStartDownloadButtonTitle();
      });
  // Both calls touch views created above, so they come last. They give the closed arrow and the
  // start button's state before the first show.
  setBitrateBackgroundImage();
  setStartDownloadButtonTitle();
}

// More than a getter: it replaces m_currentBitrate with the page's first choice and returns its
// name, or an empty text when there is none.
std::string VmpUIDownloadInPlayer::bitrate() {
  auto* c = download_in_player_choice();
  m_currentBitrate = c ? c->firstBitrate() : nullptr;
  return m_currentBitrate ? ui_download_in_player_text(m_currentBitrate->name) : std::string();
}

void VmpUIDownloadInPlayer::show() {
  if (!canShowed()) return;
  // Preparation comes before the reload and the count, so that both see the selection it leaves
  // behind.
  if (auto* c = download_in_player_choice()) c->prepareForShowDownloadList();
  // Asked for just while no clarity is held, so one the user picked survives later shows. A media
  // that had none is asked again at the next show.
  if (!m_currentBitrate) m_bitrateLabel->set_text(bitrate());
  m_tableView->reload_data();
  setStartDownloadButtonTitle();
}

// Button and label are separate views, so the enabled state and the label's colour are set
// together from one count. Two chosen episodes give "开始下载（2）"; none gives the bare text in faded
// white.
void VmpUIDownloadInPlayer::setStartDownloadButtonTitle() {
  const auto n = download_in_player_chosen();
  m_startDownloadButton->set_enabled(n > 0);
  m_startDownloadLabel->set_text(n > 0 ? "开始下载（" + std::to_string(n) + "）"
                                       : std::string("开始下载"));
  m_startDownloadLabel->set_text_color(n > 0 ? kStart : pui::Color::white(1, 0.4));
}

void VmpUIDownloadInPlayer::setBitrateBackgroundImage() {
  // The arrow is drawn pointing down: upright while the chooser is open
  // (it closes downwards), turned up while it is closed (it opens upwards).
  m_bitrateImage->set_transform(m_bitratePanel ? pui::AffineTransform::identity()
                                               : pui::AffineTransform::scale(1.0, -1.0));
}

// Toggles the chooser, with m_bitratePanel itself as the open flag. Both branches finish by
// turning the arrow to match it.
void VmpUIDownloadInPlayer::onBitrateButtonClicked() {
  if (m_bitratePanel) {
    m_bitratePanel->remove_from_superview();
    m_bitratePanel.reset();
  } else {
    const pui::Rect b = m_bitrateButton->frame();
    // The chooser stands with its bottom 5 points above the box and sets its own height from the
    // number of clarities, so the 101 has no effect. It returns null without a current clarity or
    // a list, and the dialog then stays closed.
    m_bitratePanel = VmpUIBitratePanelInPlayer::showWithFrame({b.origin.x, b.origin.y - 5, 63, 101},
                                                              m_currentBitrate);
    if (m_bitratePanel) {
      m_bitratePanel->delegate =
          std::weak_ptr<VmpUIBitrateSelectedDelegate>(self<VmpUIDownloadInPlayer>());
      add_subview(m_bitratePanel);
    }
  }
  setBitrateBackgroundImage();
}

// Called by the open chooser. A null clarity keeps the present one, and the toggle at the end
// closes the chooser in either case; it relies on the chooser being open, as it would open one
// otherwise.
void VmpUIDownloadInPlayer::onSelected(const std::shared_ptr<VmpEntityMediaDefinition>& clarity) {
  if (clarity) {
    m_currentBitrate = clarity;
    m_bitrateLabel->set_text(ui_download_in_player_text(clarity->name));
  }
  onBitrateButtonClicked();
}

void VmpUIDownloadInPlayer::onStartDownloadButtonClicked() {
  // Without a clarity, or with one that has no code, the page is given an empty code.
  const std::string code =
      m_currentBitrate ? ui_download_in_player_text(m_currentBitrate->code) : std::string();
  if (auto* c = download_in_player_choice()) c->downloadSelectedEpisodesWithClarityCode(code);
  // The items and the count are refreshed after the hand-over, so episodes that now have a
  // download drop out of the number. The notification follows, so its observers run once the
  // dialog is up to date.
  m_tableView->reload_data();
  setStartDownloadButtonTitle();
  pf::NotificationCenter::default_center().post(kAddToDownloadList);
}
