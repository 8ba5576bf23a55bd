#pragma once
// Which item of which list of the media page plays: the play type (1 a short
// video of the related videos, 2 an item of the video topic, 3 an episode,
// 4 a trailer, 5 a highlight clip) and the index in that list. An info whose
// check failed when it was made keeps type 0 and index 0, and so matches no
// play type. Immutable; travels as a notification's object.

#include "platform/Object.h"

#include <cstdint>
#include <memory>

class VmpMediaPageSharedData;

class VmpCurrentPlayVideoInfo : public platform::foundation::Object {
public:
  enum Type : std::int32_t { kNone = 0, kShortVideo = 1, kTopicItem = 2, kEpisode = 3, kTrailer = 4, kHighlight = 5 };

  // Keeps (index, type) when checkInfoWithIndex(model, index, type) passes.
  VmpCurrentPlayVideoInfo(const VmpMediaPageSharedData& model, std::int64_t index, std::int32_t type);
  std::string class_name() const override { return "VmpCurrentPlayVideoInfo"; }

  // False for a negative index, a play type outside 1..5, a type that is not
  // valid under the model's play template, or an index past its list.
  static bool checkInfoWithIndex(const VmpMediaPageSharedData& model, std::int64_t index, std::int32_t type);
  bool isInPlayingWithType(std::int32_t type, std::int64_t index) const {
    return m_type == type && m_currentPlayIndex == index;
  }
  std::int32_t type() const { return m_type; }
  std::int64_t currentPlayIndex() const { return m_currentPlayIndex; }

private:
  std::int32_t m_type = kNone;
  std::int64_t m_currentPlayIndex = 0;
};
