#include "app/UI/Player/VmpUIDownloadInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

const pui::Color kText = pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kChosen = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
const pui::Color kStart = pui::Color::rgba(247 / 255.0, 100 / 255.0, 0);
const pui::Color kLine = pui::Color::rgba(58 / 255.0, 60 / 255.0, 63 / 255.0);
constexpr double kBottom = 54;

std::string text(const std::optional<std::string>& s) { return s.value_or(""); }

std::shared_ptr<VmpPlayerEpisodeModel> model() { return VmpPlayerEpisodeModel::current().lock(); }

VmpPlayerDownloadChoice::Episodes episodes() {
  auto m = model();
  auto list = m ? m->mediaEpisodes() : nullptr;
  if (!list || !list->episodes) return {};
  return *list->episodes;
}

std::string mediaId() {
  auto m = model();
  auto list = m ? m->mediaEpisodes() : nullptr;
  if (auto profile = m ? m->mediaProfile() : nullptr; profile && profile->mediaId)
    return *profile->mediaId;
  return list ? text(list->media) : std::string();
}

// One episode: a number (grid) or a title (list) that toggles its choice.
class DownloadItem : public pui::View {
public:
  using View::View;
  std::string class_name() const override { return "VmpUIDownloadGridItemInPlayer"; }
  std::shared_ptr<VmpMediaEpisodeEntity> episode;
  std::shared_ptr<pui::Label> label, mark;

  void updateState() {
    if (!episode) return;
    const bool chosen = episode->isSelected && !episode->isDownload;
    set_background_color(chosen ? pui::Color::rgba(247 / 255.0, 110 / 255.0, 0, 0.25)
                                : pui::Color::white(0.25));
    label->set_text_color(chosen ? kChosen : kText);
    mark->set_hidden(!episode->isDownload && !episode->isSelected);
    mark->set_text(episode->isDownload ? "已下" : "✓");
    mark->set_background_color(episode->isDownload ? pui::Color::white(0.45) : kChosen);
  }

  void onClicked() {
    if (episode) {
      if (episode->isDownload) return;
      episode->isSelected = !episode->isSelected;
      updateState();
    }
    pf::NotificationCenter::default_center().post(VmpUIDownloadInPlayer::kCellSelected);
  }
};

std::shared_ptr<DownloadItem> makeItem(const pui::Rect& frame,
                                       const std::shared_ptr<VmpMediaEpisodeEntity>& e,
                                       const std::string& title) {
  auto v = std::make_shared<DownloadItem>(frame);
  v->episode = e;
  v->set_identifier("dlEpisode:" + text(e->num));
  v->label =
      std::make_shared<pui::Label>(pui::Rect{0, 0, frame.size.width, frame.size.height}, title);
  v->label->set_font(pui::Font::system(frame.size.width < 60 ? 18 : 16));
  v->label->set_text_alignment(frame.size.width < 60 ? pui::TextAlignment::kCenter
                                                     : pui::TextAlignment::kLeft);
  v->label->set_user_interaction_enabled(false);
  v->add_subview(v->label);
  v->mark = std::make_shared<pui::Label>(
      pui::Rect{frame.size.width - 24, frame.size.height - 14, 24, 14}, "");
  v->mark->set_font(pui::Font::system(10));
  v->mark->set_text_color(pui::Color::white());
  v->mark->set_text_alignment(pui::TextAlignment::kCenter);
  v->mark->set_user_interaction_enabled(false);
  v->add_subview(v->mark);
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  std::weak_ptr<DownloadItem> weak = v;
  tap->add_action([weak](pui::GestureRecognizer& g) {
    auto me = weak.lock();
    if (me && g.state() == pui::GestureState::kEnded) me->onClicked();
  });
  v->add_gesture_recognizer(tap);
  v->updateState();
  return v;
}

} // namespace

// ---- the page's download choice

void VmpPlayerDownloadChoice::prepareForShowDownloadList() {
  const auto tasks =
      VmpTaskManager::getTasksWithMediaId(mediaId()).value_or(VmpTaskManager::Tasks{});
  auto m = model();
  const long playing = m ? m->currentPlayIndex() : -1;
  const auto list = episodes();
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& e = list[i];
    if (!e) continue;
    e->isDownload = std::any_of(tasks.begin(), tasks.end(), [&](const auto& t) {
      return t && e->episodeId && t->episodeId == *e->episodeId;
    });
    e->isSelected = static_cast<long>(i) == playing && !e->isDownload;
  }
}

std::shared_ptr<VmpEntityMediaDefinition> VmpPlayerDownloadChoice::firstBitrate() {
  auto m = model();
  auto list = m ? m->mediaEpisodes() : nullptr;
  if (!list || !list->definition || list->definition->empty()) return nullptr;
  const std::string wanted = VmpClientConfigManager::sharedInstance()->downloadRate();
  for (const auto& d : *list->definition)
    if (d && d->code && *d->code == wanted) return d;
  return list->definition->front();
}

VmpPlayerDownloadChoice::Episodes VmpPlayerDownloadChoice::selectedForDownloadEpisodes() {
  Episodes out;
  for (const auto& e : episodes())
    if (e && e->isSelected && !e->isDownload) out.push_back(e);
  return out;
}

bool VmpPlayerDownloadChoice::downloadSelectedEpisodesWithClarityCode(
    const std::string& clarityCode) {
  auto m = model();
  const auto chosen = selectedForDownloadEpisodes();
  const std::string mid = mediaId();
  if (!m || mid.empty() || chosen.empty()) return false;
  auto profile = std::make_shared<VmpEntityMediaProfile>();
  if (auto given = m->mediaProfile()) *profile = *given;
  profile->mediaId = mid;
  if (auto list = m->mediaEpisodes()) {
    if (!profile->name) profile->name = list->name;
    if (!profile->channelId) profile->channelId = list->channelId;
  }
  VmpDownloadTaskManager::sharedInstance()->addTaskWithEpisodes(chosen, profile, clarityCode, "");
  for (const auto& e : chosen) {
    e->isDownload = true;
    e->isSelected = false;
  }
  return true;
}

// ---- the dialog

std::shared_ptr<VmpUIDownloadInPlayer> VmpUIDownloadInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIDownloadInPlayer>(frame);
  v->set_identifier("downloadPanel");
  v->build();
  return v;
}

VmpUIDownloadInPlayer::~VmpUIDownloadInPlayer() {
  pf::NotificationCenter::default_center().remove_observer(this);
}

void VmpUIDownloadInPlayer::build() {
  const double w = frame().size.width, h = frame().size.height;
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *this);
  m_scroll = std::make_shared<pui::ScrollView>(pui::Rect{22, 22, w - 22, h - 22 - kBottom});
  add_subview(m_scroll);
  std::weak_ptr<VmpUIDownloadInPlayer> weak = self<VmpUIDownloadInPlayer>();
  auto title = std::make_shared<pui::Label>(pui::Rect{22, h - 17 - 20, w - 22, 20}, "清晰度:");
  title->set_font(pui::Font::system(16));
  title->set_text_color(kText);
  add_subview(title);
  auto box = std::make_shared<pui::View>(pui::Rect{85, h - 13 - 29, 64, 29});
  box->set_background_color(pui::Color::white(0.2));
  add_subview(box);
  m_bitrateLabel = std::make_shared<pui::Label>(pui::Rect{10, 0, 50, 29}, "高清");
  m_bitrateLabel->set_font(pui::Font::system(16));
  m_bitrateLabel->set_text_color(kStart);
  m_bitrateLabel->set_identifier("dlBitrate");
  box->add_subview(m_bitrateLabel);
  m_bitrateImage = std::make_shared<pui::View>(pui::Rect{64 - 10 - 7, 11, 7, 6});
  m_bitrateImage->set_background_color(kStart);
  box->add_subview(m_bitrateImage);
  m_bitrateButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_bitrateButton->set_frame(box->frame());
  m_bitrateButton->set_identifier("dlBitrateBtn");
  m_bitrateButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->onBitrateButtonClicked();
  });
  add_subview(m_bitrateButton);
  m_startDownloadLabel =
      std::make_shared<pui::Label>(pui::Rect{w - 22 - 150, h - 15 - 23, 150, 23}, "开始下载");
  m_startDownloadLabel->set_font(pui::Font::system(16));
  m_startDownloadLabel->set_text_alignment(pui::TextAlignment::kRight);
  m_startDownloadLabel->set_user_interaction_enabled(false);
  add_subview(m_startDownloadLabel);
  m_startDownloadButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_startDownloadButton->set_frame({w - 150, h - 15 - 23, 150, 23});
  m_startDownloadButton->set_identifier("startDownloadBtn");
  m_startDownloadButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->onStartDownloadButtonClicked();
  });
  add_subview(m_startDownloadButton);
  auto left = std::make_shared<pui::View>(pui::Rect{0, 0, 1, h});
  left->set_background_color(kLine);
  add_subview(left);
  auto across = std::make_shared<pui::View>(pui::Rect{0, h - kBottom, w, 1});
  across->set_background_color(kLine);
  add_subview(across);
  pf::NotificationCenter::default_center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(self<VmpUIDownloadInPlayer>(),
                                                            static_cast<const void*>(this))),
      kCellSelected, [weak](const pf::Notification&) {
        if (auto me = weak.lock()) me->setStartDownloadButtonTitle();
      });
  setStartDownloadButtonTitle();
}

std::string VmpUIDownloadInPlayer::bitrate() {
  m_currentBitrate = VmpPlayerDownloadChoice::firstBitrate();
  return m_currentBitrate ? text(m_currentBitrate->name) : std::string();
}

void VmpUIDownloadInPlayer::show() {
  if (!canShowed()) return;
  VmpPlayerDownloadChoice::prepareForShowDownloadList();
  if (!m_currentBitrate) m_bitrateLabel->set_text(bitrate());
  reload();
  setStartDownloadButtonTitle();
}

void VmpUIDownloadInPlayer::reload() {
  for (const auto& v : std::vector<std::shared_ptr<pui::View>>(m_scroll->subviews()))
    if (v->identifier().rfind("dlEpisode:", 0) == 0) v->remove_from_superview();
  auto m = model();
  auto list = m ? m->mediaEpisodes() : nullptr;
  const bool grid = !list || list->mediaTemplate.value_or("grid") != "list";
  double y = 0;
  const auto all = episodes();
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& e = all[i];
    if (!e) continue;
    if (grid) {
      const double rowY = static_cast<double>(i / 5) * 61.0;
      m_scroll->add_subview(
          makeItem({61.0 * static_cast<double>(i % 5), rowY, 47, 47}, e, text(e->num)));
      y = rowY + 61;
    } else {
      const bool date = episode_num_is_date(e->num);
      const double h = date ? 69 : 45;
      m_scroll->add_subview(
          makeItem({0, y, 293, h}, e, date ? text(e->num) + " " + text(e->name) : text(e->name)));
      y += h + 16;
    }
  }
  m_scroll->set_content_size({bounds().size.width - 22, y});
}

void VmpUIDownloadInPlayer::setStartDownloadButtonTitle() {
  const auto n = VmpPlayerDownloadChoice::selectedForDownloadEpisodes().size();
  m_startDownloadButton->set_enabled(n > 0);
  m_startDownloadLabel->set_text(n > 0 ? "开始下载（" + std::to_string(n) + "）"
                                       : std::string("开始下载"));
  m_startDownloadLabel->set_text_color(n > 0 ? kStart : pui::Color::white(0.4));
}

void VmpUIDownloadInPlayer::onBitrateButtonClicked() {
  if (m_bitratePanel) {
    m_bitratePanel->remove_from_superview();
    m_bitratePanel.reset();
    m_bitrateImage->set_transform(pui::AffineTransform::identity());
    return;
  }
  auto m = model();
  auto list = m ? m->mediaEpisodes() : nullptr;
  std::vector<std::shared_ptr<VmpEntityMediaDefinition>> clarities;
  if (list && list->definition)
    for (const auto& d : *list->definition)
      if (d) clarities.push_back(d);
  const pui::Rect b = m_bitrateButton->frame();
  const double rowH = 29;
  const double h = rowH * static_cast<double>(clarities.size());
  m_bitratePanel = std::make_shared<pui::View>(pui::Rect{b.origin.x, b.origin.y - 5 - h, 63, h});
  m_bitratePanel->set_background_color(pui::Color::white(0.15));
  m_bitratePanel->set_identifier("dlClarityPanel");
  std::weak_ptr<VmpUIDownloadInPlayer> weak = self<VmpUIDownloadInPlayer>();
  double y = 0;
  for (const auto& d : clarities) {
    auto row = std::make_shared<pui::Button>(pui::Rect{0, y, 63, rowH}, text(d->name),
                                             pui::ButtonType::kCustom);
    row->set_font(pui::Font::system(15));
    const bool current = m_currentBitrate && m_currentBitrate->code == d->code;
    row->set_title_color(current ? kStart : kText);
    row->set_identifier("dlClarity:" + text(d->name));
    row->add_action(pui::ControlEvent::kTouchUpInside, [weak, d](pui::Control&) {
      if (auto me = weak.lock()) me->onSelected(d);
    });
    m_bitratePanel->add_subview(row);
    y += rowH;
  }
  add_subview(m_bitratePanel);
  // The arrow points up while the list is open.
  m_bitrateImage->set_transform(pui::AffineTransform::scale(1, -1));
}

void VmpUIDownloadInPlayer::onSelected(const std::shared_ptr<VmpEntityMediaDefinition>& clarity) {
  if (clarity) {
    m_currentBitrate = clarity;
    m_bitrateLabel->set_text(text(clarity->name));
  }
  onBitrateButtonClicked();
}

void VmpUIDownloadInPlayer::onStartDownloadButtonClicked() {
  const std::string code = m_currentBitrate ? text(m_currentBitrate->code) : std::string();
  VmpPlayerDownloadChoice::downloadSelectedEpisodesWithClarityCode(code);
  setStartDownloadButtonTitle();
  pf::NotificationCenter::default_center().post(kAddToDownloadList);
}
