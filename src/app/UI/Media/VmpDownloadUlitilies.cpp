/*
 * Decides which episodes of the open media can be, and are, chosen for download. The marks
 * isDownload and isSelected sit on the episode objects of the shared page model, so whoever holds
 * those objects sees the changes. prepareForShowDownloadList() sets the marks from the existing
 * tasks and the playing episode, and downloadSelectedEpisodesWithClarityCode() turns the selection
 * into tasks.
 */
#include "app/UI/Media/VmpDownloadUlitilies.h"

#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/UI/Media/VmpCurrentPlayVideoInfo.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/Utility/VmpClientConfigManager.h"

namespace {

VmpMediaPageSharedData& download_ulitilies_model() {
  return *VmpMediaPageSharedData::sharedInstance();
}

// Treats a missing and an empty list alike. The result points into the list without copying it, so
// it is good only while that list lives.
const VmpDownloadUlitilies::Episodes*
downloadUlitiliesEpisodesOf(const std::shared_ptr<VmpEntityMediaEpisodes>& list) {
  return list && list->episodes && !list->episodes->empty() ? &*list->episodes : nullptr;
}

// The index of the episode playing, or -1.
std::int64_t playingEpisode() {
  auto info = download_ulitilies_model().currentPlayVideoInfo();
  return info && info->type() == VmpCurrentPlayVideoInfo::kEpisode ? info->currentPlayIndex() : -1;
}

} // namespace

// Never deleted, so it can still be used while other static objects are destroyed at exit.
VmpDownloadUlitilies& VmpDownloadUlitilies::sharedInstance() {
  static VmpDownloadUlitilies* instance = new VmpDownloadUlitilies();
  return *instance;
}

// Makes the next prepareForShowDownloadList() do its full pass again; the marks on the episodes
// stay as they are.
void VmpDownloadUlitilies::clear() {
  m_isPrepared = false;
  m_inMediaPage = false;
  m_inPlayer = false;
}

// The first match wins: codes a, b, c with rate c give 2. A result of 0 can also mean no list or
// no match.
std::int64_t VmpDownloadUlitilies::indexForFirstBitrate() const {
  auto list = download_ulitilies_model().mediaEpisodes();
  if (!list || !list->definition) return 0;
  std::string code = VmpClientConfigManager::sharedInstance()->downloadRate();
  if (code.empty()) code = kDefaultClarity;
  const auto& defs = *list->definition;
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (defs[i] && defs[i]->code && *defs[i]->code == code) return static_cast<std::int64_t>(i);
  return 0;
}

std::shared_ptr<VmpEntityMediaDefinition> VmpDownloadUlitilies::bitrateForIndex(std::int64_t index) const {
  auto list = download_ulitilies_model().mediaEpisodes();
  if (!list || !list->definition || index < 0 || index >= static_cast<std::int64_t>(list->definition->size()))
    return nullptr;
  return (*list->definition)[index];
}

void VmpDownloadUlitilies::prepareForShowDownloadList() {
  if (m_isPrepared) {
    resetDownloadList();
    return;
  }
  auto list = download_ulitilies_model().mediaEpisodes();
  const auto* episodes = downloadUlitiliesEpisodesOf(list);
  // Leaves m_isPrepared false, so a later call tries again once episodes are there.
  if (!episodes) return;
  const auto tasks = VmpTaskManager::getTasksWithMediaId(list->media.value_or(""));
  const std::int64_t playing = playingEpisode();
  for (std::size_t i = 0; i < episodes->size(); ++i) {
    const auto& e = (*episodes)[i];
    if (!e) continue;
    // Clears marks left by an earlier pass before they are worked out anew.
    e->isDownload = false;
    e->isSelected = false;
    if (tasks && e->episodeId) {
      for (const auto& t : *tasks)
        if (t && t->episodeId == *e->episodeId) e->isDownload = true;
    }
    // With tasks for episodes 0 and 1 and episode 2 playing, only 2 is preselected; if 1 plays,
    // none is.
    if (!e->isDownload && playing == static_cast<std::int64_t>(i)) e->isSelected = true;
  }
  m_isPrepared = true;
}

void VmpDownloadUlitilies::resetDownloadList() {
  // While either flag is set, the present selection is kept.
  if (m_inMediaPage || m_inPlayer) return;
  const auto* episodes = downloadUlitiliesEpisodesOf(download_ulitilies_model().mediaEpisodes());
  if (!episodes) return;
  const std::int64_t playing = playingEpisode();
  for (std::size_t i = 0; i < episodes->size(); ++i) {
    const auto& e = (*episodes)[i];
    // Downloaded episodes count as selected here, and selectedForDownloadEpisodes() filters them
    // out again.
    if (e) e->isSelected = e->isDownload || playing == static_cast<std::int64_t>(i);
  }
}

// No value means there are no episodes; an empty list means none is chosen.
std::optional<VmpDownloadUlitilies::Episodes> VmpDownloadUlitilies::selectedForDownloadEpisodes() const {
  const auto* episodes = downloadUlitiliesEpisodesOf(download_ulitilies_model().mediaEpisodes());
  if (!episodes) return std::nullopt;
  Episodes chosen;
  for (const auto& e : *episodes)
    if (e && e->isSelected && !e->isDownload) chosen.push_back(e);
  return chosen;
}

bool VmpDownloadUlitilies::downloadSelectedEpisodesWithClarityCode(const std::string& code) {
  auto profile = download_ulitilies_model().mediaProfile();
  auto playable = download_ulitilies_model().playableMediaProfile();
  if (!profile || !playable || !playable->mediaId) return false;
  auto chosen = selectedForDownloadEpisodes();
  if (!chosen || chosen->empty()) return false;
  // When set, m_add takes the place of the task manager.
  if (m_add) {
    m_add(*chosen, code);
  } else {
    VmpDownloadTaskManager::sharedInstance()->addTaskWithEpisodes(
        *chosen, profile, code, download_ulitilies_model().messageId().value_or(""));
  }
  // Marked at once, so a second call with the same selection finds nothing to add and returns
  // false.
  for (const auto& e : *chosen)
    e->isDownload = true;
  return true;
}
