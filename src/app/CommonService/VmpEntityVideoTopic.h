#pragma once
// Reply of request key 149: a video topic with its videos.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VmpEntityVideoTopic : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityVideoTopic)
  std::optional<std::string> topicId;
  std::optional<std::string> name;
  std::optional<std::string> focus;
  std::optional<std::string> still;  // picture URL
  std::optional<std::string> poster; // picture URL
  std::optional<std::string> aword;
  std::optional<std::string> brief;
  std::optional<std::string> total;
  VMEntityList<VmpEntityRelateVideo>
      videos; // empty (not nil) when "videos" is not a list of objects

  // Index of the first video with that id; -1 when none has it.
  std::int64_t indexWithVideoId(const std::optional<std::string>& videoId) const;
};
