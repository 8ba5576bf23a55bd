#pragma once
// The part of a media's profile that playback needs. The media page also
// makes one itself and sets only `name`.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpPlayableMediaProfile : public VMEntityBase {
public:
  VM_ENTITY(VmpPlayableMediaProfile)
  std::optional<std::string> mediaId;
  std::optional<std::string> name;
  std::optional<std::string> still;  // picture URL
  std::optional<std::string> poster; // picture URL
  std::optional<std::string> channelId;
  std::optional<std::string> channel;
  std::optional<std::string> update;
};
