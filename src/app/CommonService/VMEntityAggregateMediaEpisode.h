#pragma once
// Reply of request key 80: the episodes of an aggregate media.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One episode.
class VMEntityAggregateMediaEpisodeItem : public VMEntityBase {
public:
  VM_ENTITY(VMEntityAggregateMediaEpisodeItem)
  std::optional<std::string> eid; // episode id
  std::optional<std::string> num; // episode number text
  std::optional<std::string> name;
};

class VMEntityAggregateMediaEpisode : public VMEntityBase {
public:
  VM_ENTITY(VMEntityAggregateMediaEpisode)
  std::optional<std::string> mtemplate; // play template
  std::optional<std::string> total;
  VMEntityList<VMEntityAggregateMediaEpisodeItem> episodes;
};
