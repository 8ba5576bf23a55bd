/*
 * Times a boot from its begin event to its end event and sends the records for it. Each begin goes
 * through bootInitWithMessageId, which replaces whatever was pending; report sends the pending
 * pair and clears it. The boot time outlives the report, because enterBackground measures the exit
 * record from it.
 */
#include "app/CommonService/VmpBootAndExitSQLogManager.h"

#include "app/CommonService/VmpExitSQLog.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "platform/Dispatch.h"

std::string VmpBootAndExitSQLogManager::messageId(const pf::Value& payload) {
  // A launch without a remote notification passes nil here and gets the empty text.
  const pf::Value& id = payload["customdata"]["msgID"];
  return id.is_nil() ? std::string() : VMUtility_UrlString::textOfValue(id);
}

void VmpBootAndExitSQLogManager::bootInitWithMessageId(const std::string& messageId, std::int64_t btype) {
  m_bootTime = VmpSQLogBase::now();
  m_bootSqLog = std::make_unique<VmpBootstrapSQLog>();
  m_bootSqLog->messageId = messageId;
  m_bootSqLog->btype = btype;
  m_spreadSqLog = std::make_unique<VmpSpreadSQLog>();
}

void VmpBootAndExitSQLogManager::launchBootBegin(const pf::Dictionary& options) {
  const pf::Value remote = options.count(kRemoteNotificationKey) ? options.at(kRemoteNotificationKey) : pf::Value();
  // The mere presence of either key counts as a notification start and gives btype 0; only the
  // remote one can supply a message id.
  const bool fromNotification = options.count(kRemoteNotificationKey) || options.count(kLocalNotificationKey);
  bootInitWithMessageId(messageId(remote), fromNotification ? 0 : 1);
}

void VmpBootAndExitSQLogManager::enterForgroudBootBegin() { bootInitWithMessageId("", 1); }

void VmpBootAndExitSQLogManager::enterForgroudBootEnd() {
  std::weak_ptr<int> alive = m_alive;
  // Since the report waits for a later turn, a notification begin that comes in this turn replaces
  // the pending record first, and btype 0 is sent instead of 1.
  platform::dispatch::main_queue()->async([this, alive] {
    // m_alive dies with the manager, so a block that runs later does not touch a destroyed object.
    if (alive.lock()) report();
  });
}

void VmpBootAndExitSQLogManager::reciveNotificationRemoteBootBegin(const pf::Value& payload) {
  bootInitWithMessageId(messageId(payload), 0);
}

void VmpBootAndExitSQLogManager::reciveNotificationLocalBegin() { bootInitWithMessageId("", 0); }

void VmpBootAndExitSQLogManager::report() {
  // A second end without a new begin finds nothing pending and sends nothing.
  if (!m_bootSqLog) return;
  // Seconds to milliseconds: a boot of 1.5 s gives 1500.
  m_bootSqLog->btime = (VmpSQLogBase::now() - m_bootTime.value_or(VmpSQLogBase::now())) * 1000.0;
  auto sender = VmpReportInterface::sharedInstance();
  sender->addASQLog(*m_bootSqLog);
  m_bootSqLog.reset();
  if (m_spreadSqLog) sender->addASQLog(*m_spreadSqLog);
  m_spreadSqLog.reset();
}

void VmpBootAndExitSQLogManager::enterBackground(std::uint64_t downloadTasks) {
  VmpExitSQLog record;
  // With no boot recorded the fallback is the current time, so the duration comes out near zero.
  record.usetm = (VmpSQLogBase::now() - m_bootTime.value_or(VmpSQLogBase::now())) * 1000.0;
  record.tn = downloadTasks;
  VmpReportInterface::sharedInstance()->addASQLog(record);
}
