/*
 * Turns a template word into a channel page in two steps, word to number and number to controller,
 * and keeps the single factory that does so. The factory sits in a slot guarded by a mutex. The
 * lock covers only making, reading and dropping that slot; pages are built after it is released.
 */
#include "app/UI/Channel/VMChannelDetailFactory.h"

#include <mutex>

#include "app/CommonService/VMChannelMainController.h"
#include "app/UI/Channel/VMChannelVideoDetailController.h"
#include "app/UI/Channel/VmpChannelLongVideoDetailController.h"

namespace {

std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}

// Touch the slot only with instanceMutex() held; this function takes no lock itself.
std::shared_ptr<VMChannelDetailFactory>& instanceSlot() {
  static std::shared_ptr<VMChannelDetailFactory> slot;
  return slot;
}

} // namespace

std::shared_ptr<VMChannelDetailFactory> VMChannelDetailFactory::sharedInstance() {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  // The constructor is private, so std::make_shared could not reach it; the new expression runs
  // inside a member.
  if (!slot) slot.reset(new VMChannelDetailFactory());
  return slot;
}

// Callers that still hold the pointer keep the old factory alive; only the slot lets go of it.
void VMChannelDetailFactory::releaseInstance() {
  std::lock_guard lock(instanceMutex());
  instanceSlot().reset();
}

// The match is exact and case-sensitive. The numbers must agree with the cases in
// createChannelDetailViewWithTemplteType.
std::int32_t VMChannelDetailFactory::getTemplateType(const std::string& word) {
  if (word == "cmedia") return 2;
  if (word == "cstill") return 4;
  if (word == "cvariety") return 3;
  if (word == "cvideo") return 5;
  if (word == "cmusic") return 7;
  if (word == "clive") return 8;
  return 0;
}

std::shared_ptr<platform::ui::ViewController>
VMChannelDetailFactory::createChannelDetailViewWithTemplteType(const std::string& templateType,
                                                               const std::string& channelType,
                                                               const std::string& channelId,
                                                               const std::string& title) {
  switch (getTemplateType(templateType)) {
  case 2:
    return std::make_shared<VMChannelMediaDetailController>(templateType, channelType, channelId,
                                                            title);
  case 4:
    return std::make_shared<VmpChannelStillDetailController>(templateType, channelType, channelId,
                                                             title);
  case 5:
    return VMChannelVideoDetailController::create(templateType, channelType, channelId, title);
  case 7:
    return std::make_shared<VMChannelMusicDetailController>(templateType, channelType, channelId,
                                                            title);
  case 8:
    // Calling an empty std::function throws, so the maker is tested first.
    return m_liveChannelPageMaker
               ? m_liveChannelPageMaker(templateType, channelType, channelId, title)
               : nullptr;
  default:
    return nullptr;
  }
}

std::shared_ptr<platform::ui::ViewController> VMChannelDetailFactory::showChannelDetailsView(
    const std::string& templateType, const std::string& channelType, const std::string& channelId,
    const std::string& title) {
  // Recorded before the page is built, and it stays recorded even when the word yields no page.
  VMChannelMainController::shareInstance()->setCurTemplateType(templateType);
  return sharedInstance()->createChannelDetailViewWithTemplteType(templateType, channelType,
                                                                 channelId, title);
}
