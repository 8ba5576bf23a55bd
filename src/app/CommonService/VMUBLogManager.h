#pragma once
// The behaviour log: short lines about what the user does in the screens,
// one file per day, zipped and uploaded later on Wi-Fi. Off until the
// log-upload switch (request key 77) answers "1"; then on for the rest of
// the process. Writing and the start of an upload pass run in call order on
// the serial queue "VMUBLogManager"; the uploads go on from the main queue.
//
// One instance for the process, made under a lock. Any thread.

#include "app/CommonService/VMUBLogBase.h"
#include "app/CommonService/VmpUBLogReporter.h"
#include "platform/Queue.h"

#include <atomic>
#include <memory>
#include <string>

class VMUBLogManager : public std::enable_shared_from_this<VMUBLogManager> {
public:
  static std::shared_ptr<VMUBLogManager> sharedInstance();
  static void releaseInstance();

  // Asks the switch (at launch and at every return to the foreground).
  void getUploadConfig();
  // Appends one line when the log is on; otherwise nothing.
  void addAUBLog(const std::string& text);
  // Starts an upload pass when the log is on and the network is Wi-Fi.
  void reportUBLog();

  bool canUpload() const { return m_canUpload.load(); }
  // Waits until the queue has run what was handed to it (tests).
  void waitUntilIdle();
  VmpUBLogReporter& logReporter() { return m_logReporter; }

private:
  VMUBLogManager();

  const std::shared_ptr<platform::dispatch::Queue> m_ubQueue;
  std::atomic<bool> m_canUpload{false};
  // Used on m_ubQueue only.
  VMUBLogBase m_logEntity;
  VmpUBLogReporter m_logReporter;
};
