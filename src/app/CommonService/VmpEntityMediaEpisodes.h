#pragma once
// Reply of request key 139: a media's episodes, the clarities it is offered in
// and its prevues, with the lookups playback and the media page make.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One clarity offered for the media.
class VmpEntityMediaDefinition : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityMediaDefinition)
  std::optional<std::string> code;
  std::optional<std::string> name;
};

// One prevue of the media.
class VmpEntityMediaPrevue : public VmpEntityVideoBaseInfo {
public:
  VM_ENTITY(VmpEntityMediaPrevue)
  std::optional<std::string> num;
};

class VmpEntityMediaEpisodes : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityMediaEpisodes)
  std::optional<std::string> media; // media id
  std::optional<std::string> name;
  std::optional<std::string> mediaTemplate; // play template of the media
  std::optional<std::string> total;
  std::optional<std::string> channelId;
  std::optional<std::string> share; // share URL prefix, see shareUrlWithIndex()
  VMEntityList<VmpEntityMediaDefinition> definition;
  VMEntityList<VmpMediaEpisodeEntity> episodes;
  VMEntityList<VmpEntityMediaPrevue> prevues;

  // Index of the first episode whose num equals `num`; 0 when none does or
  // the list is empty (the same as for the first episode).
  std::int64_t getEpisodeIndexWithEpisodeNum(const std::optional<std::string>& num) const;
  // The first episode with that id, or nullptr.
  std::shared_ptr<VmpMediaEpisodeEntity>
  getEpisodeEntityWithEpisodeId(const std::optional<std::string>& episodeId) const;
  // The episode at `index`; nullptr outside the list, negative indexes included.
  std::shared_ptr<VmpMediaEpisodeEntity> getEpisodeWithEpisodeIndex(std::int64_t index) const;
  std::shared_ptr<VmpMediaEpisodeEntity> getFirstEpisodeEntity() const;
  // `share` followed by the num of the episode at `index`; "" when share is
  // nil or empty, the index is outside the list or the episode has no num.
  std::string shareUrlWithIndex(std::int64_t index) const;
};
