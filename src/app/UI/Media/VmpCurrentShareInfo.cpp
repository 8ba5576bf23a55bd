/*
 * Collects the share texts for what plays now. The constructor asks the shared model for the
 * current play info and lets its type choose the list to read; with no info at all, a page under
 * the short video template uses the video's own profile. A lookup that fails leaves the texts
 * empty, so isValid() is then false.
 */
#include "app/UI/Media/VmpCurrentShareInfo.h"

#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpEntityVideoRelates.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"

namespace {

// Null for an absent list or an index outside it: three items accept 0 to 2. An entry may itself
// be null, so callers test the result in either case.
template <class T>
std::shared_ptr<T> current_share_info_at(const std::optional<std::vector<std::shared_ptr<T>>>& list,
                                         std::int64_t index) {
  if (!list || index < 0 || index >= static_cast<std::int64_t>(list->size())) return nullptr;
  return (*list)[static_cast<std::size_t>(index)];
}

} // namespace

VmpCurrentShareInfo::VmpCurrentShareInfo() {
  auto model = VmpMediaPageSharedData::sharedInstance();
  // An info of another type, such as a topic item or a trailer, ends in the default case with
  // empty texts; it does not fall back to the video profile.
  if (const auto& info = model->currentPlayVideoInfo()) {
    switch (info->type()) {
    case VmpCurrentPlayVideoInfo::kEpisode:
      initWhenPlayMedia(*info);
      break;
    case VmpCurrentPlayVideoInfo::kShortVideo:
      initWhenPlayVideoRelative(*info);
      break;
    case VmpCurrentPlayVideoInfo::kHighlight:
      initWhenPlayMediaAdvance(*info);
      break;
    default:
      break;
    }
  } else if (model->playTemplate() == VmpMediaPageSharedData::kShortVideo) {
    initWhenPlayShortVideo();
  }
}

// Needs profile, episode list and episode, and sets nothing if one is missing. Description and
// picture come from the media, the URL from the episode's index.
void VmpCurrentShareInfo::initWhenPlayMedia(const VmpCurrentPlayVideoInfo& info) {
  auto model = VmpMediaPageSharedData::sharedInstance();
  auto profile = model->mediaProfile();
  auto list = model->mediaEpisodes();
  if (!profile || !list) return;
  auto episode = current_share_info_at(list->episodes, info.currentPlayIndex());
  if (!episode) return;
  const std::string media = validString(profile->name), name = validString(episode->name);
  // Media "Show" with episode "Part 2" gives "Show-Part 2"; equal names are written once.
  m_title = name == media ? media : media + "-" + name;
  m_aword = validString(profile->aword);
  m_image = validString(profile->still);
  m_url = list->shareUrlWithIndex(info.currentPlayIndex());
}

namespace {
// Serves unrelated item types that have the same four members. The targets are all strings, so
// swapped arguments would still compile: the order is title, description, picture, URL.
template <class Item>
void fill(const Item& item, std::string& title, std::string& aword, std::string& image, std::string& url) {
  title = VmpCurrentShareInfo::validString(item.name);
  aword = VmpCurrentShareInfo::validString(item.aword);
  image = VmpCurrentShareInfo::validString(item.still);
  url = VmpCurrentShareInfo::validString(item.share);
}
} // namespace

void VmpCurrentShareInfo::initWhenPlayMediaAdvance(const VmpCurrentPlayVideoInfo& info) {
  const auto& advance = VmpMediaPageSharedData::sharedInstance()->mediaAdvance();
  if (auto item =
          advance ? current_share_info_at(advance->videos, info.currentPlayIndex()) : nullptr)
    fill(*item, m_title, m_aword, m_image, m_url);
}

void VmpCurrentShareInfo::initWhenPlayVideoRelative(const VmpCurrentPlayVideoInfo& info) {
  const auto& relates = VmpMediaPageSharedData::sharedInstance()->videoRelates();
  if (auto item =
          relates ? current_share_info_at(relates->videos, info.currentPlayIndex()) : nullptr)
    fill(*item, m_title, m_aword, m_image, m_url);
}

// Needs no index, since the profile describes the one video that is open.
void VmpCurrentShareInfo::initWhenPlayShortVideo() {
  if (const auto& profile = VmpMediaPageSharedData::sharedInstance()->videoProfile())
    fill(*profile, m_title, m_aword, m_image, m_url);
}
