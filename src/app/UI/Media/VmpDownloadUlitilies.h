#pragma once
// The download marks of the episodes of the media now on the media page
// (downloaded, chosen) kept on the episode entities of the shared page
// model, the default download clarity, and the hand-over of the chosen
// episodes to the download manager. The media page's download choice and
// the player's download panel share it, and so share the marks. Built from
// the stored tasks on first use for a media; clear() (the page quits) makes
// the next media build them afresh. Main thread.

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpDownloadUlitilies : public VmpPlayerDownloadChoice {
public:
  // What the service hands the download manager (tests record it).
  using AddTasks = std::function<void(const Episodes& episodes, const std::string& clarityCode)>;
  static constexpr const char* kDefaultClarity = "tv";

  static VmpDownloadUlitilies& sharedInstance();

  void clear();
  std::int64_t indexForFirstBitrate() const;
  std::shared_ptr<VmpEntityMediaDefinition> bitrateForIndex(std::int64_t index) const;
  std::shared_ptr<VmpEntityMediaDefinition> firstBitrate() const override {
    return bitrateForIndex(indexForFirstBitrate());
  }
  void prepareForShowDownloadList() override;
  void resetDownloadList();
  // The chosen episodes not yet downloaded, in list order; nullopt without episodes.
  std::optional<Episodes> selectedForDownloadEpisodes() const override;
  // Adds the chosen episodes at `code`; false when nothing was added.
  bool downloadSelectedEpisodesWithClarityCode(const std::string& code) override;

  bool showDowloadUIInMediaPage() const { return m_inMediaPage; }
  void setShowDowloadUIInMediaPage(bool on) { m_inMediaPage = on; }
  bool showDownloadUIInPlayer() const { return m_inPlayer; }
  void setShowDownloadUIInPlayer(bool on) { m_inPlayer = on; }
  bool isPrepared() const { return m_isPrepared; }

  // Tests: where chosen episodes go (default: the download manager).
  void setAddTasks(AddTasks add) { m_add = std::move(add); }

private:
  VmpDownloadUlitilies() = default;
  bool m_isPrepared = false;
  bool m_inMediaPage = false;
  bool m_inPlayer = false;
  AddTasks m_add;
};
