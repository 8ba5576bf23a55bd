#pragma once
// The channel hub, made once at start-up: it owns the channel-list data
// manager (which asks for the list at once) and remembers the template of
// the last channel page it made. Main thread.

#include "app/CommonService/VMChannelListDataManager.h"

#include <memory>
#include <string>

class VMChannelMainController {
public:
  static std::shared_ptr<VMChannelMainController> shareInstance();
  // Forgets the hub (tests).
  static void releaseInstance();

  explicit VMChannelMainController(std::shared_ptr<VMChannelListDataManager> manager);

  VMChannelListDataManager::ChannelList getChannelListDataArray() const;
  void requestChannelListData();
  const std::string& curTemplateType() const { return m_curTemplateType; }
  void setCurTemplateType(std::string t) { m_curTemplateType = std::move(t); }
  const std::shared_ptr<VMChannelListDataManager>& dataManager() const { return m_manager; }

private:
  std::shared_ptr<VMChannelListDataManager> m_manager;
  std::string m_curTemplateType;
};
