#pragma once
// Comments in the older media-detail format (no request key returns them).

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One comment in the older format.
class VMEntityMediaComment : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaComment)
  std::optional<std::string> content;
  std::optional<std::string> ctime;
  std::optional<std::string> score;
  std::optional<std::string> stars;
  std::optional<std::string> uhpic; // picture URL
  std::optional<std::string> uname;
};

class VMEntityMediaComments : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaComments)
  std::optional<std::string> total_vote_number;
  VMEntityList<VMEntityMediaComment> list; // strict list rule (VmpEntityRules)
};
