#include "app/UI/Player/VmpUIEpisodeInPlayer.h"

#include "app/UI/Player/VmpUIDownloadInPlayer.h"
#include "app/UI/Player/VmpUILocalEpisodeInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace pui = platform::ui;

namespace {

const pui::Color kText = pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kPlaying = pui::Color::rgba(245 / 255.0, 100 / 255.0, 32 / 255.0);
const pui::Color kPlayingText = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

std::string text(const std::optional<std::string>& s) { return s.value_or(""); }

// One entry: a button-like view that plays its entry on a tap.
std::shared_ptr<pui::View> item(const pui::Rect& frame, const std::string& num, const std::string& title,
                                const std::string& desc, bool playing, bool grid, bool trailer, long index) {
  auto v = std::make_shared<pui::View>(frame);
  v->set_identifier((trailer ? "prevue:" : "episode:") + num);
  if (grid) {
    v->set_background_color(playing ? kPlaying : pui::Color::white(0.25));
    auto l = std::make_shared<pui::Label>(pui::Rect{0, 0, frame.size.width, frame.size.height}, title);
    l->set_font(pui::Font::system(18));
    l->set_text_color(playing ? pui::Color::white() : kText);
    l->set_text_alignment(pui::TextAlignment::kCenter);
    l->set_user_interaction_enabled(false);
    v->add_subview(l);
  } else {
    v->set_background_color(playing ? pui::Color::white(0.3) : pui::Color::white(0.2));
    auto name = std::make_shared<pui::Label>(pui::Rect{32, 15, frame.size.width - 40, 16}, title);
    name->set_font(pui::Font("HelveticaNeue", 16));
    name->set_text_color(playing ? kPlayingText : kText);
    v->add_subview(name);
    if (!desc.empty()) {
      auto d = std::make_shared<pui::Label>(pui::Rect{32, 41, frame.size.width - 40, 16}, desc);
      d->set_font(pui::Font("HelveticaNeue", 16));
      d->set_text_color(playing ? kPlayingText : kText);
      v->add_subview(d);
    }
    if (playing) {
      auto dot = std::make_shared<pui::View>(pui::Rect{16, (frame.size.height - 7) / 2, 7, 7});
      dot->set_background_color(kPlayingText);
      v->add_subview(dot);
    }
  }
  if (trailer) {
    auto mark = std::make_shared<pui::Label>(pui::Rect{frame.size.width - 22, 0, 22, 14}, "预");
    mark->set_font(pui::Font::system(10));
    mark->set_background_color(kPlayingText);
    mark->set_text_color(pui::Color::white());
    v->add_subview(mark);
  }
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  tap->add_action([index, trailer](pui::GestureRecognizer& g) {
    if (g.state() != pui::GestureState::kEnded || trailer) return;
    if (auto model = VmpPlayerEpisodeModel::current().lock()) model->changePlay(index);
  });
  v->add_gesture_recognizer(tap);
  return v;
}

} // namespace

std::weak_ptr<VmpPlayerEpisodeModel>& VmpPlayerEpisodeModel::current() {
  static std::weak_ptr<VmpPlayerEpisodeModel> s_model;
  return s_model;
}

std::shared_ptr<VmpUIEpisodeInPlayer> VmpUIEpisodeInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIEpisodeInPlayer>(frame);
  v->set_identifier("episodePanel");
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *v);
  v->m_scroll = std::make_shared<pui::ScrollView>(pui::Rect{22, 22, frame.size.width - 22, frame.size.height - 22});
  v->add_subview(v->m_scroll);
  auto line = std::make_shared<pui::View>(pui::Rect{0, 0, 1, frame.size.height});
  line->set_background_color(pui::Color::rgba(58 / 255.0, 60 / 255.0, 63 / 255.0));
  v->add_subview(line);
  return v;
}

bool VmpUIEpisodeInPlayer::hasEpisodes() {
  auto model = VmpPlayerEpisodeModel::current().lock();
  auto list = model ? model->mediaEpisodes() : nullptr;
  return list && list->episodes && !list->episodes->empty();
}

long VmpUIEpisodeInPlayer::episodeCellCount(long entries, const std::string& mediaTemplate) {
  if (mediaTemplate == "grid") return static_cast<long>(std::ceil(static_cast<float>(entries) / 5.0f));
  if (mediaTemplate == "list") return entries;
  return 0;
}

void VmpUIEpisodeInPlayer::show() {
  if (!hasEpisodes()) return;
  reload();
}

void VmpUIEpisodeInPlayer::reload() {
  for (const auto& v : std::vector<std::shared_ptr<pui::View>>(m_scroll->subviews()))
    if (v->identifier().rfind("episode:", 0) == 0 || v->identifier().rfind("prevue:", 0) == 0) v->remove_from_superview();
  auto model = VmpPlayerEpisodeModel::current().lock();
  auto list = model ? model->mediaEpisodes() : nullptr;
  if (!list) return;
  const auto& episodes = list->episodes ? *list->episodes : std::vector<std::shared_ptr<VmpMediaEpisodeEntity>>{};
  const long playing = model->currentPlayIndex();
  const std::string tmpl = list->mediaTemplate.value_or("grid") == "list" ? "list" : "grid";
  const long trailers = list->prevues ? static_cast<long>(list->prevues->size()) : 0;
  const long n = static_cast<long>(episodes.size()) + trailers;
  double y = 0, playingY = 0;
  for (long e = 0; e < n; ++e) {
    const bool trailer = e >= static_cast<long>(episodes.size());
    std::string num, name;
    if (trailer) {
      const auto& p = (*list->prevues)[static_cast<size_t>(e - static_cast<long>(episodes.size()))];
      num = p ? text(p->num) : "";
      name = p ? text(p->name) : "";
    } else if (episodes[static_cast<size_t>(e)]) {
      num = text(episodes[static_cast<size_t>(e)]->num);
      name = text(episodes[static_cast<size_t>(e)]->name);
    }
    const bool isPlaying = !trailer && e == playing;
    if (tmpl == "grid") {
      const double rowY = (e / 5) * 64.0;
      if (isPlaying) playingY = rowY;
      m_scroll->add_subview(item({61.0 * (e % 5), rowY, 47, 47}, num, num, "", isPlaying, true, trailer, e));
      y = rowY + 64;
    } else {
      const bool date = episode_num_is_date(num.empty() ? std::nullopt : std::optional<std::string>(num));
      const double h = date ? 69 : 45;
      if (isPlaying) playingY = y;
      m_scroll->add_subview(item({0, y, 293, h}, num, date ? num : name, date ? name : "", isPlaying, false, trailer, e));
      y += h + 20;
    }
  }
  m_scroll->set_content_size({bounds().size.width - 22, y});
  const double maxOffset = std::max(0.0, y - m_scroll->bounds().size.height);
  m_scroll->set_content_offset({0, std::min(playingY, maxOffset)});
}

std::function<std::shared_ptr<VmpPlayerSidePanel>(const pui::Rect&)>& VmpPlayerRelatedPanelMaker() {
  static std::function<std::shared_ptr<VmpPlayerSidePanel>(const pui::Rect&)> s_maker;
  return s_maker;
}

void VmpInstallPlayerSidePanels() {
  VmpPlayerBigPanelView::sideFactory() = [](long enterType, VmpPlayerBigPanelView::Side side,
                                           const pui::Rect& frame) -> std::shared_ptr<VmpPlayerSidePanel> {
    if (side == VmpPlayerBigPanelView::Side::kEpisodes && enterType != 2) return VmpUIEpisodeInPlayer::make(frame);
    if (side == VmpPlayerBigPanelView::Side::kEpisodes) return VmpUILocalEpisodeInPlayer::make(frame);
    if (side == VmpPlayerBigPanelView::Side::kDownload) return VmpUIDownloadInPlayer::make(frame);
    if (side == VmpPlayerBigPanelView::Side::kRelated && VmpPlayerRelatedPanelMaker())
      return VmpPlayerRelatedPanelMaker()(frame);
    return nullptr;
  };
}
