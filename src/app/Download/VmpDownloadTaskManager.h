#pragma once
// The single owner of offline downloads. At start-up it loads the stored
// tasks, starts the kernel and routes statistics reports to it; afterwards
// it adds episode downloads, starts, pauses and deletes them, and keeps at
// most the user's maximum of them running in the kernel, handing each freed
// slot to the next task in the order tasks were added (paused tasks are
// never started by the scheduler). Running downloads are polled once a
// second until none is left; the poll, the kernel's replies and the
// network, switch, background and address events move tasks between the
// download states of VmpDownloadState.
//
// States 3 and 8 are never written: a held (8) or running (1) task comes
// back as running at the next start and is resumed first; one with a stored
// add state 1 is started in the kernel without a new add.
//
// Threads: every list change and kernel command runs on the serial task
// queue (task_queue()). The public operations hand their work to it:
// asynchronously for start, stop, add, the maximum and the events,
// synchronously for the four deletes (which also run in place when called
// on the task queue). startTask, startTasks and startCollectionTask first
// ask about the cellular switch on the caller's thread (the main thread)
// and may show the alert there. Kernel and record callbacks already arrive
// on the task queue; application-context events are moved there. Screens
// learn of changes through the task store's refresh notifications and
// "__DownloadTaskFinishedNotification__" (user info {"name_key": title}),
// all posted on the main queue.

#include "app/Download/VmpDownloadEngine.h"
#include "app/Download/VmpTaskEntity.h"
#include "app/Download/VmpTaskManager.h"
#include "app/Utility/VmpAppContext.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/TimerSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VmpCollectionTask;
class VmpCommonAlertView;
class VmpEntityMediaProfile;
class VmpMediaEpisodeEntity;

class VmpDownloadTaskManager : public VmpDownloadMediaDelegate,
                               public VmpDownloadEngineDelegate,
                               public VmpAppContextDelegate,
                               public std::enable_shared_from_this<VmpDownloadTaskManager> {
public:
  using Tasks = VmpTaskManager::Tasks;
  using Episodes = std::vector<std::shared_ptr<VmpMediaEpisodeEntity>>;

  static constexpr const char* kTaskFinishedNotification = "__DownloadTaskFinishedNotification__";
  static constexpr const char* kTaskFinishedNameKey = "name_key";
  static constexpr const char* kStillUpdateKey = "DOWNLOAD_MEDIA_STILL_UPDATE";
  static constexpr const char* kCellularAlertMessage = "您需要在个人-设置中开启允许3G或4G网络下载开关，才能下载哦";
  static constexpr const char* kCellularAlertButton = "我知道了";
  static constexpr uint64_t kKeyMediaProfile = 138;
  static constexpr int32_t kMaxStillRetries = 2;

  // The process's manager, made once with its application context. Any thread.
  static std::shared_ptr<VmpDownloadTaskManager> sharedInstance();
  // Drops the shared manager, its engine and its timer (tests). The next
  // sharedInstance makes a new one whose context reads the application
  // state from `applicationState` when given.
  static void releaseInstance(std::function<std::int64_t()> applicationState = {});
  ~VmpDownloadTaskManager() override;

  // Start-up, once, after launch (returns at once): loads the store (with
  // the migration of an older table), routes statistics reports to the
  // kernel, starts the kernel with the stored maximum and resumes the
  // running tasks.
  void loadAllTask();
  // The settings screen stores the number first (VmpTaskUtility), then calls this.
  void setMaxDownloadTaskNumber(int32_t count);

  // Episodes of one media at a clarity, in order; episodes the store already
  // holds are skipped.
  void addTaskWithEpisodes(const Episodes& episodes, const std::shared_ptr<VmpEntityMediaProfile>& profile,
                           const std::string& clarityCode, const std::string& messageId);

  // User actions.
  void startTask(const std::shared_ptr<VmpTaskEntity>& task);
  void stopTask(const std::shared_ptr<VmpTaskEntity>& task);
  void startTasks(const Tasks& tasks);
  void stopTasks(const Tasks& tasks);
  void startCollectionTask(const std::shared_ptr<VmpCollectionTask>& collection);
  void stopCollectionTask(const std::shared_ptr<VmpCollectionTask>& collection);
  void deleteTask(const std::shared_ptr<VmpTaskEntity>& task);
  // The collection's finished tasks.
  void deleteCollectionTask(const std::shared_ptr<VmpCollectionTask>& collection);
  // All of the collection's tasks.
  void deleteCollectionTaskForPad(const std::shared_ptr<VmpCollectionTask>& collection);
  void deleteTasks(const Tasks& tasks, bool isTasksComplete);

  // Queries (any thread).
  uint64_t downloadTaskNums() const;
  // May the application keep running in the background: no switch holds
  // downloads back and some download runs.
  bool downloadEnterBackground() const;
  Tasks downloadingTaskArray() const { return VmpTaskManager::getDownloadingTasks(); }
  VmpTaskManager::Collections downloadFinishedTaskArray() const { return VmpTaskManager::getDownloadFinishedTasks(); }
  Tasks downloadUnFinishedTaskArray() const { return VmpTaskManager::getDownloadUnFinishedTasks(); }
  // The unfinished tasks and the play task when it is not a download
  // (debug overlay). Task queue.
  Tasks getP2PDownloadingTaskArray();
  std::shared_ptr<VmpAppContext> appContext() const { return m_appContext; }

  // Services for other subsystems.
  void reportToLowerService(const std::string& reportUrl);
  // The download statistics report of a record.
  void report(const std::shared_ptr<VmpTaskEntity>& task);
  // Debug overlay: type 2 tracker, 3 peers; other types nothing.
  void queryTaskInfoWithHashID(const std::string& hashId, int32_t queryType);
  // The one-time refresh of the collections' stills (Wi-Fi only).
  void updateMediaInfo();
  void requestMediaData(const std::string& mediaId);
  // Main queue: a profile answer updates the media's still; a failure is
  // retried at most twice per media.
  void handleData(const VmpApiResult& result);
  // The value of the request's "id" parameter (to the next '&' or the end);
  // nullopt without one.
  static std::optional<std::string> getMediaIDFromUrl(const std::string& url);

  // Steps (task queue).
  void beginDownloadTask(const std::shared_ptr<VmpTaskEntity>& task);
  void downloadTask(const std::shared_ptr<VmpTaskEntity>& task);
  bool reuestMediaDownloadInfo(const std::shared_ptr<VmpTaskEntity>& task);
  bool addMediaTask(const std::shared_ptr<VmpTaskEntity>& task);
  void runingTask(const std::shared_ptr<VmpTaskEntity>& task);
  void downloadTaskFinished(const std::shared_ptr<VmpTaskEntity>& task);
  void startWatingTask();
  void startDownloadingTask();
  void stopDownloadingTask();
  void deleteTaskFile(const std::shared_ptr<VmpTaskEntity>& task);
  // Whether the cellular switch holds downloads back; with `showAlert`
  // also tells the user (caller's thread).
  bool checkNetState(bool showAlert);
  void notifyPush(const std::shared_ptr<VmpTaskEntity>& task);

  // The 1-second progress poll (task queue).
  void startQueryTaskInfoTimer();
  void stopQueryTaskInfoTimer();
  void queryTask();
  bool hasQueryTaskInfoTimer() const { return m_queryTaskInfoTimer != nullptr; }

  // VmpDownloadEngineDelegate
  void enumTaskFinished(const std::vector<std::string>& hashIds) override;
  void addMediaTaskFinished(const std::string& hashId, int32_t errorCode, int32_t serialNum) override;
  void queryTaskFinished(const std::string& hashId, float downloadSpeed, float downloadProgress,
                         int32_t errorCode) override;
  void getTaskDownloadPosFinished(const std::string& hashId, float downloadTime) override;
  // VmpDownloadMediaDelegate
  void reuestMediaDownloadInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) override;
  // VmpAppContextDelegate (posting thread; the work moves to the task queue)
  void onNetWorkChangeToWiFi() override;
  void onNetWorkChangeTo3G() override;
  void onNetWorkDisabled() override;
  void on3GSwitchOpen() override;
  void on3GSwitchClose() override;
  void onAppWillEnterForeground() override;
  void onAppDidEnterBackground() override;
  void onLocalIpChanged() override;

private:
  VmpDownloadTaskManager() = default;
  void onTaskQueue(std::function<void(VmpDownloadTaskManager&)> work);
  void onTaskQueueSync(const std::function<void(VmpDownloadTaskManager&)>& work);
  bool switchHoldsDownloads() const;

  // Constant after construction.
  std::shared_ptr<VmpAppContext> m_appContext;
  // Task queue only.
  std::shared_ptr<VmpDownloadEngine> m_downloadEngine;
  VmpTaskManager m_taskMgr;
  std::shared_ptr<platform::dispatch::TimerSource> m_queryTaskInfoTimer;
  Tasks m_p2pDownloadingTaskArray;
  // Main thread only.
  std::shared_ptr<VmpCommonAlertView> m_alertView;
  // Task queue (entries) and main queue (retries).
  std::mutex m_retryMutex;
  std::map<std::string, int32_t> m_mediaStillUpdateRetryNumber; // guarded by m_retryMutex
};
