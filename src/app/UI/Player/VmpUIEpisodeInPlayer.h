#pragma once
// The episode list of the full-screen player: the media's episodes and
// trailers as a grid of numbered buttons or a list of titles (as the media's
// episode list asks; another template lists none), then the heading
// "相关视频" and the media's highlight clips; the entry that plays is marked
// (an episode, a trailer or a clip) and scrolled to the top; a tap plays an
// entry (VmpUIEpisodeInPlayerCells.h). It reads the media page's model
// (VmpPlayerEpisodeModel) each time it is shown; nothing is copied. Main
// thread.

#include "app/UI/Player/VmpPlayerPanels.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpEntityMediaAdvance;
class VmpEntityMediaDefinition;
class VmpEntityMediaEpisodes;
class VmpEntityMediaProfile;
class VmpMediaEpisodeEntity;
namespace platform::ui {
class TableView;
}
class VmpUIEpisodeDataSourceInPlayer;

// The page's download choice as the player's download dialog uses it: which
// episodes have downloads and which are chosen, the first download clarity,
// and the start of the chosen ones (with the page's media and push message).
class VmpPlayerDownloadChoice {
public:
  using Episodes = std::vector<std::shared_ptr<VmpMediaEpisodeEntity>>;
  virtual ~VmpPlayerDownloadChoice() = default;
  virtual void prepareForShowDownloadList() = 0;
  virtual std::shared_ptr<VmpEntityMediaDefinition> firstBitrate() const = 0;
  // The chosen episodes without a download, in list order; nullopt without episodes.
  virtual std::optional<Episodes> selectedForDownloadEpisodes() const = 0;
  // False when nothing was added.
  virtual bool downloadSelectedEpisodesWithClarityCode(const std::string& code) = 0;
};

// What the player's episode panel needs of the page that plays a media: the
// episode list, which entry plays and a way to play another one. The page
// that hosts the player installs itself as current().
class VmpPlayerEpisodeModel {
public:
  virtual ~VmpPlayerEpisodeModel() = default;
  virtual std::shared_ptr<VmpEntityMediaEpisodes> mediaEpisodes() const = 0;
  // Index in the episode list of the episode playing, -1 when none.
  virtual long currentPlayIndex() const = 0;
  // Plays episode `index` (ignored when it already plays).
  virtual void changePlay(long index) = 0;
  // The media's profile as the page knows it (downloads take its names).
  virtual std::shared_ptr<VmpEntityMediaProfile> mediaProfile() const { return nullptr; }
  // The media's highlight clips (its "videos"), or none.
  virtual std::shared_ptr<VmpEntityMediaAdvance> mediaAdvance() const { return nullptr; }
  // What of the media plays: the type (3 an episode, 4 a trailer, 5 a
  // highlight clip; anything else: nothing of these lists) and the index in
  // that type's list.
  struct PlayingEntry {
    int type = 0;
    long index = -1;
  };
  virtual PlayingEntry playingEntry() const {
    const long i = currentPlayIndex();
    return i >= 0 ? PlayingEntry{3, i} : PlayingEntry{};
  }
  // Plays trailer `index` (again, when it plays); highlight clip `index`.
  virtual void startPlayMediaPrev(std::int64_t /*index*/) {}
  virtual void startPlayMediaAdvance(std::int64_t /*index*/) {}
  // The page's download choice; none where nothing can be downloaded.
  virtual VmpPlayerDownloadChoice* downloadChoice() const { return nullptr; }
  static std::weak_ptr<VmpPlayerEpisodeModel>& current();
};

class VmpUIEpisodeInPlayer : public VmpPlayerSidePanel {
public:
  static std::shared_ptr<VmpUIEpisodeInPlayer> make(const platform::ui::Rect& frame);
  using VmpPlayerSidePanel::VmpPlayerSidePanel;
  std::string class_name() const override { return "VmpUIEpisodeInPlayer"; }
  // Some episode to list (trailers alone do not count).
  static bool hasEpisodes();
  bool canShowed() const override { return hasEpisodes(); }
  void show() override;
  // Rows of the first section: ceil(n / 5) for "grid", n for "list", else 0.
  static long episodeCellCount(long entries, const std::string& mediaTemplate);
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }
  const std::shared_ptr<VmpUIEpisodeDataSourceInPlayer>& dataSource() const { return m_dataSource; }

private:
  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<VmpUIEpisodeDataSourceInPlayer> m_dataSource;
};

// Installs the side panels this library knows into the full-screen panel.
void VmpInstallPlayerSidePanels();
// Makes the related dialog; set by the library of the page that owns its
// lists (the media page). Empty: the player has no related dialog.
std::function<std::shared_ptr<VmpPlayerSidePanel>(const platform::ui::Rect&)>&
VmpPlayerRelatedPanelMaker();
