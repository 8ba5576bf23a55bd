#pragma once
// Reply of request keys 142 and 143: users' comments on a media or a video.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One comment; the comment screen also makes one for a comment just posted.
class VmpCommentEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpCommentEntity)
  std::optional<std::string> uname; // user's display name
  std::optional<std::string> uicon; // user's picture URL
  std::optional<std::string> time;
  std::optional<std::string> content; // comment text
};

class VmpEntityComments : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityComments)
  std::optional<std::string> total; // number of comments
  VMEntityList<VmpCommentEntity> comments;
};
