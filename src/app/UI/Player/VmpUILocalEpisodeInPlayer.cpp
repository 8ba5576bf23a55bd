#include "app/UI/Player/VmpUILocalEpisodeInPlayer.h"

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayerPictures.h"
#include "app/UI/Player/VmpPlayerUIController.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

const pui::Color kText = pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kPlayingGrid = pui::Color::rgba(247 / 255.0, 99 / 255.0, 0);
const pui::Color kPlayingList = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

bool isPlaying(const std::shared_ptr<VmpTaskEntity>& task) {
  auto current = VmpPlayManager::sharedInstance()->localCurrentPlayTask();
  return current && task && current->episodeId == task->episodeId;
}

std::shared_ptr<pui::View> item(const pui::Rect& frame, const std::shared_ptr<VmpTaskEntity>& task,
                                bool grid) {
  auto v = std::make_shared<pui::View>(frame);
  v->set_identifier("localEpisode:" + task->episodeNum());
  const bool playing = isPlaying(task);
  const int w = static_cast<int>(frame.size.width), h = static_cast<int>(frame.size.height);
  auto background = [&](const char* name, bool hidden) {
    auto bg = std::make_shared<pui::ImageView>(pui::Rect{0, 0, frame.size.width, frame.size.height},
                                               VmpPlayerPictures::drawnAt(name, w, h));
    bg->set_hidden(hidden);
    bg->set_user_interaction_enabled(false);
    v->add_subview(bg);
  };
  if (grid) {
    background("episode_movie", false);
    background("episode_movie_select", !playing);
  } else {
    background(playing ? "player_episode_cell_selected" : "episode_movie", false);
  }
  if (grid) {
    const std::string title =
        task->isVarietyNum() ? task->episodeNum() + " " + task->episodeName : task->episodeNum();
    auto l =
        std::make_shared<pui::Label>(pui::Rect{0, 0, frame.size.width, frame.size.height}, title);
    l->set_font(pui::Font::system(12));
    l->set_text_alignment(pui::TextAlignment::kCenter);
    l->set_text_color(playing ? kPlayingGrid : pui::Color::white());
    l->set_user_interaction_enabled(false);
    v->add_subview(l);
  } else {
    for (int line = 0; line < 2; ++line) {
      auto l =
          std::make_shared<pui::Label>(pui::Rect{32, 15.0 + 26 * line, frame.size.width - 40, 16},
                                       line == 0 ? task->episodeNum() : task->episodeName);
      l->set_font(pui::Font("HelveticaNeue", 16));
      l->set_text_color(playing ? kPlayingList : kText);
      l->set_user_interaction_enabled(false);
      v->add_subview(l);
    }
    if (playing) {
      auto dot = std::make_shared<pui::ImageView>(pui::Rect{16, 31, 7, 7}, VmpPlayerPictures::named("episode_select"));
      dot->set_identifier("localEpisodePlaying");
      v->add_subview(dot);
    }
  }
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  tap->add_action([task](pui::GestureRecognizer& g) {
    if (g.state() != pui::GestureState::kEnded) return;
    auto manager = VmpPlayManager::sharedInstance();
    auto current = manager->localCurrentPlayTask();
    if (current && current->hashId == task->hashId) return;
    manager->playLocalMedia(task);
  });
  v->add_gesture_recognizer(tap);
  return v;
}

} // namespace

std::shared_ptr<VmpUILocalEpisodeInPlayer> VmpUILocalEpisodeInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUILocalEpisodeInPlayer>(frame);
  v->set_identifier("localEpisodePanel");
  v->set_background_color(pui::Color::rgba(0, 0, 0, 0.9));
  v->m_scroll = std::make_shared<pui::ScrollView>(
      pui::Rect{16, 10, frame.size.width - 16, frame.size.height - 70});
  v->add_subview(v->m_scroll);
  auto more = std::make_shared<pui::Button>(pui::Rect{10, frame.size.height - 10 - 40, 317, 40},
                                            "在线观看更多剧集", pui::ButtonType::kCustom);
  more->set_font(pui::Font::system(13));
  more->set_title_color(pui::Color::white());
  more->set_background_color(pui::Color::rgba(50 / 255.0, 50 / 255.0, 50 / 255.0));
  more->set_alpha(0.6);
  more->set_identifier("localMoreBtn");
  std::weak_ptr<VmpUILocalEpisodeInPlayer> weak = v;
  more->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->moreButtonClicked();
  });
  v->add_subview(more);
  return v;
}

bool VmpUILocalEpisodeInPlayer::canShowedNow() {
  for (const auto& t : VmpPlayManager::sharedInstance()->ui_selectEposides())
    if (t && t->downloadState == kDownloadStateFinished) return true;
  return false;
}

long VmpUILocalEpisodeInPlayer::rowCount(long count, bool firstIsDate) {
  if (firstIsDate) return count;
  return static_cast<long>(std::ceil(static_cast<float>(count) / 5.0f));
}

long VmpUILocalEpisodeInPlayer::currentPlayRow(
    const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks,
    const std::shared_ptr<VmpTaskEntity>& playing) {
  long i = 0;
  for (size_t k = 0; playing && k < tasks.size(); ++k) {
    if (tasks[k] && tasks[k]->episodeId == playing->episodeId) {
      i = static_cast<long>(k);
      break;
    }
  }
  const bool date = !tasks.empty() && tasks.front() && tasks.front()->isVarietyNum();
  return date ? i : i / 5;
}

void VmpUILocalEpisodeInPlayer::show() {
  if (!canShowedNow()) return;
  m_episodeData = VmpPlayManager::sharedInstance()->ui_selectEposides();
  for (const auto& v : std::vector<std::shared_ptr<pui::View>>(m_scroll->subviews()))
    if (v->identifier().rfind("localEpisode:", 0) == 0) v->remove_from_superview();
  // The first task decides the layout of the whole list.
  const bool date =
      !m_episodeData.empty() && m_episodeData.front() && m_episodeData.front()->isVarietyNum();
  const double rowH = date ? 89 : 50;
  for (size_t k = 0; k < m_episodeData.size(); ++k) {
    const auto& t = m_episodeData[k];
    if (!t) continue;
    if (date) {
      m_scroll->add_subview(item({0, rowH * static_cast<double>(k), 293, 69}, t, false));
    } else {
      m_scroll->add_subview(item(
          {64.0 * static_cast<double>(k % 5), rowH * static_cast<double>(k / 5), 48, 40}, t, true));
    }
  }
  const long rows = rowCount(static_cast<long>(m_episodeData.size()), date);
  m_scroll->set_content_size({m_scroll->bounds().size.width, rowH * static_cast<double>(rows)});
  const double top =
      rowH * static_cast<double>(currentPlayRow(
                 m_episodeData, VmpPlayManager::sharedInstance()->localCurrentPlayTask()));
  const double maxOffset =
      std::max(0.0, rowH * static_cast<double>(rows) - m_scroll->bounds().size.height);
  m_scroll->set_content_offset({0, std::min(top, maxOffset)});
}

void VmpUILocalEpisodeInPlayer::moreButtonClicked() {
  if (m_episodeData.empty() || !m_episodeData.front()) return;
  const auto& first = *m_episodeData.front();
  pf::Dictionary info{{VmpPlayerUIController::kLocalListMid, pf::Value(first.mediaId)},
                      {VmpPlayerUIController::kLocalListMType, pf::Value(std::string("mplay"))},
                      {VmpPlayerUIController::kLocalListChannelId, pf::Value(first.channelId)}};
  pf::NotificationCenter::default_center().post(VmpPlayerUIController::kLocalListNotification,
                                                pf::Value(), std::move(info));
}
