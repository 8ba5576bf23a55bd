#pragma once
// One entry of the watch history: a long video ("media", also a download)
// or a short video ("video") with the episode, clarity, position and
// duration reached and the local time of its last save. Identity is the
// object: two records are the same entry only when they are one object.
// Main thread.

#include <memory>
#include <string>

class VmpPlayHistory {
public:
  static constexpr const char* kModelMedia = "media";
  static constexpr const char* kModelVideo = "video";

  std::string mediaId; // without the model prefix
  std::string mediaName;
  std::string mediaModel;
  std::string mtype; // channel id
  std::string poster;
  std::string still;
  std::string clarityCode;
  std::string clarityName;
  std::string episodeId;
  std::string episodeNum;
  std::string episodeName;
  double playPositionTime = 0;
  double mediaDuration = 0;

  // The media name alone when the episode name is empty or the same,
  // otherwise "<media>-<episode>".
  std::string showName() const {
    if (episodeName.empty() || episodeName == mediaName) return mediaName;
    return mediaName + "-" + episodeName;
  }
  // The table's key: "<model>-<id>".
  std::string storedKey() const { return mediaModel + "-" + mediaId; }

  // The local time of the last save, "yyyy-MM-dd HH:mm:ss"; an unset one is
  // filled with the current time when first read.
  const std::string& startPlayTime() const;
  void setStartPlayTime(std::string time) { m_startPlayTime = std::move(time); }

private:
  mutable std::string m_startPlayTime;
};
