#pragma once
// The record of an earlier play-history layout: texts only, each unset
// until given. Nothing in the application makes one; it stays so that the
// layout's names are known. A plain record.

#include <optional>
#include <string>

struct VMHistoryInfo {
  std::optional<std::string> cdnCid;
  std::optional<std::string> mediaID;
  std::optional<std::string> serialID;
  std::optional<std::string> playPositionTime;
  std::optional<std::string> playRate;
  std::optional<std::string> startPlayTime;
  std::optional<std::string> languageType;
  std::optional<std::string> mediaDuration;
  std::optional<std::string> serialindex;
};
