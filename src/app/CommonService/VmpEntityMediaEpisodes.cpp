/*
 * Describes how a media's episodes, clarities and prevues load from JSON, and answers lookups on
 * the loaded episode list. The lookups scan or index that list without changing it, and they
 * accept a nil list. The first-episode and share-link methods both go through
 * getEpisodeWithEpisodeIndex(), so its range check serves them too.
 */
#include "app/CommonService/VmpEntityMediaEpisodes.h"

const VMEntityClass& VmpEntityMediaDefinition::entityClass() {
  using T = VmpEntityMediaDefinition;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpEntityMediaDefinition", &VMEntityBase::entityClass(),
                               {P::text("code", &T::code), P::text("name", &T::name)});
  return c;
}

const VMEntityClass& VmpEntityMediaPrevue::entityClass() {
  using T = VmpEntityMediaPrevue;
  using P = VMProps<T>;
  // The parent is the video base, not VMEntityBase, so the keys that class describes also load
  // into a prevue; only "num" is added here.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityMediaPrevue", &VmpEntityVideoBaseInfo::entityClass(), {P::text("num", &T::num)});
  return c;
}

const VMEntityClass& VmpEntityMediaEpisodes::entityClass() {
  using T = VmpEntityMediaEpisodes;
  using P = VMProps<T>;
  // A third argument names the JSON key where it differs from the field: "template" is a C++
  // keyword and cannot be a field name, and "cid" fills channelId.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityMediaEpisodes", &VMEntityBase::entityClass(),
      {P::text("media", &T::media), P::text("name", &T::name),
       P::text("mediaTemplate", &T::mediaTemplate, "template"), P::text("total", &T::total),
       P::text("channelId", &T::channelId, "cid"), P::text("share", &T::share),
       P::list<VmpEntityMediaDefinition>("definition", &T::definition),
       P::list<VmpMediaEpisodeEntity>("episodes", &T::episodes),
       P::list<VmpEntityMediaPrevue>("prevues", &T::prevues)});
  return c;
}

std::int64_t
VmpEntityMediaEpisodes::getEpisodeIndexWithEpisodeNum(const std::optional<std::string>& num) const {
  if (!episodes) return 0;
  // The test of `num` itself is needed because two empty optionals compare equal: without it, a
  // nil `num` would match the first episode that has no number. Numbers compare as text, so "02"
  // does not find "2".
  for (size_t i = 0; i < episodes->size(); ++i)
    if ((*episodes)[i] && (*episodes)[i]->num == num && num) return static_cast<std::int64_t>(i);
  return 0;
}

std::shared_ptr<VmpMediaEpisodeEntity> VmpEntityMediaEpisodes::getEpisodeEntityWithEpisodeId(
    const std::optional<std::string>& episodeId) const {
  if (!episodes || !episodeId) return nullptr;
  // Null entries are skipped, and a nil id has already returned above, so it cannot match an
  // episode without an id.
  for (const auto& episode : *episodes)
    if (episode && episode->episodeId == episodeId) return episode;
  return nullptr;
}

std::shared_ptr<VmpMediaEpisodeEntity>
VmpEntityMediaEpisodes::getEpisodeWithEpisodeIndex(std::int64_t index) const {
  // With four episodes, indexes 0 to 3 pass, while 4 and -1 return nullptr. On an empty list even
  // 0 fails, which is what getFirstEpisodeEntity() relies on.
  if (!episodes || index < 0 || static_cast<std::uint64_t>(index) >= episodes->size())
    return nullptr;
  return (*episodes)[static_cast<size_t>(index)];
}

std::shared_ptr<VmpMediaEpisodeEntity> VmpEntityMediaEpisodes::getFirstEpisodeEntity() const {
  return getEpisodeWithEpisodeIndex(0);
}

std::string VmpEntityMediaEpisodes::shareUrlWithIndex(std::int64_t index) const {
  if (!share || share->empty()) return {};
  const auto episode = getEpisodeWithEpisodeIndex(index);
  // An episode the server sent without a number: reading the absent number
  // is undefined (a crash or a garbage link) when the user shares it.
  if (!episode || !episode->num) return {};
  // Plain joining, with no separator added: the prefix "m/7/" and the num "2" give "m/7/2", so the
  // prefix must bring its own slash.
  return *share + *episode->num;
}
