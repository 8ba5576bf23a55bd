#pragma once
// The song list of the music channel tab until the channel's own template
// page takes its place: the channel's songs (request key 96 at the channel's
// address), one button a song; touching one opens the music player screen on
// it with the whole list. Main thread; make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpMusicListEntity.h"
#include "app/UI/Widgets/VMBaseViewController.h"

#include <memory>
#include <string>
#include <vector>

class VmpMusicSongListPage : public VMBaseViewController {
public:
  static constexpr std::uint64_t kListKey = 96;

  VmpMusicSongListPage(std::string title, std::string url);
  std::string class_name() const override { return "VmpMusicSongListPage"; }

  void requestSongs();
  void onSongs(const VMDisToUIDelegateEntity& result);
  void openSong(std::size_t index);
  void retryButtonDown() override { requestSongs(); }

  void load_view() override;
  void view_did_load() override;

private:
  const std::string m_title;
  const std::string m_url;
  std::vector<std::shared_ptr<VmpMusicItemEntity>> m_songs;
  std::shared_ptr<platform::ui::View> m_list;
};
