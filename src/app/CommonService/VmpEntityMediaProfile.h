#pragma once
// Reply of request key 138: a media's profile. "id" and "cid" fill the
// inherited `mediaId` and `channelId`; "mediaId" and "channelId" fill them too.

#include "app/CommonService/VmpPlayableMediaProfile.h"

#include <memory>
#include <optional>
#include <string>

class VmpEntityMediaProfile : public VmpPlayableMediaProfile {
public:
  VM_ENTITY(VmpEntityMediaProfile)
  std::optional<std::string> releaseDate;
  std::optional<std::string> score;
  std::optional<std::string> director;
  std::optional<std::string> actor;
  std::optional<std::string> category;
  std::optional<std::string> area;
  std::optional<std::string> aword;
  std::optional<std::string> mediaDescription;
  std::optional<std::string> vv;
  std::optional<std::string> isend; // series finished
  std::optional<std::string> share; // share URL
};
