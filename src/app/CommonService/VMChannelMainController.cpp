/*
 * Hands out one shared hub, made on first use, and passes list reads and requests on to its data
 * manager. Releasing drops just this reference: other holders keep the old hub, while the next
 * shareInstance makes another and calls create() again.
 */
#include "app/CommonService/VMChannelMainController.h"

namespace {
std::shared_ptr<VMChannelMainController>& instance() {
  static std::shared_ptr<VMChannelMainController> s;
  return s;
}
} // namespace

std::shared_ptr<VMChannelMainController> VMChannelMainController::shareInstance() {
  auto& s = instance();
  if (!s) s = std::make_shared<VMChannelMainController>(VMChannelListDataManager::create());
  return s;
}

void VMChannelMainController::releaseInstance() { instance().reset(); }

VMChannelMainController::VMChannelMainController(std::shared_ptr<VMChannelListDataManager> manager)
    : m_manager(std::move(manager)) {}

VMChannelListDataManager::ChannelList VMChannelMainController::getChannelListDataArray() const {
  // Without a manager the list is empty.
  return m_manager ? m_manager->getChannelListData() : VMChannelListDataManager::ChannelList{};
}

void VMChannelMainController::requestChannelListData() {
  if (m_manager) m_manager->requestChannelListData();
}
