#pragma once
// Videos in the older snake-case format (no request key returns them).

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// A video in the older format.
class VMEntityMediaVideo : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaVideo)
  std::optional<std::string> video_id;
  std::optional<std::string> video_type;
  std::optional<std::string> coverpic_url_c; // picture URL
  std::optional<std::string> video_name;
  std::optional<std::string> r_time;
  std::optional<std::string> timelen;
  std::optional<std::string> total_play_number;
};

class VMEntityMediaVideos : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMediaVideos)
  std::optional<std::string> total_related_number;
  VMEntityList<VMEntityMediaVideo> list; // strict list rule (VmpEntityRules)
};
