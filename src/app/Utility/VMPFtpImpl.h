#pragma once
// Uploads one local file to an FTP folder through libcurl, reading it in
// blocks of 32,768 bytes and handing them on as the connection takes them.
// Stream events go to a weakly held delegate on the queue given to
// uploadStart (the caller's run loop: the main queue by default); the
// delegate reads ftpSendState on each: 0 sending, 1 sent, 2 failed. "Sent"
// is reported only once the server has confirmed the whole file.
//
// Ownership: held by shared_ptr; the running upload keeps it alive until
// the transfer ends. Threads: configure and start on one thread; the
// transfer runs on a worker of the process-wide background queue (pooled
// threads: none is made for an upload, and uploads still run side by side);
// the state may be read anywhere.

#include "app/Utility/VmpCurlHandles.h"
#include "platform/Queue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class VMPFtpImpl;

enum class VMPFtpStreamEvent : int32_t {
  kNone = 0,
  kOpenCompleted = 1,
  kHasBytesAvailable = 2,
  kHasSpaceAvailable = 4,
  kErrorOccurred = 8,
  kEndEncountered = 16,
};

class VMPFtpStreamDelegate {
public:
  virtual ~VMPFtpStreamDelegate() = default;
  virtual void streamHandleEvent(VMPFtpImpl& uploader, VMPFtpStreamEvent event) = 0;
};

class VMPFtpImpl : public std::enable_shared_from_this<VMPFtpImpl> {
public:
  static constexpr size_t kBufferSize = 32768;
  enum SendState : int32_t { kSending = 0, kSent = 1, kFailed = 2 };

  // `ftpURL` is the remote folder ("ftp://host:port/folder"); `ftpName` the
  // remote file name, appended as one path component.
  static std::shared_ptr<VMPFtpImpl> initWithFilePathName(std::string filePathName, std::string ftpURL,
                                                           std::string ftpName, std::string userName,
                                                           std::string password);
  ~VMPFtpImpl();

  // Opens the file and the connection's handle and starts the upload; false
  // (state 2) when the file cannot be opened, the URL is not one, or libcurl
  // refuses the handle. Null queue: the main queue.
  bool uploadStart(std::shared_ptr<platform::dispatch::Queue> eventQueue = nullptr);

  int32_t ftpSendState() const { return m_ftpSendState.load(); }
  void setFtpSendState(int32_t state) { m_ftpSendState.store(state); }
  void setStreamDelegate(std::weak_ptr<VMPFtpStreamDelegate> delegate);
  // The remote file's URL (folder + escaped name), once started.
  const std::string& remoteUrl() const { return m_remoteUrl; }

  // One step of the copy loop: gives the connection up to `capacity` bytes
  // at `destination`, reading the next block from the file when the last one
  // has gone. Returns the bytes given, 0 at the end of the file, -1 after a
  // read failure (state 2). Runs on the transfer's thread.
  int64_t onStreamEventHasSpaceAvailable(char* destination, size_t capacity);

  // Gives the copy loop its source, read from the stream's position on,
  // without starting a transfer: tests drive onStreamEventHasSpaceAvailable
  // through it as a fake connection would. REQUIRES: not started.
  void setFileStream(VmpFile file);

private:
  VMPFtpImpl(std::string filePathName, std::string ftpURL, std::string ftpName, std::string userName,
             std::string password);
  bool initStream();
  void setAccount();
  void transfer();
  void handleEvent(VMPFtpStreamEvent event);

  const std::string m_filePathName;
  const std::string m_ftpURL;
  const std::string m_ftpName;
  const std::string m_userNmae;
  const std::string m_password;

  // Owned by the transfer once started.
  VmpFile m_fileStream;
  VmpCurlEasy m_networkStream;
  VmpCurlSlist m_connectTo;
  std::array<char, kBufferSize> m_buffer{};
  uint64_t m_bufferOffset = 0;
  uint64_t m_bufferLimit = 0;
  uint64_t m_fileSize = 0;
  std::string m_remoteUrl;

  std::atomic<int32_t> m_ftpSendState{kSending};
  std::mutex m_mutex;
  std::weak_ptr<VMPFtpStreamDelegate> m_streamDelegate;         // guarded by m_mutex
  std::shared_ptr<platform::dispatch::Queue> m_eventQueue;      // guarded by m_mutex
  std::shared_ptr<platform::dispatch::Queue> m_transferQueue;   // guarded by m_mutex
};
