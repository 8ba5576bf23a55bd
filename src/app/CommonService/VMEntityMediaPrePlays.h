#pragma once
// Pre-plays (videos of a media with a play address per clarity) in the older
// media-detail format.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One pre-play video.
class VMEntityMediaPrePlay : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaPrePlay)
  std::optional<std::string> serialID;
  std::optional<std::string> videoID;
  std::optional<std::string> videoType;
  std::optional<std::string> videoName;
  std::optional<std::string> updateTime;
  VMNumber timeLen; // a decimal text arrives as its number
  std::optional<std::string> taskName;
  std::optional<std::string> totalPlayNum;
  std::optional<std::string> defaultClarity;
  std::optional<std::string> tvPlayUrl;
  std::optional<std::string> DvdPlayUrl;
  std::optional<std::string> HDvdPlayUrl;
  std::optional<std::string> SuperDvdPlayUrl;
};

class VMEntityMediaPrePlays : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaPrePlays)
  VMEntityList<VMEntityMediaPrePlay> PrePlays; // strict list rule (VmpEntityRules)
};
