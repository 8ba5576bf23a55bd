#pragma once
// What a play task tells the player UI about the item it plays: a plain
// record made anew for every UI update. Main thread.

#include <string>
#include <vector>

struct VmpPlayerInfo {
  std::string title;
  bool isFirstPlay = false;  // the play is in its first buffering
  bool isLocalMedia = false; // the record is a finished download
  double initPlayTime = 0;   // seconds the movie starts at
  bool isAutoPlayWhenBufferEnd = true;
  std::vector<std::string> bitrateList; // clarity names offered
  std::string curBitrate;               // clarity name played
  bool isPlayPrev = false;
  bool isPlayNext = false;
  int playType = 0; // 2 for a downloaded episode
};
