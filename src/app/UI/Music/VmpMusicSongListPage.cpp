/*
 * Fills the page from one request and rebuilds it from each usable answer. Loading the view builds
 * an empty list view and sends the request; the answer comes to onSongs, which replaces the stored
 * songs and makes their buttons. A button carries only an index into the stored songs, so songs
 * and buttons have to change together.
 */
#include "app/UI/Music/VmpMusicSongListPage.h"

#include "app/UI/Music/VMMusicPlayerViewController.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

VmpMusicSongListPage::VmpMusicSongListPage(std::string title, std::string url)
    : m_title(std::move(title)), m_url(std::move(url)) {}

void VmpMusicSongListPage::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  view->set_identifier("VmpMusicSongListPage");
  view->set_background_color(pui::Color::white());
  set_view(view);
}

void VmpMusicSongListPage::view_did_load() {
  VMBaseViewController::view_did_load();
  auto title = std::make_shared<pui::Label>(pui::Rect{0, 20, 1024, 44}, m_title);
  title->set_font(pui::Font::system(20));
  title->set_text_alignment(pui::TextAlignment::kCenter);
  view()->add_subview(title);
  m_list = std::make_shared<pui::View>(pui::Rect{0, 80, 1024, 600});
  view()->add_subview(m_list);
  // Sent last: onSongs puts its buttons into m_list, which must exist before an answer can arrive.
  requestSongs();
}

void VmpMusicSongListPage::requestSongs() {
  hideDefaultImage(*view());
  std::string url = m_url;
  // An address given to the constructor wins. Otherwise "data" is read with "url" as its fallback,
  // afresh at each request, so a retry sees a changed status.
  if (url.empty()) {
    // The music channel comes from the review status; its songs' address too.
    const pf::Value music = VmpAppAuditService::sharedInstance()->appAuditmusicInfo();
    url = music["data"].to_string(music["url"].to_string());
  }
  std::weak_ptr<VmpMusicSongListPage> weak = std::static_pointer_cast<VmpMusicSongListPage>(shared_from_this());
  VmpScreenServices::shared().request(kListKey, std::nullopt, pf::Dictionary{{"absoluteUrl", url}},
                                      [weak](const VMDisToUIDelegateEntity& r) {
                                        if (auto s = weak.lock()) s->onSongs(r);
                                      });
}

void VmpMusicSongListPage::onSongs(const VMDisToUIDelegateEntity& result) {
  auto entity = std::dynamic_pointer_cast<VmpMusicListEntity>(result.returnObj);
  // A failed answer leaves songs already listed in place; the default view appears only when there
  // are none.
  if (result.returnType != 0 || !entity) {
    if (m_songs.empty()) showDefaultViewWithView(*view(), 0);
    return;
  }
  m_songs.clear();
  if (entity->list) {
    // Null entries are dropped, so the code below dereferences freely and indexes count kept
    // songs: of A, null, B, song B is 1.
    for (const auto& song : *entity->list)
      if (song) m_songs.push_back(song);
  }
  // Walks a copy, because removing a view changes its parent's list of subviews.
  for (const auto& v : std::vector<std::shared_ptr<pui::View>>(m_list->subviews())) v->remove_from_superview();
  std::weak_ptr<VmpMusicSongListPage> weak = std::static_pointer_cast<VmpMusicSongListPage>(shared_from_this());
  for (std::size_t i = 0; i < m_songs.size(); ++i) {
    const std::string name = m_songs[i]->vname.value_or("") + "  " + m_songs[i]->mname.value_or("");
    auto b = std::make_shared<pui::Button>(pui::Rect{112, static_cast<double>(i) * 56, 800, 48}, name,
                                           pui::ButtonType::kSystem);
    b->set_identifier("song:" + std::to_string(i));
    // The page owns the button through m_list, so a strong capture would keep both alive for ever.
    b->add_action(pui::ControlEvent::kTouchUpInside, [weak, i](pui::Control&) {
      if (auto s = weak.lock()) s->openSong(i);
    });
    m_list->add_subview(b);
  }
}

void VmpMusicSongListPage::openSong(std::size_t index) {
  if (index >= m_songs.size()) return;
  auto player = std::make_shared<VMMusicPlayerViewController>();
  player->setCurrentIndex(static_cast<std::int64_t>(index));
  // The index counts the filtered songs, so the player must get this same list.
  player->initMusicList(m_songs);
  VmpScreenServices::shared().pushPage(player);
}
