/*
 * Builds the black player surface with its one line of play state, and swaps the movie's view in
 * and out above that line. The label is made in create(), so the state calls in the header can set
 * its text without a check.
 */
#include "app/UI/LiveTV/VmpLivePlayerView.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace pui = platform::ui;

std::shared_ptr<VmpLivePlayerView> VmpLivePlayerView::create(const pui::Rect& frame) {
  auto player = std::shared_ptr<VmpLivePlayerView>(new VmpLivePlayerView());
  player->m_view = std::make_shared<pui::View>(frame);
  player->m_view->set_identifier("livePlayer");
  player->m_view->set_background_color(pui::Color::black());
  player->m_state = std::make_shared<pui::Label>(pui::Rect{10, frame.size.height - 28, frame.size.width - 20, 24}, "加载中");
  player->m_state->set_identifier(kStateIdentifier);
  player->m_state->set_text_color(pui::Color::white());
  player->m_state->set_font(pui::Font::system(14));
  player->m_view->add_subview(player->m_state);
  return player;
}

void VmpLivePlayerView::setMediaPlayer(std::shared_ptr<pui::View> view) {
  // The old picture goes first; a null view just leaves the player without one.
  if (m_movie) m_movie->remove_from_superview();
  m_movie = std::move(view);
  if (!m_movie) return;
  const pui::Rect f = m_view->bounds();
  // The movie ends 32 above the bottom and the label starts 28 above it, which leaves 4 between
  // them.
  m_movie->set_frame(pui::Rect{0, 0, f.size.width, f.size.height - 32});
  m_movie->set_identifier(kMovieIdentifier);
  m_view->insert_subview(m_movie, 0);
}
