#pragma once
// The face of the kernel that the download and play task managers see: it
// forwards their requests to the kernel service bridge (which gates them)
// and turns seven of the bridge's reply notifications into calls of one
// weakly held delegate. Every engine observes the same notifications, so a
// reply reaches every live engine's delegate; each delegate picks the
// replies that concern it (by hash and serial number).
//
// Threads: requests are made on the task queue; the notifications are
// posted there, so delegate calls run there too. An engine stops observing
// when it is destroyed.

#include "app/Download/VmpP2PCmd.h"
#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Every operation is optional: the defaults drop the reply.
class VmpDownloadEngineDelegate {
public:
  virtual ~VmpDownloadEngineDelegate() = default;
  virtual void enumTaskFinished(const std::vector<std::string>& /*hashIds*/) {}
  virtual void addMediaTaskFinished(const std::string& /*hashId*/, int32_t /*errorCode*/, int32_t /*serialNum*/) {}
  virtual void addVideoTaskFinished(const std::string& /*hashId*/, int32_t /*httpPort*/, int32_t /*errorCode*/,
                                    int32_t /*serialNum*/) {}
  virtual void addLiveTaskFinished(const std::string& /*hashId*/, int32_t /*errorCode*/, int32_t /*serialNum*/) {}
  virtual void queryTaskFinished(const std::string& /*hashId*/, float /*downloadSpeed*/, float /*downloadProgress*/,
                                 int32_t /*errorCode*/) {}
  virtual void getTaskDownloadPosFinished(const std::string& /*hashId*/, float /*downloadTime*/) {}
  virtual void getHttpPortFinished(int32_t /*port*/) {}
};

class VmpDownloadEngine : public std::enable_shared_from_this<VmpDownloadEngine> {
public:
  // An engine observing the seven notifications (init).
  static std::shared_ptr<VmpDownloadEngine> create();
  // The same, then starts the kernel through the bridge (initP2PService).
  // Once per process, on the task queue, as its first kernel work.
  static std::shared_ptr<VmpDownloadEngine> createP2PService();
  ~VmpDownloadEngine();
  VmpDownloadEngine(const VmpDownloadEngine&) = delete;
  VmpDownloadEngine& operator=(const VmpDownloadEngine&) = delete;

  std::shared_ptr<VmpDownloadEngineDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(std::weak_ptr<VmpDownloadEngineDelegate> delegate) { m_delegate = std::move(delegate); }

  void setMaxTaskNumber(int32_t count);
  void enumAllTasks();
  void addMediaTask(const std::string& url, const std::string& savePath, VmpSerialPlace serialNum);
  void addVideoTask(const std::string& hashId, const std::string& fileName, VmpSerialPlace serialNum);
  void addLiveTask(const std::string& url, const std::string& savePath, VmpSerialPlace serialNum);
  void queryTask(const std::string& hashId);
  void queryDowloadPos(const std::string& hashId);
  void startTask(const std::string& hashId);
  void stopTask(const std::string& hashId);
  void deleteTask(const std::string& hashId);
  void startPlayTask(const std::string& hashId);
  void stopPlayTask(const std::string& hashId);
  void setDownloadPos(const std::string& hashId, uint64_t downloadPos);
  void getHttpPort();
  void setMaxUploadSpeed(int32_t limit);
  void setNetWorkType(int32_t type);
  void setIpAdress(int32_t address);

private:
  VmpDownloadEngine() = default;
  void observe();

  std::weak_ptr<VmpDownloadEngineDelegate> m_delegate;
};
