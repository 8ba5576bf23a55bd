/*
 * Turns a list of favourites into one web API request: the loop gathers the ids, the trim drops
 * the comma left after the last, and the batch goes out with the last check time.
 */
#include "app/CommonService/Database/VmpCollectionUpdateService.h"

#include "app/CommonService/Database/VmpCollectManager.h"

#include <cctype>

namespace {

// Leading and trailing punctuation goes, as the id batch is trimmed.
std::string trimPunctuation(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::ispunct(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::ispunct(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

} // namespace

std::string VmpCollectionUpdateService::getMediaIdStringFromArray(const std::vector<VMCollectItemDataBaseEntity>& items,
                                                                  bool unfinishedOnly) {
  std::string ids;
  int taken = 0;
  for (const auto& item : items) {
    if (taken >= VmpCollectManager::kUpdateBatch) break;
    // An empty isEnd counts in the default form, which requestForUpdateInfo uses, but not with
    // unfinishedOnly.
    const bool unfinished = unfinishedOnly ? item.isEnd == "0" : item.isEnd != "1";
    if (!unfinished) continue;
    ids += item.mid + ",";
    // Only favourites taken use up the limit; finished ones skipped on the way do not.
    ++taken;
  }
  return trimPunctuation(ids);
}

void VmpCollectionUpdateService::requestForUpdateInfo(const std::vector<VMCollectItemDataBaseEntity>& items,
                                                      const std::optional<std::string>& lastTime,
                                                      VmpWebApiPort::Completion callback) {
  if (items.empty()) return;
  const std::string ids = getMediaIdStringFromArray(items);
  // On this return, as on the one for an empty list, the callback is never called, so callers must
  // not wait for it.
  if (ids.empty()) return;
  VmpApiRequest request;
  request.requestKey = VmpCollectManager::kUpdateRequestKey;
  request.requestParaments["ids"] = ids;
  request.requestParaments["ts"] = lastTime.value_or("");
  VmpWebApiPort::asynRequestData(std::move(request), std::move(callback));
}
