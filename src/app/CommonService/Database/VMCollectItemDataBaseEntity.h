#pragma once
// One favourite as the favourites table (VMCollectInformation) stores it.
// A plain record; one thread at a time.

#include <string>

struct VMCollectItemDataBaseEntity {
  std::string mid;        // media id, or video id for a short video
  std::string createTime; // Unix seconds with fraction, "%f"
  std::string updateInfo;
  bool isNew = false;
  std::string isEnd; // "1" finished, "0" not
  std::string mediaName;
  std::string mediaType;
  std::string programType;
  std::string mediaModel; // "mplay" long video, "vplay" short video
  std::string picture;

  bool operator==(const VMCollectItemDataBaseEntity&) const = default;
};
