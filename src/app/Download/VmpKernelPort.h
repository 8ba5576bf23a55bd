#pragma once
// The calls the kernel bridge makes into the kernel that runs in this
// process: its start and restart entry points and the application-side call
// interface (common/SocketInterface). The real port forwards to them; tests
// install a fake that records the calls and plays the kernel's replies
// through the registered callback.
//
// Hashes are 20 raw bytes except for addSmallVideoTask (40 hexadecimal
// characters, as the kernel reads it). Every sending call returns at once.
// Threads: the bridge calls the port on the task queue only; install()
// before the bridge starts.

#include "common/SocketInterface/CVmUIInterfaceIO.h"
#include "kernel/start/CVmStartRecord.h"

#include <cstdint>
#include <memory>
#include <string>

class VmpKernelPort {
public:
  virtual ~VmpKernelPort() = default;

  // kernel_start: 0 when this call started the kernel, -1 otherwise.
  virtual int32_t kernelStart(const CVmStartRecord& record) = 0;
  // kernel_restart: re-registers the local servers with the kernel's pool.
  virtual int32_t kernelRestart() = 0;
  // Creates and connects the loopback transport (once) and registers the
  // reply callback, which runs on the transport's thread.
  virtual int32_t registerCallback(VmUIReplyCallback callback) = 0;
  // Discards the transport, makes and connects a new one with the callback
  // and sends a hello (which waits like sendHello).
  virtual int32_t reconnect(VmUIReplyCallback callback) = 0;
  // True once the current transport failed to send, receive or parse.
  virtual bool transportFailed() = 0;
  // The serial number stamped on the last queued request.
  virtual int32_t lastSerial() = 0;

  // Hello (257); waits for the synchronous exchange's time-out.
  virtual void sendHello() = 0;
  virtual void addVirtualTask(const std::wstring& url, const std::wstring& savePath) = 0;
  virtual void addLiveTask(const std::wstring& url, const std::wstring& savePath) = 0;
  virtual void addSmallVideoTask(const std::string& hashHex, const std::wstring& mediaName) = 0;
  virtual void manageTask(const std::string& hash20, int32_t code, int32_t value) = 0;
  virtual void queryTaskInfoByHash(const std::string& hash20) = 0;
  virtual void queryTaskInfoAll() = 0;
  virtual void queryTrackerInfo(const std::string& hash20) = 0;
  virtual void queryPeerInfo(const std::string& hash20) = 0;
  virtual void setGlobeParam(int32_t param, int32_t value) = 0;
  virtual void getGlobeParam(int32_t param) = 0;
  virtual void setNetType(int32_t type) = 0;
  // Report (272); an empty hash sends it without one.
  virtual void report(const std::string& hash20, const std::wstring& text) = 0;
  virtual void getMp4Info(const std::string& hash20, int32_t index, int64_t time) = 0;
  virtual void setMp4TimePos(const std::string& hash20, int32_t index, int64_t time) = 0;

  // The installed port (the real one unless a test installed another).
  static std::shared_ptr<VmpKernelPort> current();
  // nullptr restores the real port.
  static void install(std::shared_ptr<VmpKernelPort> port);
};

// The port over the kernel in this process and the socket call interface.
class VmpRealKernelPort : public VmpKernelPort {
public:
  int32_t kernelStart(const CVmStartRecord& record) override;
  int32_t kernelRestart() override;
  int32_t registerCallback(VmUIReplyCallback callback) override;
  int32_t reconnect(VmUIReplyCallback callback) override;
  bool transportFailed() override;
  int32_t lastSerial() override;
  void sendHello() override;
  void addVirtualTask(const std::wstring& url, const std::wstring& savePath) override;
  void addLiveTask(const std::wstring& url, const std::wstring& savePath) override;
  void addSmallVideoTask(const std::string& hashHex, const std::wstring& mediaName) override;
  void manageTask(const std::string& hash20, int32_t code, int32_t value) override;
  void queryTaskInfoByHash(const std::string& hash20) override;
  void queryTaskInfoAll() override;
  void queryTrackerInfo(const std::string& hash20) override;
  void queryPeerInfo(const std::string& hash20) override;
  void setGlobeParam(int32_t param, int32_t value) override;
  void getGlobeParam(int32_t param) override;
  void setNetType(int32_t type) override;
  void report(const std::string& hash20, const std::wstring& text) override;
  void getMp4Info(const std::string& hash20, int32_t index, int64_t time) override;
  void setMp4TimePos(const std::string& hash20, int32_t index, int64_t time) override;
};
