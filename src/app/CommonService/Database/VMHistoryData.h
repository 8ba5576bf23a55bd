#pragma once
// One play-history entry as the history service reads and writes it: a long
// video ("media") or a short video ("video") with the episode, clarity and
// position of its last play. A plain record; one thread at a time.

#include <optional>
#include <string>

struct VMHistoryData {
  std::string mid; // media or video id, without the model prefix
  std::string mediaName;
  std::string mediaModel; // "media" or "video"
  std::string mtype;
  std::string poster;
  std::string still;
  std::string mediaRate; // clarity code
  std::string playRateName;
  std::string serialID;
  std::optional<std::string> serialindex;
  std::string serialTitle;
  std::string showName; // not stored
  std::string startPlayTime; // "yyyy-MM-dd HH:mm:ss", so text order is time order
  std::string playPositionTime;
  double mediaDuration = 0;

  // Complete enough to be shown and stored.
  bool isValid() const;
};
