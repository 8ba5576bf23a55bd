#pragma once
// Turns a play request (an episode of a long video, a short video, a live
// channel) into a task inside the kernel and tells the play task on which
// port of the kernel's web server the stream is served: a chain of three
// asynchronous steps (play information from the web API when the record has
// no 40-character hash, the add command, the port query), each reply
// re-entering the chain at the next step. The result, the port or 0 for
// failure, reaches the delegate on the main queue.
//
// Each play task makes its own manager; each manager has its own engine
// (which observes the kernel replies but does not start the kernel) and
// works on the class-wide task store. The port, once known, is reused for
// the manager's later plays.
//
// Threads: the add operations build or find the record on the caller's
// thread and return it, then run the chain on the task queue; every other
// operation hands its work to the task queue. Replies arrive there too, so
// currentPlayTask and httpPort change only on the task queue.
//
// The kernel may never answer an add or a port query (its answer lost in a
// restart of the kernel or its transport): once the command has waited
// kKernelAnswerSeconds on the run-loop clock, the delegate is told 0 as for
// any failed add, and the answer, should it come after all, is dropped. Only
// the answer of the play that was last asked for reaches the delegate.

#include "app/Download/VmpDownloadEngine.h"
#include "app/Download/VmpTaskEntity.h"
#include "app/Download/VmpTaskManager.h"
#include "platform/Timer.h"

#include <cstdint>
#include <memory>
#include <string>

class VmpEntityMediaProfile;
class VmpMediaEpisodeEntity;
class VmpEntityVideoBaseInfo;

class VmpDownloadPlayTaskDelegate {
public:
  virtual ~VmpDownloadPlayTaskDelegate() = default;
  // The kernel web server's port, or 0 when the task could not be prepared.
  virtual void addPlayTaskSucess(int32_t port) = 0;
};

class VmpDownloadPlayTaskManager : public VmpDownloadMediaDelegate,
                                   public VmpDownloadEngineDelegate,
                                   public std::enable_shared_from_this<VmpDownloadPlayTaskManager> {
public:
  // How long an add or a port query may wait for the kernel's answer.
  static constexpr double kKernelAnswerSeconds = 20.0;

  static std::shared_ptr<VmpDownloadPlayTaskManager> create();
  ~VmpDownloadPlayTaskManager() override;

  void setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate> delegate) { m_delegate = std::move(delegate); }

  // Plays the store's task of that episode; nullptr (and nothing) when the
  // store has none.
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithMediaId(const std::string& mediaId, const std::string& episodeId);
  // The store's task of the episode, else a new play record; nullptr for a
  // missing episode.
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithMediaProfile(const std::shared_ptr<VmpEntityMediaProfile>& profile,
                                                             const std::shared_ptr<VmpMediaEpisodeEntity>& episode,
                                                             const std::string& clarityCode);
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithVideo(const std::shared_ptr<VmpEntityVideoBaseInfo>& video,
                                                      const std::string& channelId, const std::string& clarityCode);
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithLiveId(const std::string& liveId, const std::string& liveName,
                                                       const std::string& channelId);
  std::shared_ptr<VmpTaskEntity> addPlayMediaTask(const std::shared_ptr<VmpTaskEntity>& task);
  std::shared_ptr<VmpTaskEntity> addPlayVideoTask(const std::shared_ptr<VmpTaskEntity>& task);

  // Seconds; sent as milliseconds (32-bit product, sign-extended).
  void setPlayTaskDownloadPos(int32_t seconds);
  void queryPlayTask();
  void startDownloadPlayTask();
  void stopDownloadPlayTask();
  // Ends the play of `record` (nullptr: of whatever plays). A stop that
  // arrives after the next play's add leaves that play alone and only
  // releases its own record's request and kernel task.
  void removePlayTask(std::shared_ptr<VmpTaskEntity> record = nullptr);
  void setCurrentTask(const std::shared_ptr<VmpTaskEntity>& task);

  // The chain's steps (task queue).
  void downloadPlayMediaTask(const std::shared_ptr<VmpTaskEntity>& task);
  void downloadPlayVideoTask(const std::shared_ptr<VmpTaskEntity>& task);
  void downloadPlayLiveTask(const std::shared_ptr<VmpTaskEntity>& task);
  bool reuestMediaPlayInfo(const std::shared_ptr<VmpTaskEntity>& task);
  bool reuestVideoPlayInfo(const std::shared_ptr<VmpTaskEntity>& task);
  bool reuestLivePlayInfo(const std::shared_ptr<VmpTaskEntity>& task);
  bool addMediaTask(const std::shared_ptr<VmpTaskEntity>& task);
  bool addVideoTask(const std::shared_ptr<VmpTaskEntity>& task);
  bool addLiveTask(const std::shared_ptr<VmpTaskEntity>& task);
  bool queryHttpPort();
  void notifyPlayerToPlay(int32_t port);

  // VmpDownloadMediaDelegate
  void reuestMediaPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) override;
  void reuestVideoPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) override;
  void reuestLivePlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) override;
  // VmpDownloadEngineDelegate
  void addMediaTaskFinished(const std::string& hashId, int32_t errorCode, int32_t serialNum) override;
  void addVideoTaskFinished(const std::string& hashId, int32_t httpPort, int32_t errorCode,
                            int32_t serialNum) override;
  void addLiveTaskFinished(const std::string& hashId, int32_t errorCode, int32_t serialNum) override;
  void queryTaskFinished(const std::string& hashId, float downloadSpeed, float downloadProgress,
                         int32_t errorCode) override;
  void getTaskDownloadPosFinished(const std::string& hashId, float downloadTime) override;
  void getHttpPortFinished(int32_t port) override;

  // Task queue.
  int32_t httpPort() const { return m_httpPort; }
  std::shared_ptr<VmpTaskEntity> currentPlayTask() const { return m_currentPlayTask; }

private:
  VmpDownloadPlayTaskManager() = default;
  enum class AddKind { kMedia, kLive, kVideo };
  void addTaskFinished(AddKind kind, const std::string& hashId, int32_t port, int32_t errorCode, int32_t serialNum);
  void afterPlayInfo(const std::shared_ptr<VmpTaskEntity>& task, AddKind kind);
  void onTaskQueue(std::function<void(VmpDownloadPlayTaskManager&)> work);
  // Main thread: the play asked for last waits for its answer.
  void awaitAnswer(const std::shared_ptr<VmpTaskEntity>& task);
  void stopAwaiting();
  // Task queue: a command of `task` went to the kernel; its answer is due
  // within kKernelAnswerSeconds from now.
  void kernelAnswerDue(const std::shared_ptr<VmpTaskEntity>& task);

  int32_t m_httpPort = -1;
  std::weak_ptr<VmpDownloadPlayTaskDelegate> m_delegate; // main thread only
  // Main thread only: the record whose answer the delegate waits for (none
  // once answered, timed out or removed) and the time-out of its kernel step.
  std::shared_ptr<VmpTaskEntity> m_awaited;
  std::shared_ptr<platform::runloop::Timer> m_answerTimeOut;
  std::shared_ptr<VmpDownloadEngine> m_downloadEngine;
  VmpTaskManager m_taskMgr;
  std::shared_ptr<VmpTaskEntity> m_currentPlayTask;
};
