/*
 * Drives downloads by matching the stored task records held by m_taskMgr to the kernel tasks held
 * by m_downloadEngine. Public calls and application events are posted to the task queue, where
 * records, engine and poll timer are worked on. Starting a record is a chain of asynchronous
 * steps: fetch its hash, add it to the engine, start it, and each reply resumes the chain. While
 * something runs, a timer polls the engine, and the replies update progress, finish the task or
 * fail it. Whenever a slot may have become free, startWatingTask offers it to the remaining
 * records. Cellular and background switches can hold running tasks until an event resumes them.
 */
#include "app/Download/VmpDownloadTaskManager.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VmpDownloadSQLog.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpKernelReportService.h"
#include "app/Download/VmpP2PService.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_Network.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cctype>

namespace {

using Task = std::shared_ptr<VmpTaskEntity>;

// The code takes a hashId of exactly this length as a sign that the record's download information
// has arrived. Any other length, including empty, sends the record back to the information request
// and makes the kernel reply handlers ignore the hash.
constexpr size_t kHashLength = 40;

std::mutex g_instanceMutex;
std::shared_ptr<VmpDownloadTaskManager> g_instance;          // guarded by g_instanceMutex
std::function<std::int64_t()> g_applicationState;            // guarded by g_instanceMutex

std::string download_task_manager_text(const std::optional<std::string>& v) {
  return v.value_or(std::string());
}

std::string lower(std::string s) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Replies and polls concern only records that name a kernel task: a record
// still waiting for its information has no hash, and an empty hash must not
// match it.
bool hasHash(const Task& task) { return task && task->hashId.size() == kHashLength; }

} // namespace

// --- lifetime ---

std::shared_ptr<VmpDownloadTaskManager> VmpDownloadTaskManager::sharedInstance() {
  // The lock is held through the whole construction, so two first callers cannot build two
  // managers. The mutex is not recursive, so nothing called below may come back into
  // sharedInstance on this thread.
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance) {
    // The delegates are set after construction rather than in the constructor, because they need
    // the shared_ptr that owns the manager. g_instance is assigned last, so no caller gets a
    // manager without its context and engine.
    std::shared_ptr<VmpDownloadTaskManager> manager(new VmpDownloadTaskManager());
    manager->m_appContext = VmpAppContext::create(g_applicationState);
    manager->m_appContext->setDelegate(std::static_pointer_cast<VmpAppContextDelegate>(manager));
    // Gives work that runs before loadAllTask an engine to call. loadAllTask later replaces it
    // with the P2P one.
    manager->m_downloadEngine = VmpDownloadEngine::create();
    manager->m_downloadEngine->setDelegate(std::static_pointer_cast<VmpDownloadEngineDelegate>(manager));
    g_instance = manager;
  }
  return g_instance;
}

// Drops the shared manager and stores the state callback that the next sharedInstance call hands
// to its new context. The old manager is moved out under the lock but stopped outside it, so task
// queue work that calls sharedInstance meanwhile cannot deadlock with the sync below.
void VmpDownloadTaskManager::releaseInstance(std::function<std::int64_t()> applicationState) {
  std::shared_ptr<VmpDownloadTaskManager> old;
  {
    std::lock_guard lock(g_instanceMutex);
    old = std::move(g_instance);
    g_applicationState = std::move(applicationState);
  }
  if (!old) return;
  // The timer and the engine belong to the task queue.
  auto stop = [old] {
    old->stopQueryTaskInfoTimer();
    old->m_downloadEngine.reset();
  };
  // Waiting synchronously for a queue from work running on that same queue would never return, so
  // the stop runs inline in that case.
  if (task_queue()->is_current()) {
    stop();
  } else {
    task_queue()->sync(stop);
  }
}

VmpDownloadTaskManager::~VmpDownloadTaskManager() {
  // The timer's handler holds only a weak pointer, so the manager can be destroyed while the timer
  // is still armed, and it has to be cancelled here.
  if (m_queryTaskInfoTimer) m_queryTaskInfoTimer->cancel();
}

void VmpDownloadTaskManager::onTaskQueue(std::function<void(VmpDownloadTaskManager&)> work) {
  // The shared pointer in the closure keeps the manager alive until the work has run. The work
  // never runs inline, so callers must capture their arguments by value.
  task_queue()->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

// Returns only after the work is done, which is why the delete methods may capture their arguments
// by reference. Called from the task queue itself, it runs the work directly instead of waiting
// for itself.
void VmpDownloadTaskManager::onTaskQueueSync(const std::function<void(VmpDownloadTaskManager&)>& work) {
  if (task_queue()->is_current()) {
    work(*this);
    return;
  }
  auto self = shared_from_this();
  task_queue()->sync([&self, &work] { work(*self); });
}

bool VmpDownloadTaskManager::switchHoldsDownloads() const {
  return m_appContext->is3GNetWorkAndDownloadSwitchClosed() || m_appContext->isBackgroundAndDownloadSwitchClosed();
}

// --- start-up and configuration ---

void VmpDownloadTaskManager::loadAllTask() {
  onTaskQueue([](VmpDownloadTaskManager& self) {
    // Order matters here: the records must be loaded before startDownloadingTask walks them, and
    // the new engine needs its delegate and task limit before the first task is handed to it.
    self.m_taskMgr.loadAllTasks();
    VmpReportInterface::sharedInstance()->setLowerService(std::make_shared<VmpKernelReportService>());
    self.m_downloadEngine = VmpDownloadEngine::createP2PService();
    self.m_downloadEngine->setDelegate(std::static_pointer_cast<VmpDownloadEngineDelegate>(self.shared_from_this()));
    self.m_downloadEngine->setMaxTaskNumber(VmpTaskUtility::getMaxDownloadNumber());
    self.m_p2pDownloadingTaskArray.clear();
    self.startDownloadingTask();
  });
}

void VmpDownloadTaskManager::setMaxDownloadTaskNumber(int32_t count) {
  onTaskQueue([count](VmpDownloadTaskManager& self) {
    self.m_downloadEngine->setMaxTaskNumber(count);
    const Tasks running = VmpTaskManager::getDownloadingTasks();
    // A negative count keeps no task running. With 5 running and a count of 2, the first two stay
    // and the last three are stopped in the engine and then put back to waiting. With 2 running
    // and a count of 5, waiting tasks are started instead, and an equal count changes nothing.
    const size_t keep = static_cast<size_t>(std::max(0, count));
    if (keep > running.size()) {
      self.startWatingTask();
    } else if (keep < running.size()) {
      const Tasks surplus(running.begin() + static_cast<std::ptrdiff_t>(keep), running.end());
      for (const auto& task : surplus)
        self.m_downloadEngine->stopTask(task->hashId);
      for (const auto& task : surplus)
        self.m_taskMgr.waitingTask(task);
    }
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

// --- adding ---

void VmpDownloadTaskManager::addTaskWithEpisodes(const Episodes& episodes,
                                                 const std::shared_ptr<VmpEntityMediaProfile>& profile,
                                                 const std::string& clarityCode, const std::string& messageId) {
  onTaskQueue([episodes, profile, clarityCode, messageId](VmpDownloadTaskManager& self) {
    // Without a profile the media id is empty, and the duplicate check and the new records then
    // use that empty id.
    const std::string mediaId =
        profile ? download_task_manager_text(profile->mediaId) : std::string();
    for (const auto& episode : episodes) {
      if (!episode) continue;
      const std::string episodeId = download_task_manager_text(episode->episodeId);
      // One record per episode: the Media row is keyed by the episode, so a
      // second record would be lost at the next start and would share (and
      // on delete remove) the first one's kernel task.
      if (self.m_taskMgr.findTaskWithMediaId(mediaId, episodeId)) continue;
      Task task;
      const Task playing = self.m_taskMgr.getPlayingTask();
      if (playing && playing->mediaId == mediaId && playing->episodeId == episodeId) {
        // The episode being played is cloned at the requested clarity instead of being built from
        // the profile. It is reported here, while a record built in the other branch is reported
        // from reuestMediaDownloadInfoSucess, once its hash is known.
        task = playing->cloneTaskWithClarityCode(clarityCode);
        self.report(task);
      } else {
        task = VmpTaskEntity::create();
        task->mediaId = mediaId;
        if (profile) {
          task->mediaName = download_task_manager_text(profile->name);
          task->mediaStill = download_task_manager_text(profile->still);
          task->mediaPoster = download_task_manager_text(profile->poster);
          task->channelId = download_task_manager_text(profile->channelId);
        }
        task->messageId = messageId;
        task->clarityCode = clarityCode;
        task->episodeName = download_task_manager_text(episode->name);
        task->episodeId = episodeId;
        task->setEpisodeNum(download_task_manager_text(episode->num));
        // Waiting makes startWatingTask pick the record up, and not added makes addMediaTask
        // register it with the engine before it is started.
        task->downloadState = kDownloadStateWaiting;
        task->taskState = kTaskStateNotAdded;
      }
      self.m_taskMgr.saveTask(task);
    }
    // Runs once after the loop, so all new records are saved before slots are handed out.
    self.startWatingTask();
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

// --- user actions ---

void VmpDownloadTaskManager::startTask(const std::shared_ptr<VmpTaskEntity>& task) {
  // The switch is checked on the caller's thread before anything is queued. When it is closed the
  // user sees the alert and the record stays as it was.
  if (!task || checkNetState(true)) return;
  onTaskQueue([task](VmpDownloadTaskManager& self) {
    self.beginDownloadTask(task);
    self.m_taskMgr.notifyUIRefresh(task);
  });
}

void VmpDownloadTaskManager::stopTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  onTaskQueue([task](VmpDownloadTaskManager& self) {
    self.m_taskMgr.stopTask(task);
    self.m_taskMgr.notifyUIRefresh(task);
    self.m_downloadEngine->stopTask(task->hashId);
    // Comes last so that a waiting task can take the slot just given up.
    self.startWatingTask();
  });
}

void VmpDownloadTaskManager::startTasks(const Tasks& tasks) {
  if (checkNetState(true)) return;
  onTaskQueue([tasks](VmpDownloadTaskManager& self) {
    for (const auto& task : tasks)
      if (task) self.beginDownloadTask(task);
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

void VmpDownloadTaskManager::stopTasks(const Tasks& tasks) {
  onTaskQueue([tasks](VmpDownloadTaskManager& self) {
    for (const auto& task : tasks) {
      if (!task) continue;
      self.m_taskMgr.stopTask(task);
      self.m_downloadEngine->stopTask(task->hashId);
    }
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

void VmpDownloadTaskManager::startCollectionTask(const std::shared_ptr<VmpCollectionTask>& collection) {
  if (!collection || checkNetState(true)) return;
  onTaskQueue([collection](VmpDownloadTaskManager& self) {
    for (const auto& task : collection->downloadUnFinishedTasks())
      self.beginDownloadTask(task);
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

void VmpDownloadTaskManager::stopCollectionTask(const std::shared_ptr<VmpCollectionTask>& collection) {
  if (!collection) return;
  onTaskQueue([collection](VmpDownloadTaskManager& self) {
    for (const auto& task : collection->downloadUnFinishedTasks()) {
      self.m_taskMgr.stopTask(task);
      self.m_downloadEngine->stopTask(task->hashId);
    }
    self.startWatingTask();
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

void VmpDownloadTaskManager::deleteTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  // Synchronous, so the record is gone when the caller continues. The file step comes first
  // because it reads the record's state, hash and folder.
  onTaskQueueSync([&task](VmpDownloadTaskManager& self) {
    self.deleteTaskFile(task);
    self.m_taskMgr.deleteTask(task);
    self.startWatingTask();
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

void VmpDownloadTaskManager::deleteCollectionTask(const std::shared_ptr<VmpCollectionTask>& collection) {
  if (!collection) return;
  onTaskQueueSync([&collection](VmpDownloadTaskManager& self) {
    // The task manager decides which records go and calls back into deleteTaskFile for their data,
    // so records and files are removed in the same piece of queue work.
    self.m_taskMgr.deleteCollectionTask(collection, [&self](const Task& task) { self.deleteTaskFile(task); });
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

void VmpDownloadTaskManager::deleteCollectionTaskForPad(const std::shared_ptr<VmpCollectionTask>& collection) {
  if (!collection) return;
  onTaskQueueSync([&collection](VmpDownloadTaskManager& self) {
    self.m_taskMgr.deleteCollectionTaskForPad(collection, [&self](const Task& task) { self.deleteTaskFile(task); });
    self.startWatingTask();
    self.m_taskMgr.notifyUIRefresh(nullptr);
  });
}

void VmpDownloadTaskManager::deleteTasks(const Tasks& tasks, bool isTasksComplete) {
  onTaskQueueSync([&tasks, isTasksComplete](VmpDownloadTaskManager& self) {
    for (const auto& task : tasks) {
      if (!task) continue;
      self.m_taskMgr.deleteTask(task);
      // The caller's list still owns the record after the manager has dropped it, so its fields
      // can be read here.
      self.deleteTaskFile(task);
    }
    self.m_taskMgr.notifyUIRefresh(nullptr);
    // Deleting finished tasks frees no download slot, so nothing needs starting. Otherwise the
    // poll is resumed for what still runs and the freed slots are filled; an existing timer is
    // kept as it is.
    if (!isTasksComplete) {
      if (!VmpTaskManager::getDownloadingTasks().empty()) self.startQueryTaskInfoTimer();
      self.startWatingTask();
    }
  });
}

// --- queries and services ---

uint64_t VmpDownloadTaskManager::downloadTaskNums() const { return VmpTaskManager::getDownloadUnFinishedTasks().size(); }

// True only if neither switch holds downloads and at least one task is running, that is, if there
// is work to carry on in the background.
bool VmpDownloadTaskManager::downloadEnterBackground() const {
  if (switchHoldsDownloads()) return false;
  return !VmpTaskManager::getDownloadingTasks().empty();
}

// Rebuilds the list on each call. The playing task is appended only if no record has its hash, so
// three unfinished records plus an unsaved playing task give four entries, while a playing task
// that is also a record is not listed twice.
VmpDownloadTaskManager::Tasks VmpDownloadTaskManager::getP2PDownloadingTaskArray() {
  m_p2pDownloadingTaskArray = VmpTaskManager::getDownloadUnFinishedTasks();
  if (const Task playing = m_taskMgr.getPlayingTask()) {
    if (!m_taskMgr.findTaskWithHashId(lower(playing->hashId))) m_p2pDownloadingTaskArray.push_back(playing);
  }
  return m_p2pDownloadingTaskArray;
}

void VmpDownloadTaskManager::reportToLowerService(const std::string& reportUrl) {
  task_queue()->async([reportUrl] { VmpP2PService::sharedInstance()->reportSth(reportUrl); });
}

void VmpDownloadTaskManager::report(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  VmpDownloadSQLog log;
  log.infohash = task->hashId;
  log.mid = task->mediaId;
  log.eid = task->episodeId;
  log.bitrate = task->clarityCode;
  VmpReportInterface::sharedInstance()->addASQLog(log);
}

void VmpDownloadTaskManager::queryTaskInfoWithHashID(const std::string& hashId, int32_t queryType) {
  task_queue()->async([hashId, queryType] {
    // Type 2 asks for tracker information and type 3 for peer information; other values do
    // nothing.
    if (queryType == 2) VmpP2PService::sharedInstance()->queryTrackerInfoWithHashID(hashId);
    if (queryType == 3) VmpP2PService::sharedInstance()->queryPeerInfoWithHashID(hashId);
  });
}

void VmpDownloadTaskManager::updateMediaInfo() {
  auto& defaults = VmpAppStores::defaults();
  // The stored flag makes this a one-time job. It is written before the requests go out, so a
  // failed request is repeated only by handleData's retries and not by a later call. With a
  // network status other than 1 the flag stays unset and a later call can still do the work.
  if (!defaults.object(kStillUpdateKey).is_nil() || VmpWebApiPort::currentNetworkStatus() != 1) return;
  defaults.set(kStillUpdateKey, 1);
  defaults.synchronize();
  onTaskQueue([](VmpDownloadTaskManager& self) {
    for (const auto& collection : VmpTaskManager::getAllCollectionTasks()) {
      const std::string mediaId = collection->mediaId;
      if (mediaId.empty()) continue;
      {
        std::lock_guard lock(self.m_retryMutex);
        // emplace reports false for an id already in the map, so collections sharing a media id
        // cause one request. It also starts that id's retry count at 0.
        if (!self.m_mediaStillUpdateRetryNumber.emplace(mediaId, 0).second) continue;
      }
      self.requestMediaData(mediaId);
    }
  });
}

void VmpDownloadTaskManager::requestMediaData(const std::string& mediaId) {
  VmpApiRequest request;
  request.requestKey = kKeyMediaProfile;
  request.requestParaments = {{"id", mediaId}};
  // A weak pointer keeps a slow request from prolonging the manager's life; a reply that arrives
  // after its end is dropped.
  std::weak_ptr<VmpDownloadTaskManager> weak = shared_from_this();
  VmpWebApiPort::asynRequestData(std::move(request), [weak](const VmpApiResult& result) {
    platform::dispatch::main_queue()->async([weak, result] {
      if (auto self = weak.lock()) self->handleData(result);
    });
  });
}

// Runs on the main queue. Type 0 carries a profile whose still is stored, type 1 is retried, and
// other types are dropped.
void VmpDownloadTaskManager::handleData(const VmpApiResult& result) {
  if (result.returnType == 0) {
    VmpEntityMediaProfile profile;
    profile.loadFromDic(result.returnObj);
    const std::string mediaId = download_task_manager_text(profile.mediaId);
    const std::string still = download_task_manager_text(profile.still);
    if (mediaId.empty()) return;
    // Records are changed on the task queue only.
    onTaskQueue([mediaId, still](VmpDownloadTaskManager& self) {
      self.m_taskMgr.updateTask(mediaId, still);
      self.m_taskMgr.notifyUIRefresh(nullptr);
    });
    return;
  }
  if (result.returnType != 1) return;
  // The media id for a retry is taken from the URL of the request.
  const auto mediaId = getMediaIDFromUrl(result.requestUrl);
  if (!mediaId) return;
  {
    // The map is filled on the task queue and counted up here on the main queue, hence the mutex.
    // The count rises before each retry: a limit of 3 would allow the first request and three
    // more. The lock is released before the new request is made.
    std::lock_guard lock(m_retryMutex);
    const auto it = m_mediaStillUpdateRetryNumber.find(*mediaId);
    if (it == m_mediaStillUpdateRetryNumber.end() || it->second >= kMaxStillRetries) return;
    ++it->second;
  }
  requestMediaData(*mediaId);
}

std::optional<std::string> VmpDownloadTaskManager::getMediaIDFromUrl(const std::string& url) {
  // Only a parameter named "id" counts: "cid=" or "udid=" merely contain it.
  return VMUtility_UrlString::getURLParamValueWithKey(url, "id");
}

// --- steps ---

void VmpDownloadTaskManager::beginDownloadTask(const std::shared_ptr<VmpTaskEntity>& task) {
  // Leaving running records alone lets startWatingTask be called as often as needed without
  // restarting anything.
  if (task->downloadState == kDownloadStateDownloading) return;
  if (m_taskMgr.isOverMaxNumOfDownloadingTask()) {
    m_taskMgr.waitingTask(task);
  } else {
    m_taskMgr.startTask(task);
    downloadTask(task);
  }
}

// Each of the first two steps returns true when it has sent a request, and the reply then carries
// on. A new record without a hash goes through reuestMediaDownloadInfo,
// reuestMediaDownloadInfoSucess, addMediaTask, addMediaTaskFinished and runingTask. One that has
// its hash and is already added goes straight to runingTask.
void VmpDownloadTaskManager::downloadTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (reuestMediaDownloadInfo(task)) return;
  if (addMediaTask(task)) return;
  runingTask(task);
}

bool VmpDownloadTaskManager::reuestMediaDownloadInfo(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->hashId.size() == kHashLength) return false;
  // The delegate must be set before the request, since the answer comes back through it.
  task->delegate = std::static_pointer_cast<VmpDownloadMediaDelegate>(shared_from_this());
  task->reuestMediaDownloadInfo();
  return true;
}

bool VmpDownloadTaskManager::addMediaTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->taskState != kTaskStateNotAdded) return false;
  // The serial number travels with the request so that addMediaTaskFinished can tell which add a
  // reply belongs to.
  m_downloadEngine->addMediaTask(task->vmpUrl(), task->localDirName, task->addTaskSerialNum());
  return true;
}

void VmpDownloadTaskManager::runingTask(const std::shared_ptr<VmpTaskEntity>& task) {
  // The switches are tested again here because the network or the application state may have
  // changed while the information and add requests were under way. A held record is not started in
  // the engine; the Wi-Fi, switch-open and foreground events try it again.
  if (switchHoldsDownloads()) {
    task->downloadSpeed = 0;
    task->downloadState = kDownloadStateHeldBySwitch;
    return;
  }
  task->downloadState = kDownloadStateDownloading;
  m_downloadEngine->startTask(task->hashId);
  startQueryTaskInfoTimer();
}

void VmpDownloadTaskManager::downloadTaskFinished(const std::shared_ptr<VmpTaskEntity>& task) {
  // The notification goes first, while the record can still be looked up by its hash, and waiting
  // tasks are started only after the record has been marked finished.
  notifyPush(task);
  m_taskMgr.downloadTaskFinished(task);
  startWatingTask();
  m_taskMgr.notifyUIRefresh(task);
}

// Offers free slots in list order and skips paused records, which wait for the user. With one slot
// free and three waiting, the first starts and beginDownloadTask leaves the other two waiting.
void VmpDownloadTaskManager::startWatingTask() {
  for (const auto& task : VmpTaskManager::getDownloadUnFinishedTasks())
    if (task->downloadState != kDownloadStatePaused) beginDownloadTask(task);
}

void VmpDownloadTaskManager::startDownloadingTask() {
  // These records already count as running, so they go to downloadTask directly, without the limit
  // check in beginDownloadTask. Only then are slots still free offered to others.
  for (const auto& task : VmpTaskManager::getDownloadingTasks())
    downloadTask(task);
  startWatingTask();
  m_taskMgr.notifyUIRefresh(nullptr);
}

void VmpDownloadTaskManager::stopDownloadingTask() {
  // Event handlers can call this unconditionally: entering the background, for example, stops
  // nothing unless one of the switches holds downloads.
  if (!switchHoldsDownloads()) return;
  for (const auto& task : VmpTaskManager::getDownloadingTasks()) {
    task->downloadSpeed = 0;
    task->downloadState = kDownloadStateHeldBySwitch;
    m_downloadEngine->stopTask(task->hashId);
  }
  m_taskMgr.notifyUIRefresh(nullptr);
}

void VmpDownloadTaskManager::deleteTaskFile(const std::shared_ptr<VmpTaskEntity>& task) {
  // Local HLS data is removed directly as a folder, while data of other tasks is removed by the
  // engine under the task's hash.
  if (task->taskState == kTaskStateLocalHls) {
    // The folder is named by the hash; a stored name that could reach
    // outside the save folder deletes nothing.
    if (VmpTaskUtility::isPlainFolderName(task->hashId)) VMUtility_File::deleteFile(task->localDirName);
    return;
  }
  m_downloadEngine->deleteTask(task->hashId);
}

// Returns true when a download must not start. Only the cellular switch counts here, not the
// background one.
bool VmpDownloadTaskManager::checkNetState(bool showAlert) {
  const bool closed = m_appContext->is3GNetWorkAndDownloadSwitchClosed();
  if (closed && showAlert) {
    m_alertView = VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, "", kCellularAlertMessage,
                                                              kCellularAlertButton, {}, "", {});
  }
  return closed;
}

void VmpDownloadTaskManager::notifyPush(const std::shared_ptr<VmpTaskEntity>& task) {
  // The title is copied on this queue so that the main queue block does not touch the record. A
  // task without a title, or whose hash is no longer found, posts nothing.
  const std::string title = task->title();
  if (title.empty() || !m_taskMgr.findTaskWithHashId(task->hashId)) return;
  platform::dispatch::main_queue()->async([title] {
    VmpAppStores::center().post(kTaskFinishedNotification, pf::Value(),
                                pf::Dictionary{{kTaskFinishedNameKey, pf::Value(title)}});
  });
}

// --- progress poll ---

void VmpDownloadTaskManager::startQueryTaskInfoTimer() {
  // The pointer doubles as the running flag, so repeated calls keep a single timer.
  if (m_queryTaskInfoTimer) return;
  m_queryTaskInfoTimer = platform::dispatch::TimerSource::create(task_queue());
  // A zero start makes the first poll due at once, and later ones follow every second.
  m_queryTaskInfoTimer->set_timer(platform::Duration::zero(), platform::seconds(1.0), platform::Duration::zero());
  // The manager owns the timer, so a strong pointer in the handler would form a cycle that keeps
  // both alive.
  std::weak_ptr<VmpDownloadTaskManager> weak = shared_from_this();
  m_queryTaskInfoTimer->set_event_handler([weak] {
    if (auto self = weak.lock()) self->queryTask();
  });
  m_queryTaskInfoTimer->resume();
}

void VmpDownloadTaskManager::stopQueryTaskInfoTimer() {
  if (!m_queryTaskInfoTimer) return;
  m_queryTaskInfoTimer->cancel();
  // Without the reset, startQueryTaskInfoTimer would take the cancelled timer for a live one and
  // polling would never resume.
  m_queryTaskInfoTimer.reset();
}

void VmpDownloadTaskManager::queryTask() {
  const Tasks running = VmpTaskManager::getDownloadingTasks();
  // The poll ends itself when nothing is running; runingTask starts it again with the next task.
  if (running.empty()) {
    stopQueryTaskInfoTimer();
    return;
  }
  for (const auto& task : running) {
    if (!hasHash(task)) continue;
    // The answers come back through queryTaskFinished and getTaskDownloadPosFinished.
    m_downloadEngine->queryTask(task->hashId);
    m_downloadEngine->queryDowloadPos(task->hashId);
  }
}

// --- kernel replies ---

void VmpDownloadTaskManager::queryTaskFinished(const std::string& hashId, float downloadSpeed, float downloadProgress,
                                               int32_t errorCode) {
  if (hashId.size() != kHashLength) return;
  const Task task = m_taskMgr.findDownloadingTaskWithHashId(hashId);
  if (!task) return;
  if (errorCode == 3) {
    // Disk full: the task is stopped and fails (state 7, out of the running
    // and paused lists, row written); the user starts it again.
    m_downloadEngine->stopTask(task->hashId);
    m_taskMgr.downloadTaskFailed(task, kDownloadStateNoDiskSpace);
    m_taskMgr.notifyUIRefresh(task);
    return;
  }
  if (errorCode == 2) {
    // Code 2 makes the task be added afresh: with the state set back, downloadTask stops at
    // addMediaTask instead of starting the hash directly.
    task->taskState = kTaskStateNotAdded;
    downloadTask(task);
    return;
  }
  task->downloadSpeed = downloadSpeed;
  task->downloadProgress = downloadProgress;
  // 1000 stands for complete: 999.5 is still stored as progress, while 1000 takes the finish path,
  // which frees the slot.
  if (downloadProgress >= 1000.0f) {
    downloadTaskFinished(task);
    return;
  }
  m_taskMgr.updateDownloadProgress(task);
  m_taskMgr.notifyUIRefresh(task);
}

void VmpDownloadTaskManager::getTaskDownloadPosFinished(const std::string& hashId, float downloadTime) {
  if (hashId.size() != kHashLength) return;
  if (const Task task = m_taskMgr.findDownloadingTaskWithHashId(hashId))
    task->setPlayAbleDuration(downloadTime / 1000.0f);
}

void VmpDownloadTaskManager::addMediaTaskFinished(const std::string& hashId, int32_t errorCode, int32_t serialNum) {
  if (hashId.size() != kHashLength) return;
  const Task task = m_taskMgr.findDownloadingTaskWithHashId(hashId);
  // A reply whose serial number differs from the record's belongs to another add request and must
  // not change this one.
  if (!task || *task->addTaskSerialNum() != serialNum) return;
  // The cast folds two tests into one: 0 and 1 pass, and a negative code such as -1 becomes
  // 4294967295 and counts as a failure.
  if (static_cast<uint32_t>(errorCode) > 1) {
    m_taskMgr.downloadTaskFailed(task, kDownloadStateAddFailed);
    m_taskMgr.notifyUIRefresh(task);
    return;
  }
  task->taskState = kTaskStateAdded;
  // The added state is saved before the start, so it is kept even if a switch holds the task in
  // runingTask.
  m_taskMgr.updateTaskAddStateInDatabase(task);
  runingTask(task);
}

void VmpDownloadTaskManager::reuestMediaDownloadInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) {
  // A record deleted while its request ran must not add its size to a
  // collection or reach the kernel.
  const Tasks all = VmpTaskManager::getAllTasks();
  if (!task || std::find(all.begin(), all.end(), task) == all.end()) return;
  // Failed requests also end here: a record that still has no full hash is marked as failed below.
  if (task->hashId.size() == kHashLength) {
    m_taskMgr.updateTaskSize(task);
    report(task);
    const Tasks running = VmpTaskManager::getDownloadingTasks();
    // A record stopped while its request ran keeps its size and hash but is not added to the
    // engine, which would download it against the user's wish.
    if (std::find(running.begin(), running.end(), task) != running.end()) addMediaTask(task);
    return;
  }
  m_taskMgr.downloadTaskFailed(task, kDownloadStateNoMediaInfo);
  m_taskMgr.notifyUIRefresh(task);
}

void VmpDownloadTaskManager::enumTaskFinished(const std::vector<std::string>& hashIds) {
  // The loop below treats a kernel task without a record as a leftover and deletes it. That holds
  // only if the records are complete, so a task error ends the cleanup before anything is removed.
  if (VmpTaskManager::getTaskError()) return;
  const Task playing = m_taskMgr.getPlayingTask();
  const std::string playingHash = playing ? lower(playing->hashId) : std::string();
  for (const auto& hash : hashIds) {
    // The playing task may have no record, so its hash is spared separately.
    if (hash.empty() || m_taskMgr.findTaskWithHashId(hash) || hash == playingHash) continue;
    m_downloadEngine->deleteTask(hash);
  }
  m_taskMgr.deleteTaskFromUserDefaults(nullptr);
}

// --- application events ---

void VmpDownloadTaskManager::onNetWorkChangeTo3G() {
  onTaskQueue([](VmpDownloadTaskManager& self) {
    // Holds tasks only if a switch says so, but the upload speed and network type below are set in
    // either case.
    self.stopDownloadingTask();
    self.m_downloadEngine->setMaxUploadSpeed(-1);
    self.m_downloadEngine->setNetWorkType(2);
  });
}

void VmpDownloadTaskManager::onNetWorkChangeToWiFi() {
  onTaskQueue([](VmpDownloadTaskManager& self) {
    self.startDownloadingTask();
    self.m_downloadEngine->setMaxUploadSpeed(0);
    self.m_downloadEngine->setNetWorkType(1);
  });
}

void VmpDownloadTaskManager::onNetWorkDisabled() {
  // Only the engine is told; the records keep their states, so the next network event finds them
  // as they were.
  onTaskQueue([](VmpDownloadTaskManager& self) { self.m_downloadEngine->setNetWorkType(-1); });
}

void VmpDownloadTaskManager::on3GSwitchOpen() {
  onTaskQueue([](VmpDownloadTaskManager& self) { self.startDownloadingTask(); });
}

void VmpDownloadTaskManager::on3GSwitchClose() {
  onTaskQueue([](VmpDownloadTaskManager& self) { self.stopDownloadingTask(); });
}

void VmpDownloadTaskManager::onAppWillEnterForeground() {
  onTaskQueue([](VmpDownloadTaskManager& self) { self.startDownloadingTask(); });
}

void VmpDownloadTaskManager::onAppDidEnterBackground() {
  onTaskQueue([](VmpDownloadTaskManager& self) { self.stopDownloadingTask(); });
}

void VmpDownloadTaskManager::onLocalIpChanged() {
  onTaskQueue([](VmpDownloadTaskManager& self) {
    // The address is read when the queued work runs, so the engine gets the one valid then. The
    // cast keeps the low 32 bits, so a value above 2147483647 arrives as a negative number.
    const std::string address = VMNetworkMonitor::sharedInstance()->currentLocalIp();
    self.m_downloadEngine->setIpAdress(static_cast<int32_t>(VMUtility_Network::localIPAddressStringToInt(address)));
  });
}
