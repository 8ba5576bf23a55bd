#pragma once
// The favourites update request on its own (request key 17): the id batch
// of the unfinished favourites and the request with the last check time.
// Stateless; any thread.

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/Utility/VmpWebApiPort.h"

#include <optional>
#include <string>
#include <vector>

class VmpCollectionUpdateService {
public:
  // The ids of the favourites that are not finished, in list order, at most
  // 20, joined by ",". With `unfinishedOnly` (the manager's own check) a
  // favourite counts only when its isEnd is exactly "0"; otherwise any
  // isEnd but "1" counts.
  static std::string getMediaIdStringFromArray(const std::vector<VMCollectItemDataBaseEntity>& items,
                                               bool unfinishedOnly = false);
  // Nothing when the list or its id batch is empty.
  static void requestForUpdateInfo(const std::vector<VMCollectItemDataBaseEntity>& items,
                                   const std::optional<std::string>& lastTime, VmpWebApiPort::Completion callback);
};
