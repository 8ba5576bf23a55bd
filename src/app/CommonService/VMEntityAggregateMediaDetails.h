#pragma once
// Reply of request key 79: the profile of a media that several video sites
// offer, with the sites.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// The profile of an aggregate media.
class VMEntityAggregateMediaDetail : public VMEntityBase {
public:
  VM_ENTITY(VMEntityAggregateMediaDetail)
  std::optional<std::string> mid; // media id
  std::optional<std::string> name;
  std::optional<std::string> channel;
  std::optional<std::string> still;  // picture URL
  std::optional<std::string> poster; // picture URL
  std::optional<std::string> releaseData;
  std::optional<std::string> score;
  std::optional<std::string> director;
  std::optional<std::string> actor;
  std::optional<std::string> category;
  std::optional<std::string> area;
  std::optional<std::string> aword;
  std::optional<std::string> mediaDescription;
  std::optional<std::string> update;
  std::optional<std::string> isend; // series finished
};

// One site that offers the media.
class VMEntityAggregateMediaSource : public VMEntityBase {
public:
  VM_ENTITY(VMEntityAggregateMediaSource)
  std::optional<std::string> site_id;
  std::optional<std::string> name;
  std::optional<std::string> icon; // picture URL
};

class VMEntityAggregateMediaDetails : public VMEntityBase {
public:
  VM_ENTITY(VMEntityAggregateMediaDetails)
  std::shared_ptr<VMEntityAggregateMediaDetail>
      detail; // a JSON object under "detail" becomes this entity
  VMEntityList<VMEntityAggregateMediaSource> sites;
};
