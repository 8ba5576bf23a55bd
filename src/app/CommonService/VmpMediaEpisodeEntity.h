#pragma once
// One episode of a media. Playback also builds episodes from play-history and
// task records, the media page's cells from advance videos and prevues.

#include "app/Utility/VMEntityBase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VmpMediaEpisodeEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMediaEpisodeEntity)
  std::optional<std::string> episodeId;
  std::optional<std::string> num; // episode number text; set it with setNum()
  std::int64_t episodeNum = 0;    // integer value of num
  std::optional<std::string> name;
  bool isSelected = false; // the episode selected in a list
  bool isDownload = false; // the episode chosen for download

  // Stores the number text and its integer value in episodeNum (0 for nil or
  // a text without a leading number). Loading and archive restores use it.
  void setNum(std::optional<std::string> value);
};

// True when an episode number reads as a date-like number (its integer value
// is at least 100, as an eight-digit date is); false for nil and "". Episode
// lists then show number and name together in a taller row.
bool episode_num_is_date(const std::optional<std::string>& num);
