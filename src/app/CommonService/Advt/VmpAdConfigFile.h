#pragma once
// The ad configuration file: for every placement the URL of its delivery
// request, and the monitoring SDK's configuration URL. Every field is
// optional; a key missing from the answer leaves its field none.

#include "app/Utility/VMEntityBase.h"

#include <array>
#include <optional>
#include <string>

class VmpAdConfigFile : public VMEntityBase {
public:
  VM_ENTITY(VmpAdConfigFile)
  std::optional<std::string> launch_pic_ad;      // ap 0
  std::optional<std::string> icon_ad;            // ap 1
  std::optional<std::string> frontpage_focus_ad; // ap 2
  std::optional<std::string> frontpage_video_ad; // ap 3
  std::optional<std::string> online_preroll_ad;  // ap 5
  std::optional<std::string> local_preroll_ad;   // ap 6
  std::optional<std::string> online_pause_ad;    // ap 7
  std::optional<std::string> local_pause_ad;     // ap 8
  std::optional<std::string> mma_config;         // the monitoring SDK's configuration
  std::optional<std::string> frontpage_feed_ad;  // ap 4

  // The ten key names, in the order above.
  static const std::array<const char*, 10>& keys();
  // The field of a key name, or nullptr for any other name.
  std::optional<std::string>* field(std::string_view key);
  const std::optional<std::string>* field(std::string_view key) const;
  // The delivery URL of placement `ap` (0 to 8), or none.
  std::optional<std::string> urlForPlacement(std::int64_t ap) const;
};
