#pragma once
// Turns the application's life-cycle events into boot and exit records: a
// begin stamps the boot time and makes a pending bootstrap and partner start
// record; the matching end sends both once; going to the background sends
// an exit record measured from the last boot's begin. Owned by the
// application delegate; main thread.

#include "app/CommonService/VmpBootstrapSQLog.h"
#include "app/CommonService/VmpSpreadSQLog.h"
#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VmpBootAndExitSQLogManager {
public:
  static constexpr const char* kRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
  static constexpr const char* kLocalNotificationKey = "UIApplicationLaunchOptionsLocalNotificationKey";

  void launchBootBegin(const pf::Dictionary& launchOptions);
  void launchBootEnd() { report(); }
  void enterForgroudBootBegin();
  // Reports from the main queue's next turn.
  void enterForgroudBootEnd();
  void reciveNotificationRemoteBootBegin(const pf::Value& payload);
  void reciveNotificationRemoteBootEnd() { report(); }
  void reciveNotificationLocalBegin();
  void reciveNotificationLocalEnd() { report(); }
  void enterBackground(std::uint64_t downloadTasks);
  // The text at "customdata", then "msgID"; empty when absent.
  static std::string messageId(const pf::Value& payload);

  bool hasPendingBoot() const { return m_bootSqLog != nullptr; }

private:
  void bootInitWithMessageId(const std::string& messageId, std::int64_t btype);
  void report();

  std::optional<double> m_bootTime;
  std::unique_ptr<VmpBootstrapSQLog> m_bootSqLog;
  std::unique_ptr<VmpSpreadSQLog> m_spreadSqLog;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0); // for the posted foreground end
};
