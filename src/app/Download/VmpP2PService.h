#pragma once
// The application's one client of the streaming kernel that runs in this
// process. It starts the kernel from the start record, registers the reply
// callback of the kernel's call interface and says hello; from then on it is
// the gate every command passes: a gated command runs only while the
// transport is healthy and the kernel has answered both the hello (513) and
// an enumeration (521) with a valid task count; otherwise it waits in
// blockCmdQueue, in order, while a 5-second retry says hello again (or
// enumerates) or, after a transport failure, restarts the kernel's
// interface. Queued commands run after the next valid enumeration reply,
// after whatever commands the enumeration notification's observers issue.
//
// Replies are copied on the transport's thread and handled on the task
// queue "com.velmorin.task": hello and enumeration by the bridge, every
// other reply by the reply parser (entities and notifications).
//
// Threads: every operation is called on the task queue (task_queue()), and
// both retry timers tick there; parseP2PServiceRespMsg is the exception (any
// thread). Hashes are 40 hexadecimal characters; an empty text counts as
// absent.

#include "VM/UI_Kernel_MSG.pb.h"
#include "app/Download/VmpP2PCmd.h"
#include "app/Download/VmpP2PServiceRespMsgParser.h"
#include "kernel/start/CVmStartRecord.h"
#include "platform/Queue.h"
#include "platform/TimerSource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The serial task queue of the kernel bridge and the download and play
// managers: created on first use, exactly once, never released.
std::shared_ptr<platform::dispatch::Queue> task_queue();

// The function registered with the call interface: hands the reply to the
// shared bridge and returns 0.
int32_t kernel_response_callback(PBSocketInterface::UI_MSG_RESP* reply);

class VmpP2PService : public std::enable_shared_from_this<VmpP2PService> {
public:
  static constexpr int32_t kClientType = 198;
  static constexpr double kRetryInterval = 5.0; // seconds

  static std::shared_ptr<VmpP2PService> sharedInstance();
  // Drops the shared instance and its timers (tests). Any thread.
  static void releaseInstance();

  // The 112-byte start record: the MAC text read as six "%X" groups joined
  // by ':' (low 8 bits each, a group that does not parse and those after it
  // are 0), the version (at most 31 bytes), client type 198, the IPv4 text
  // as inet_addr reads it, the bundle name (at most 63 bytes).
  static CVmStartRecord makeStartRecord(const std::string& macText, const std::string& version,
                                        const std::string& ipText, const std::string& bundleName);

  // Fills the start record from the device, starts the kernel, registers the
  // reply callback and says hello. Once, on the task queue, as the first
  // kernel work of the process.
  void loadP2PServiceInQueue();

  // Direct calls (whatever the handshake's state).
  void sendHelloMsg();
  void enumTasks();
  void queryTaskInfoWithHashId(const std::string& hashId);
  void getMp4InfoWithHashId(const std::string& hashId, int32_t segmentIndex, uint64_t fromTime);

  // Gated calls.
  void addVirtualTaskWithUrl(const std::string& url, const std::string& mediaSavePath, VmpSerialPlace serialNum);
  void addVideoTaskWithHashID(const std::string& hashId, const std::string& mediaName, VmpSerialPlace serialNum);
  void addLiveTaskWithUrl(const std::string& url, const std::string& mediaSavePath, VmpSerialPlace serialNum);
  void manageTaskWithHashID(const std::string& hashId, int32_t manageCode, int32_t value);
  void startTaskWithHashID(const std::string& hashId);
  void stopTaskWithHashID(const std::string& hashId);
  // Stop (2) then delete (5).
  void deleteTaskWithHashID(const std::string& hashId);
  void startPlayTaskWithHashID(const std::string& hashId);
  void stopPlayTaskWithHashID(const std::string& hashId);
  // Nothing for a negative index; the time travels as its low 32 bits.
  void setDownloadPos(const std::string& hashId, uint32_t segmentIndex, uint64_t fromTime);
  void getDownloadPos(const std::string& hashId, uint32_t segmentIndex, uint64_t fromTime);
  void queryTrackerInfoWithHashID(const std::string& hashId);
  void queryPeerInfoWithHashID(const std::string& hashId);
  void setGlobeParam(int32_t paramId, int32_t value);
  void getGlobeParam(int32_t paramId);
  // Global parameter 6 read: the kernel answers its web server's port.
  void getHttpPort();
  void setNetType(uint32_t netType);
  // Nothing for address 0.
  void setIpAddress(uint32_t address);
  void setMaxGlobalDownloadSpeed(int32_t limit);
  void setMaxGlobalUploadSpeed(int32_t limit);
  void setMaxTaskNumber(int32_t count);
  void reportSth(const std::string& text);
  void reportSth(const std::string& text, const std::string& hashId);

  int32_t getMsgSendSerialNum();

  // The gate: runs the command (true) or queues it (false).
  bool excuseP2PCmd(std::shared_ptr<VmpP2PCmd> command);
  // Runs queued commands in order until one does not run.
  void excuseBlockP2PCmds();
  bool isKernelActive();
  void reStartKernel();

  void restartKernelTimer();
  void stopRestartKernelTimer();
  void restartkernelTimerProc();
  void helloKernelTimer();
  void stopHelloKernelTimer();
  void helloKernelTimerProc();

  // Copies the reply and queues its handling on the task queue. Any thread.
  void parseP2PServiceRespMsg(const PBSocketInterface::UI_MSG_RESP& reply);

  // State, for tests and diagnostics (task queue).
  bool isHelloMsgReturn() const { return m_isHelloMsgReturn; }
  bool isEnumFinishedReturn() const { return m_isEnumFinishedReturn; }
  std::vector<std::string> blockedCommands() const;
  bool hasHelloTimer() const { return m_helloKernelTimer != nullptr; }
  bool hasRestartTimer() const { return m_restartKernelTimer != nullptr; }

private:
  VmpP2PService() = default;
  void handleReply(const PBSocketInterface::UI_MSG_RESP& reply);
  std::shared_ptr<platform::dispatch::TimerSource> makeTimer(void (VmpP2PService::*tick)());

  // Task queue only.
  std::deque<std::shared_ptr<VmpP2PCmd>> m_blockCmdQueue;
  VmpP2PServiceRespMsgParser m_respMsgParser;
  bool m_isHelloMsgReturn = false;
  bool m_isEnumFinishedReturn = false;
  std::shared_ptr<platform::dispatch::TimerSource> m_restartKernelTimer;
  std::shared_ptr<platform::dispatch::TimerSource> m_helloKernelTimer;
};
