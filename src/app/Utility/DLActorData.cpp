/*
 * Builds one download item, with a factory that refuses incomplete input in front of a plain
 * constructor.
 */
#include "app/Utility/DLActorData.h"

DLActorData::DLActorData(std::string url, std::string tempPath, std::string savePath, std::any assistantObj,
                         uint64_t timeoutSecondes)
    : m_url(std::move(url)), m_tempPath(std::move(tempPath)), m_savePath(std::move(savePath)),
      m_timeoutSeconds(timeoutSecondes), m_assistantObj(std::move(assistantObj)) {}

std::shared_ptr<DLActorData> DLActorData::DLActorDataWithURL(std::string url, std::string tempPath,
                                                             std::string savePath, std::any assistantObj,
                                                             uint64_t timeoutSecondes) {
  // Any of the three being empty gives null, which callers must expect; DLActor drops such items.
  // The constructor makes no such check, so items should be made here.
  if (url.empty() || tempPath.empty() || savePath.empty()) return nullptr;
  return std::make_shared<DLActorData>(std::move(url), std::move(tempPath), std::move(savePath),
                                       std::move(assistantObj), timeoutSecondes);
}
