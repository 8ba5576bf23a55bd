#pragma once
// Reply of request key 99: the streams of one live channel by clarity, and
// the one to play.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// The stream of one clarity.
class VmpLivePlayInfoEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLivePlayInfoEntity)
  std::optional<std::string> clarityName;
  std::optional<std::string> clarityCode;
  std::optional<std::string> hashId; // info hash text of the live stream
};

class VmpLivePlayInfoListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLivePlayInfoListEntity)
  std::optional<std::string> liveId;
  std::optional<std::string> liveName;            // the channel name; the task's media name
  std::optional<std::string> selectedClarityCode; // the clarity code to play
  // One entry per clarity. Anything but an array whose first element is an
  // entry or an object (nil included) leaves the list as it was.
  VMEntityList<VmpLivePlayInfoEntity> allKindOfClarityPlayInfos;

  // The entry whose clarityCode equals selectedClarityCode; else (nil code
  // included) the first entry; nullptr for an empty or absent list.
  std::shared_ptr<VmpLivePlayInfoEntity> selectedPlayInfo() const;
};
