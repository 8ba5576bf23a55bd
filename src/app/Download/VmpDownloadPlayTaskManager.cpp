#include "app/Download/VmpDownloadPlayTaskManager.h"

#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/Download/VmpP2PService.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <algorithm>

namespace {

std::string download_play_task_manager_text(const std::optional<std::string>& v) {
  return v.value_or(std::string());
}

float leadingFloat(const std::string& s) {
  try {
    return std::stof(s);
  } catch (...) {
    return 0.0f;
  }
}

} // namespace

std::shared_ptr<VmpDownloadPlayTaskManager> VmpDownloadPlayTaskManager::create() {
  auto manager = std::shared_ptr<VmpDownloadPlayTaskManager>(new VmpDownloadPlayTaskManager());
  manager->m_downloadEngine = VmpDownloadEngine::create();
  manager->m_downloadEngine->setDelegate(std::static_pointer_cast<VmpDownloadEngineDelegate>(manager));
  return manager;
}

VmpDownloadPlayTaskManager::~VmpDownloadPlayTaskManager() {
  if (m_answerTimeOut) m_answerTimeOut->invalidate();
}

void VmpDownloadPlayTaskManager::onTaskQueue(std::function<void(VmpDownloadPlayTaskManager&)> work) {
  task_queue()->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

// --- entry points ---

std::shared_ptr<VmpTaskEntity> VmpDownloadPlayTaskManager::addPlayTaskWithMediaId(const std::string& mediaId,
                                                                                  const std::string& episodeId) {
  auto task = m_taskMgr.findTaskWithMediaId(mediaId, episodeId);
  if (task) {
    awaitAnswer(task);
    onTaskQueue([task](auto& self) { self.downloadPlayMediaTask(task); });
  }
  return task;
}

std::shared_ptr<VmpTaskEntity>
VmpDownloadPlayTaskManager::addPlayTaskWithMediaProfile(const std::shared_ptr<VmpEntityMediaProfile>& profile,
                                                        const std::shared_ptr<VmpMediaEpisodeEntity>& episode,
                                                        const std::string& clarityCode) {
  if (!episode) return nullptr;
  const std::string mediaId =
      profile ? download_play_task_manager_text(profile->mediaId) : std::string();
  auto task =
      m_taskMgr.findTaskWithMediaId(mediaId, download_play_task_manager_text(episode->episodeId));
  if (!task) {
    task = VmpTaskEntity::create();
    task->mediaId = mediaId;
    if (profile) {
      task->mediaName = download_play_task_manager_text(profile->name);
      task->mediaStill = download_play_task_manager_text(profile->still);
      task->mediaPoster = download_play_task_manager_text(profile->poster);
      task->channelId = download_play_task_manager_text(profile->channelId);
    }
    task->clarityCode = clarityCode;
    task->episodeName = download_play_task_manager_text(episode->name);
    task->episodeId = download_play_task_manager_text(episode->episodeId);
    task->setEpisodeNum(download_play_task_manager_text(episode->num));
    task->downloadState = kDownloadStateWaiting;
    task->taskState = kTaskStateNotAdded;
  }
  awaitAnswer(task);
  onTaskQueue([task](auto& self) { self.downloadPlayMediaTask(task); });
  return task;
}

std::shared_ptr<VmpTaskEntity>
VmpDownloadPlayTaskManager::addPlayTaskWithVideo(const std::shared_ptr<VmpEntityVideoBaseInfo>& video,
                                                 const std::string& channelId, const std::string& clarityCode) {
  if (!video) return nullptr;
  auto task = VmpTaskEntity::create();
  task->videoId = download_play_task_manager_text(video->videoId);
  task->mediaName = download_play_task_manager_text(video->name);
  task->mediaStill = download_play_task_manager_text(video->still);
  task->mediaPoster = download_play_task_manager_text(video->poster);
  task->channelId = channelId;
  task->playDuration = leadingFloat(download_play_task_manager_text(video->duration));
  task->clarityCode = clarityCode;
  task->downloadState = kDownloadStateWaiting;
  task->taskState = kTaskStateNotAdded;
  awaitAnswer(task);
  onTaskQueue([task](auto& self) { self.downloadPlayVideoTask(task); });
  return task;
}

std::shared_ptr<VmpTaskEntity> VmpDownloadPlayTaskManager::addPlayTaskWithLiveId(const std::string& liveId,
                                                                                 const std::string& liveName,
                                                                                 const std::string& channelId) {
  auto task = VmpTaskEntity::create();
  task->liveId = liveId;
  task->channelId = channelId;
  task->mediaName = liveName;
  task->localDirName = VmpTaskUtility::getDownloadFileSavePath(task->hashId);
  task->downloadState = kDownloadStateWaiting;
  task->taskState = kTaskStateNotAdded;
  awaitAnswer(task);
  onTaskQueue([task](auto& self) { self.downloadPlayLiveTask(task); });
  return task;
}

std::shared_ptr<VmpTaskEntity> VmpDownloadPlayTaskManager::addPlayMediaTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task) {
    awaitAnswer(task);
    onTaskQueue([task](auto& self) { self.downloadPlayMediaTask(task); });
  }
  return task;
}

std::shared_ptr<VmpTaskEntity> VmpDownloadPlayTaskManager::addPlayVideoTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task) {
    awaitAnswer(task);
    onTaskQueue([task](auto& self) { self.downloadPlayVideoTask(task); });
  }
  return task;
}

void VmpDownloadPlayTaskManager::setPlayTaskDownloadPos(int32_t seconds) {
  onTaskQueue([seconds](auto& self) {
    if (!self.m_currentPlayTask) return;
    const auto ms = static_cast<int32_t>(static_cast<uint32_t>(seconds) * 1000u);
    self.m_downloadEngine->setDownloadPos(self.m_currentPlayTask->hashId, static_cast<uint64_t>(static_cast<int64_t>(ms)));
  });
}

void VmpDownloadPlayTaskManager::queryPlayTask() {
  onTaskQueue([](auto& self) {
    if (self.m_currentPlayTask) self.m_downloadEngine->queryTask(self.m_currentPlayTask->hashId);
  });
}

void VmpDownloadPlayTaskManager::startDownloadPlayTask() {
  onTaskQueue([](auto& self) {
    if (!self.m_currentPlayTask) return;
    self.m_downloadEngine->startTask(self.m_currentPlayTask->hashId);
    self.m_downloadEngine->startPlayTask(self.m_currentPlayTask->hashId);
  });
}

void VmpDownloadPlayTaskManager::stopDownloadPlayTask() {
  onTaskQueue([](auto& self) {
    if (!self.m_currentPlayTask) return;
    self.m_downloadEngine->stopPlayTask(self.m_currentPlayTask->hashId);
    if (!self.m_currentPlayTask->isDownloading()) self.m_downloadEngine->stopTask(self.m_currentPlayTask->hashId);
  });
}

void VmpDownloadPlayTaskManager::removePlayTask(std::shared_ptr<VmpTaskEntity> record) {
  if (!record || record == m_awaited) stopAwaiting();
  onTaskQueue([record = std::move(record)](auto& self) {
    auto current = self.m_currentPlayTask;
    auto task = record ? record : current;
    if (!task) return;
    // The played record may be a download record as well (a download at
    // the clarity that plays is the playing record): its request under way
    // is then the download's own and carries on.
    const auto records = VmpTaskManager::getAllTasks();
    const bool stored = std::find(records.begin(), records.end(), task) != records.end();
    if (task != current) {
      // The stop of a play that a later add has already replaced: only that
      // play's own request and kernel task end; the play under way keeps its
      // request, its task and its answer (a kernel task under the same hash
      // is the current play's as well).
      if (!stored) task->cancelRequest();
      if (task->hashId.empty() || (current && current->hashId == task->hashId)) return;
      self.m_downloadEngine->stopPlayTask(task->hashId);
      if (!task->isDownloading()) self.m_downloadEngine->stopTask(task->hashId);
      if (!self.m_taskMgr.findTaskWithHashId(task->hashId)) {
        task->taskState = kTaskStateNotAdded;
        self.m_downloadEngine->deleteTask(task->hashId);
      }
      if (VmpAppStores::defaults().string_for_key(VmpTaskManager::kSaveTaskKey) == task->hashId.get())
        self.m_taskMgr.deleteTaskFromUserDefaults(task);
      return;
    }
    if (!stored) task->cancelRequest();
    self.m_downloadEngine->stopPlayTask(task->hashId);
    if (!task->isDownloading()) self.m_downloadEngine->stopTask(task->hashId);
    if (self.m_taskMgr.findTaskWithHashId(task->hashId)) {
      self.m_taskMgr.updateDownloadProgress(task);
      if (task->isDownloadFinshed()) self.m_taskMgr.downloadTaskFinished(task);
    } else {
      task->taskState = kTaskStateNotAdded;
      self.m_downloadEngine->deleteTask(task->hashId);
    }
    self.m_taskMgr.deleteTaskFromUserDefaults(task);
    self.setCurrentTask(nullptr);
  });
}

void VmpDownloadPlayTaskManager::setCurrentTask(const std::shared_ptr<VmpTaskEntity>& task) {
  m_currentPlayTask = task;
  m_taskMgr.setPlayingTask(task);
}

// --- the chain ---

void VmpDownloadPlayTaskManager::downloadPlayMediaTask(const std::shared_ptr<VmpTaskEntity>& task) {
  setCurrentTask(task);
  if (!task->isDownloadFinshed()) {
    if (!reuestMediaPlayInfo(task) || !addMediaTask(task)) return;
  }
  if (queryHttpPort()) notifyPlayerToPlay(m_httpPort);
}

void VmpDownloadPlayTaskManager::downloadPlayVideoTask(const std::shared_ptr<VmpTaskEntity>& task) {
  setCurrentTask(task);
  if (reuestVideoPlayInfo(task) && addVideoTask(task) && queryHttpPort()) notifyPlayerToPlay(m_httpPort);
}

void VmpDownloadPlayTaskManager::downloadPlayLiveTask(const std::shared_ptr<VmpTaskEntity>& task) {
  setCurrentTask(task);
  if (reuestLivePlayInfo(task) && addLiveTask(task) && queryHttpPort()) notifyPlayerToPlay(m_httpPort);
}

bool VmpDownloadPlayTaskManager::reuestMediaPlayInfo(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->hashId.size() == 40) return true;
  task->delegate = std::static_pointer_cast<VmpDownloadMediaDelegate>(shared_from_this());
  task->reuestMediaPlayInfo();
  return false;
}

bool VmpDownloadPlayTaskManager::reuestVideoPlayInfo(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->hashId.size() == 40) return true;
  task->delegate = std::static_pointer_cast<VmpDownloadMediaDelegate>(shared_from_this());
  task->reuestVideoPlayInfo();
  return false;
}

bool VmpDownloadPlayTaskManager::reuestLivePlayInfo(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->hashId.size() == 40) return true;
  task->taskState = kTaskStateNotAdded;
  task->delegate = std::static_pointer_cast<VmpDownloadMediaDelegate>(shared_from_this());
  task->reuestLivePlayInfo();
  return false;
}

bool VmpDownloadPlayTaskManager::addMediaTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->taskState != kTaskStateNotAdded) return true;
  m_downloadEngine->addMediaTask(task->vmpUrl(), task->localDirName, task->addTaskSerialNum());
  kernelAnswerDue(task);
  return false;
}

bool VmpDownloadPlayTaskManager::addVideoTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->taskState != kTaskStateNotAdded) return true;
  m_downloadEngine->addVideoTask(task->hashId, task->fileName, task->addTaskSerialNum());
  kernelAnswerDue(task);
  return false;
}

bool VmpDownloadPlayTaskManager::addLiveTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task->taskState != kTaskStateNotAdded) return true;
  m_taskMgr.saveTaskToUserDefaults(task);
  m_downloadEngine->addLiveTask(task->vmpUrl(), task->localDirName, task->addTaskSerialNum());
  kernelAnswerDue(task);
  return false;
}

bool VmpDownloadPlayTaskManager::queryHttpPort() {
  if (m_httpPort > 0) return true;
  m_downloadEngine->getHttpPort();
  kernelAnswerDue(m_currentPlayTask);
  return false;
}

// The delegate is set and read on the main thread (a play that ends there
// clears it while the task queue may be answering), so it is read only when
// the answer gets there: a cleared delegate is told nothing, and neither is
// a play that has had its answer already (the time-out's 0) or that a later
// add or a removal has replaced.
void VmpDownloadPlayTaskManager::notifyPlayerToPlay(int32_t port) {
  platform::dispatch::main_queue()->async([self = weak_from_this(), port, task = m_currentPlayTask] {
    auto manager = self.lock();
    if (!manager || !task || task != manager->m_awaited) return;
    manager->stopAwaiting();
    if (auto delegate = manager->m_delegate.lock()) delegate->addPlayTaskSucess(port);
  });
}

void VmpDownloadPlayTaskManager::awaitAnswer(const std::shared_ptr<VmpTaskEntity>& task) {
  stopAwaiting();
  m_awaited = task;
}

void VmpDownloadPlayTaskManager::stopAwaiting() {
  m_awaited.reset();
  if (m_answerTimeOut) m_answerTimeOut->invalidate();
  m_answerTimeOut.reset();
}

void VmpDownloadPlayTaskManager::kernelAnswerDue(const std::shared_ptr<VmpTaskEntity>& task) {
  platform::dispatch::main_queue()->async([self = weak_from_this(), task] {
    auto manager = self.lock();
    if (!manager || !task || task != manager->m_awaited) return;
    if (manager->m_answerTimeOut) manager->m_answerTimeOut->invalidate();
    manager->m_answerTimeOut = platform::runloop::Timer::scheduled_seconds(
        kKernelAnswerSeconds, platform::runloop::Repeat::kOnce, [self](platform::runloop::Timer&) {
          auto manager = self.lock();
          if (!manager || !manager->m_awaited) return;
          platform::PlatformLog::diagnostic(
              "play: no kernel answer|hash=" + manager->m_awaited->hashId.get() +
              " seconds=" + std::to_string(static_cast<int>(kKernelAnswerSeconds)));
          manager->stopAwaiting();
          if (auto delegate = manager->m_delegate.lock()) delegate->addPlayTaskSucess(0);
        });
  });
}

// --- replies ---

void VmpDownloadPlayTaskManager::afterPlayInfo(const std::shared_ptr<VmpTaskEntity>& task, AddKind kind) {
  // The answer of a play that a later add has replaced (a download record
  // whose request carried on): it neither adds a kernel task nobody plays
  // nor tells the play under way that its task failed.
  if (task != m_currentPlayTask) return;
  if (task->hashId.size() != 40) {
    task->downloadState = kDownloadStateNoMediaInfo;
    notifyPlayerToPlay(0);
    return;
  }
  // A record the kernel already has (a download of it was added meanwhile)
  // goes on to the port as the first step does.
  bool added = false;
  switch (kind) {
  case AddKind::kMedia: added = addMediaTask(task); break;
  case AddKind::kVideo: added = addVideoTask(task); break;
  case AddKind::kLive: added = addLiveTask(task); break;
  }
  if (added && queryHttpPort()) notifyPlayerToPlay(m_httpPort);
}

void VmpDownloadPlayTaskManager::reuestMediaPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) {
  afterPlayInfo(task, AddKind::kMedia);
}
void VmpDownloadPlayTaskManager::reuestVideoPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) {
  afterPlayInfo(task, AddKind::kVideo);
}
void VmpDownloadPlayTaskManager::reuestLivePlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& task) {
  afterPlayInfo(task, AddKind::kLive);
}

void VmpDownloadPlayTaskManager::addTaskFinished(AddKind kind, const std::string& hashId, int32_t port,
                                                 int32_t errorCode, int32_t serialNum) {
  // With no play under way the answer is a late one of a play that has
  // ended; the delegate may already be the next play's, which must not be
  // told that its task failed.
  auto task = m_currentPlayTask;
  if (!task) return;
  // Another request's answer: when the played record is a download as
  // well, the download task manager's add of it writes its serial over this
  // play's, and the kernel answers that add too (1, the task exists).
  if (serialNum != *task->addTaskSerialNum()) return;
  const bool accepted = kind == AddKind::kVideo ? errorCode == 0 : static_cast<uint32_t>(errorCode) <= 1u;
  if (!accepted || hashId != task->hashId) {
    task->downloadState = kDownloadStateAddFailed;
    notifyPlayerToPlay(0);
    return;
  }
  if (kind == AddKind::kVideo) m_httpPort = port;
  task->taskState = kTaskStateAdded;
  if (queryHttpPort()) notifyPlayerToPlay(m_httpPort);
}

void VmpDownloadPlayTaskManager::addMediaTaskFinished(const std::string& hashId, int32_t errorCode,
                                                      int32_t serialNum) {
  addTaskFinished(AddKind::kMedia, hashId, 0, errorCode, serialNum);
}

void VmpDownloadPlayTaskManager::addVideoTaskFinished(const std::string& hashId, int32_t httpPort, int32_t errorCode,
                                                      int32_t serialNum) {
  addTaskFinished(AddKind::kVideo, hashId, httpPort, errorCode, serialNum);
}

void VmpDownloadPlayTaskManager::addLiveTaskFinished(const std::string& hashId, int32_t errorCode,
                                                     int32_t serialNum) {
  addTaskFinished(AddKind::kLive, hashId, 0, errorCode, serialNum);
}

void VmpDownloadPlayTaskManager::queryTaskFinished(const std::string& hashId, float downloadSpeed,
                                                   float downloadProgress, int32_t errorCode) {
  auto task = m_currentPlayTask;
  if (!task || hashId != task->hashId) return;
  if (errorCode == 3) {
    // Disk full: the kernel task is stopped and the player ends with the
    // disk-full notice.
    m_downloadEngine->stopTask(hashId);
    task->downloadState = kDownloadStateNoDiskSpace;
    notifyPlayerToPlay(0);
  } else if (errorCode == 2) {
    // The kernel no longer has the task: it is added again as what it is (a
    // live channel re-added as a film would ask the on-demand locator and
    // leave the player's live address answering 404).
    task->taskState = kTaskStateNotAdded;
    if (!task->liveId.empty()) {
      downloadPlayLiveTask(task);
    } else if (!task->videoId.empty()) {
      downloadPlayVideoTask(task);
    } else {
      downloadPlayMediaTask(task);
    }
  } else {
    task->downloadSpeed = downloadSpeed;
    task->downloadProgress = downloadProgress;
    if (downloadProgress > 0)
      task->downloadedSize = static_cast<float>(task->mediaSize) * downloadProgress / 1000.0f;
    if (downloadProgress >= 1000.0f) task->downloadState = kDownloadStateFinished;
  }
}

void VmpDownloadPlayTaskManager::getTaskDownloadPosFinished(const std::string& hashId, float downloadTime) {
  if (m_currentPlayTask && hashId == m_currentPlayTask->hashId)
    m_currentPlayTask->setPlayAbleDuration(downloadTime / 1000.0f);
}

// The port is the kernel's for every play; it answers the play under way
// only once that play's task is in the kernel (a late answer to an ended
// play's query must not start the next one before its add is answered).
void VmpDownloadPlayTaskManager::getHttpPortFinished(int32_t port) {
  m_httpPort = port;
  if (m_currentPlayTask && m_currentPlayTask->taskState != kTaskStateNotAdded) notifyPlayerToPlay(port);
}
