/*
 * Keeps the offline download records in memory and mirrors their changes to the media table. One
 * process-wide store holds the same shared records in several lists and groups them into
 * collections found by mediaId. Loading turns rows into records and passes them to addTask, which
 * sorts them by download state; the state-changing methods then set the state, move the record
 * between lists, refresh its collection and write its row. The store's mutex is not recursive, so
 * helpers that lock it must run outside a locked block. Screens learn of changes through
 * notifications posted on the main queue.
 */
#include "app/Download/VmpTaskManager.h"

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpMediaTableStatements.h"
#include "app/Download/VmpPadOldTaskManager.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/VMUtility_DiskInfo.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <variant>

namespace {

using TaskManagerTask = std::shared_ptr<VmpTaskEntity>;
using List = VmpCollectionTask::List;

constexpr double kReferenceDate = 978307200.0; // 2001-01-01 in seconds since 1970
// Multiplying by this turns bytes into GiB: 3221225472 bytes give 3.0.
constexpr double kGiB = 1.0 / (1024.0 * 1024.0 * 1024.0);

// The lists share records rather than copy them: an unfinished record sits in all and unfinished
// and, by state, also in downloading or paused. finished lists collections, not records, and index
// leads to the same objects as collections. The mutex guards this structure, not the fields of the
// records.
struct Store {
  std::mutex mutex;
  VmpTaskManager::Tasks all, downloading, paused, unfinished;     // guarded by mutex
  VmpTaskManager::Collections collections, finished;              // guarded by mutex
  std::map<std::string, std::shared_ptr<VmpCollectionTask>> index; // guarded by mutex
  double downloadedTotal = 0;                                     // guarded by mutex
  TaskManagerTask playing;                                        // guarded by mutex
  std::optional<VmpDbStatus> taskError;                           // guarded by mutex
};

// Built on first use and not destroyed, so the reference stays valid even for code that runs while
// the process exits.
Store& store() {
  static auto* s = new Store();
  return *s;
}

// Null and already listed items are skipped. Identity is the pointer, so two record objects made
// for the same episode would both get in.
template <class T> void addTo(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  if (item && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

template <class T> bool removeFrom(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Takes the mutex itself, so a caller must not hold it. The returned pointer keeps the collection
// usable even if the store drops it meanwhile. task must not be null.
std::shared_ptr<VmpCollectionTask> collectionOf(const TaskManagerTask& task) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  const auto it = s.index.find(task->mediaId);
  return it == s.index.end() ? nullptr : it->second;
}

} // namespace

// Takes a mutable record because playAbleDuration() may store into it: a finished record is
// written with 1000.
VmpMediaTaskRecord VmpTaskManager::recordOf(VmpTaskEntity& t) {
  VmpMediaTaskRecord r;
  r.episodeId = t.episodeId;
  r.hashId = t.hashId;
  r.mediaId = t.mediaId;
  r.mediaName = t.mediaName;
  r.mediaSize = static_cast<double>(t.mediaSize);
  r.mediaStill = t.mediaStill;
  r.mediaPoster = t.mediaPoster;
  r.clarityName = t.clarityName;
  r.clarityCode = t.clarityCode;
  r.channelId = t.channelId;
  r.localDirName = t.localDirName;
  r.episodeNum = t.episodeNum();
  r.episodeName = t.episodeName;
  r.downloadProgress = t.downloadProgress;
  r.downloadState = t.downloadState;
  r.addState = t.taskState;
  r.playableDuration = t.playAbleDuration();
  return r;
}

namespace {

std::shared_ptr<VmpDBManager> db() { return VmpDBManager::sharedInstance(); }

} // namespace

// --- class operations ---

VmpTaskManager::Tasks VmpTaskManager::getAllTasks() {
  // Copies the list under the lock, so a caller can walk it while the store changes, though the
  // records in it are the shared ones. The other list getters work alike.
  std::lock_guard lock(store().mutex);
  return store().all;
}
VmpTaskManager::Collections VmpTaskManager::getAllCollectionTasks() {
  std::lock_guard lock(store().mutex);
  return store().collections;
}
VmpTaskManager::Tasks VmpTaskManager::getDownloadingTasks() {
  std::lock_guard lock(store().mutex);
  return store().downloading;
}
VmpTaskManager::Tasks VmpTaskManager::getPausedTasks() {
  std::lock_guard lock(store().mutex);
  return store().paused;
}
VmpTaskManager::Tasks VmpTaskManager::getDownloadUnFinishedTasks() {
  std::lock_guard lock(store().mutex);
  return store().unfinished;
}
VmpTaskManager::Collections VmpTaskManager::getDownloadFinishedTasks() {
  std::lock_guard lock(store().mutex);
  return store().finished;
}

std::shared_ptr<VmpCollectionTask> VmpTaskManager::getCollectionTaskWithMediaId(const std::string& mediaId) {
  std::lock_guard lock(store().mutex);
  const auto it = store().index.find(mediaId);
  return it == store().index.end() ? nullptr : it->second;
}

std::optional<VmpTaskManager::Tasks> VmpTaskManager::getTasksWithMediaId(const std::string& mediaId) {
  auto c = getCollectionTaskWithMediaId(mediaId);
  if (!c) return std::nullopt;
  return c->allTasks();
}

std::optional<VmpTaskManager::Tasks> VmpTaskManager::getDownloadFinishedTasksWithMediaId(const std::string& mediaId) {
  auto c = getCollectionTaskWithMediaId(mediaId);
  if (!c) return std::nullopt;
  return c->downloadFinishedTasks();
}

double VmpTaskManager::freeDiskCaptity() { return static_cast<double>(VMUtility_DiskInfo::freeDiskByteCapacity()) * kGiB; }

double VmpTaskManager::allDownloadTaskCaptity() {
  std::lock_guard lock(store().mutex);
  // A negative sum is reset in the store itself, not just in the answer, so later differences
  // count from 0.
  if (store().downloadedTotal < 0) store().downloadedTotal = 0;
  return store().downloadedTotal * kGiB;
}

bool VmpTaskManager::hasPausedTask() {
  std::lock_guard lock(store().mutex);
  return !store().paused.empty();
}

bool VmpTaskManager::allTaskDownloadFinished() {
  std::lock_guard lock(store().mutex);
  return store().unfinished.empty();
}

std::optional<VmpDbStatus> VmpTaskManager::getTaskError() {
  std::lock_guard lock(store().mutex);
  return store().taskError;
}

void VmpTaskManager::sortTaskArray(Tasks& tasks, const std::string& sortKey) {
  using Key = std::variant<double, std::string>;
  using Field = Key (*)(const VmpTaskEntity&);
  // Numbers compare as doubles and texts byte by byte, which matters when choosing a key: "10"
  // comes before "9" under episodeNum, while episodeNumForInt puts 9 first. A reader must return
  // the same alternative for every record, as a variant compares the alternative's index before
  // its value.
  static const std::map<std::string, Field> fields{
      {"episodeNumForInt", [](const VmpTaskEntity& t) -> Key { return double(t.episodeNumForInt()); }},
      {"episodeNum", [](const VmpTaskEntity& t) -> Key { return t.episodeNum(); }},
      {"episodeId", [](const VmpTaskEntity& t) -> Key { return t.episodeId; }},
      {"episodeName", [](const VmpTaskEntity& t) -> Key { return t.episodeName; }},
      {"mediaId", [](const VmpTaskEntity& t) -> Key { return t.mediaId; }},
      {"mediaName", [](const VmpTaskEntity& t) -> Key { return std::string(t.mediaName); }},
      {"hashId", [](const VmpTaskEntity& t) -> Key { return std::string(t.hashId); }},
      {"addTimeInterval", [](const VmpTaskEntity& t) -> Key { return t.addTimeInterval; }},
      {"mediaSize", [](const VmpTaskEntity& t) -> Key { return double(t.mediaSize.load()); }},
      {"downloadedSize", [](const VmpTaskEntity& t) -> Key { return double(t.downloadedSize.load()); }},
      {"downloadProgress", [](const VmpTaskEntity& t) -> Key { return double(t.downloadProgress.load()); }},
      {"downloadState", [](const VmpTaskEntity& t) -> Key { return double(t.downloadState.load()); }},
      {"taskState", [](const VmpTaskEntity& t) -> Key { return double(t.taskState.load()); }},
  };
  const auto it = fields.find(sortKey);
  // An unknown key leaves the order as it was.
  if (it == fields.end()) return;
  const Field field = it->second;
  // Empty slots (never in the store's lists) go last.
  std::stable_sort(tasks.begin(), tasks.end(), [field](const auto& a, const auto& b) {
    // A filled slot comes before an empty one and two empty slots count as equal, which keeps the
    // ordering valid for the sort and the dereference below away from null.
    if (!a || !b) return a && !b;
    return field(*a) < field(*b);
  });
}

void VmpTaskManager::clearLists() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.all.clear();
  s.downloading.clear();
  s.paused.clear();
  s.unfinished.clear();
  s.collections.clear();
  s.finished.clear();
  s.index.clear();
  s.downloadedTotal = 0;
  s.playing.reset();
  s.taskError.reset();
}

// --- loading and adding ---

void VmpTaskManager::loadAllTasks() {
  // Comes first because loading makes new record objects: addTo compares pointers, so a second
  // load on top of the old lists would list each episode twice and count its bytes again.
  clearLists();
  VmpPadOldTaskManager().loadAllTasks();
  queryTaskFromDatabase();
}

void VmpTaskManager::queryTaskFromDatabase() {
  VmpDbRows rows;
  VmpDbStatus status;
  db()->synInDatabase([&](VmpDatabase& database) { status = database.query(VmpMediaTableStatements::loadAll(), rows); });
  // Rows that came back are added even when the status is an error, which is noted after the loop.
  for (const auto& row : rows) {
    const VmpMediaTaskRecord r = VmpMediaTableStatements::taskFromRow(row);
    auto task = VmpTaskEntity::create();
    task->episodeId = r.episodeId;
    task->setEpisodeNum(r.episodeNum);
    task->episodeName = r.episodeName;
    task->hashId = r.hashId;
    task->mediaName = r.mediaName;
    task->mediaId = r.mediaId;
    task->mediaStill = r.mediaStill;
    task->mediaPoster = r.mediaPoster;
    task->clarityName = r.clarityName;
    task->clarityCode = r.clarityCode;
    task->channelId = r.channelId;
    task->mediaSize = row.longForColumn("mediaSize");
    task->setPlayAbleDuration(static_cast<float>(r.playableDuration));
    task->downloadProgress = static_cast<float>(r.downloadProgress);
    // The row holds progress per mille but no downloaded byte count, so that is worked out here:
    // 2,000,000,000 bytes at 250 give 500,000,000. Size and progress must be set before this.
    task->downloadedSize = static_cast<float>(static_cast<double>(task->mediaSize) * task->downloadProgress / 1000.0);
    task->downloadState = r.downloadState;
    task->taskState = r.addState;
    task->localDirName = VmpTaskUtility::findDownloadFileSavePath(task->hashId);
    setErrorText(task);
    addTask(task);
  }
  // Locked after the loop because addTask takes the same mutex.
  std::lock_guard lock(store().mutex);
  if (!status.ok()) store().taskError = status;
}

void VmpTaskManager::saveTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  // Stamped before addTask, since a collection made there copies this time. A clock reading of
  // 978307260 gives 60.
  task->addTimeInterval = platform::Clock::current()->wall_now().seconds_since_1970 - kReferenceDate;
  addTask(task);
  saveTaskToDatabase(task);
}

void VmpTaskManager::addTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  // Asked before the block below, as isOverMaxNumOfDownloadingTask locks the same mutex. Records
  // arriving in other states are not held to the limit.
  const bool full = task->downloadState == kDownloadStateDownloading && isOverMaxNumOfDownloadingTask();
  std::shared_ptr<VmpCollectionTask> collection;
  {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    auto it = s.index.find(task->mediaId);
    // The first record of a media shapes its collection: name, pictures, channel and time come
    // from it, and records added later do not change them. Its number also decides isVariety:
    // "20140315" has 8 characters and makes a variety collection, "12" does not.
    if (it == s.index.end()) {
      collection = std::make_shared<VmpCollectionTask>();
      collection->mediaId = task->mediaId;
      collection->mediaName = task->mediaName;
      collection->mediaStill = task->mediaStill;
      collection->mediaPoster = task->mediaPoster;
      collection->channelId = task->channelId;
      collection->addTimeInterval = task->addTimeInterval;
      collection->isVariety = task->isVarietyNum();
      s.index[task->mediaId] = collection;
      s.collections.push_back(collection);
    } else {
      collection = it->second;
    }
    addTo(s.all, task);
    collection->add(List::kAll, task);
    if (task->downloadState == kDownloadStateDownloading) {
      // With a limit of 2 and two records downloading, a third arriving in state 1 turns to 3 here
      // and ends up in all and unfinished, not in downloading.
      if (full) {
        task->downloadState = kDownloadStateWaiting; // in memory only: the row keeps 1
      } else {
        addTo(s.downloading, task);
        collection->add(List::kDownloading, task);
      }
    }
    // One finished record is enough to list the collection as finished, while its other records
    // may still be in unfinished.
    if (task->downloadState == kDownloadStateFinished) {
      addTo(s.finished, collection);
      collection->add(List::kFinished, task);
    } else {
      if (task->downloadState == kDownloadStatePaused) {
        addTo(s.paused, task);
        collection->add(List::kPaused, task);
      }
      addTo(s.unfinished, task);
      collection->add(List::kUnfinished, task);
    }
    s.downloadedTotal += task->downloadedSize;
  }
  collection->addSizes(static_cast<float>(task->mediaSize), task->downloadedSize);
  collection->updateDownloadState();
}

// --- deleting ---

void VmpTaskManager::deleteTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  // Fetched before the block because collectionOf locks the mutex that the block holds.
  auto collection = collectionOf(task);
  {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    removeFrom(s.downloading, task);
    removeFrom(s.paused, task);
    removeFrom(s.unfinished, task);
    removeFrom(s.all, task);
    s.downloadedTotal -= task->downloadedSize;
    if (collection) {
      for (List l : {List::kDownloading, List::kPaused, List::kFinished, List::kUnfinished, List::kAll})
        collection->remove(l, task);
      collection->addSizes(-static_cast<float>(task->mediaSize), -task->downloadedSize);
      // A collection without records leaves the list and the index, so a record added later for
      // this media starts a new one.
      if (collection->empty(List::kAll)) {
        removeFrom(s.collections, collection);
        s.index.erase(collection->mediaId);
      }
    }
  }
  if (collection) collection->updateDownloadState();
  deleteTaskFromDatabase(task);
}

void VmpTaskManager::deleteCollectionTasks(
    const std::shared_ptr<VmpCollectionTask>& collection,
    const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks,
    const std::function<void(const std::shared_ptr<VmpTaskEntity>&)>& deleteTaskBlock) {
  for (const auto& task : tasks) {
    {
      auto& s = store();
      // Locked anew for each record and released before the row is deleted and the block called,
      // so the block may call methods of this class without deadlock.
      std::lock_guard lock(s.mutex);
      removeFrom(s.downloading, task);
      removeFrom(s.paused, task);
      removeFrom(s.unfinished, task);
      removeFrom(s.all, task);
    }
    deleteTaskFromDatabase(task);
    if (deleteTaskBlock) deleteTaskBlock(task);
  }
  auto& s = store();
  std::lock_guard lock(s.mutex);
  // Done once, after the last record. collection must not be null here; both callers check it.
  removeFrom(s.finished, collection);
  removeFrom(s.collections, collection);
  s.index.erase(collection->mediaId);
  s.downloadedTotal -= collection->totalSize();
}

void VmpTaskManager::deleteCollectionTask(
    const std::shared_ptr<VmpCollectionTask>& collection,
    const std::function<void(const std::shared_ptr<VmpTaskEntity>&)>& deleteTaskBlock) {
  if (collection) deleteCollectionTasks(collection, collection->list(List::kFinished), deleteTaskBlock);
}

void VmpTaskManager::deleteCollectionTaskForPad(
    const std::shared_ptr<VmpCollectionTask>& collection,
    const std::function<void(const std::shared_ptr<VmpTaskEntity>&)>& deleteTaskBlock) {
  if (collection) deleteCollectionTasks(collection, collection->list(List::kAll), deleteTaskBlock);
}

// --- state changes ---

void VmpTaskManager::placeTask(const std::shared_ptr<VmpTaskEntity>& task,
                               const std::shared_ptr<VmpCollectionTask>& collection,
                               Placement placement) {
  {
    // Makes the moves in the store's lists under the mutex, then the same moves in the
    // collection's lists after releasing it. As addTo skips what is already listed, starting a
    // record twice leaves one entry in the store's list.
    auto& s = store();
    std::lock_guard lock(s.mutex);
    const auto apply = [&](Move move, std::vector<std::shared_ptr<VmpTaskEntity>>& list) {
      if (move == Move::kIn) addTo(list, task);
      if (move == Move::kOut) removeFrom(list, task);
    };
    apply(placement.downloading, s.downloading);
    apply(placement.paused, s.paused);
    if (placement.finished) {
      removeFrom(s.unfinished, task);
      if (collection) addTo(s.finished, collection);
    }
  }
  if (!collection) return;
  const auto apply = [&](Move move, List list) {
    if (move == Move::kIn) collection->add(list, task);
    if (move == Move::kOut) collection->remove(list, task);
  };
  apply(placement.downloading, List::kDownloading);
  apply(placement.paused, List::kPaused);
  if (placement.finished) {
    collection->remove(List::kUnfinished, task);
    collection->add(List::kFinished, task);
  }
}

void VmpTaskManager::startTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  auto collection = collectionOf(task);
  // The state is set before the collection refreshes its own, and the row is written last; the
  // other state methods keep this order. The download limit is not checked here, so a caller that
  // must keep it asks first.
  task->downloadState = kDownloadStateDownloading;
  // A paused record moves from paused to downloading and stays in unfinished, which placeTask
  // leaves alone unless the record is finished.
  placeTask(task, collection, {Move::kIn, Move::kOut, false});
  if (collection) collection->updateDownloadState();
  updateTaskDownloadStateInDatabase(task);
}

void VmpTaskManager::stopTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  auto collection = collectionOf(task);
  task->downloadSpeed = 0;
  task->downloadState = kDownloadStatePaused;
  placeTask(task, collection, {Move::kOut, Move::kIn, false});
  if (collection) {
    collection->updateDownloadSpeed();
    collection->updateDownloadState();
  }
  updateTaskDownloadStateInDatabase(task);
}

void VmpTaskManager::waitingTask(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  auto collection = collectionOf(task);
  task->downloadSpeed = 0;
  task->downloadState = kDownloadStateWaiting;
  // Out of both lists: a waiting record remains in all and unfinished.
  placeTask(task, collection, {Move::kOut, Move::kOut, false});
  if (collection) collection->updateDownloadState();
  updateTaskDownloadStateInDatabase(task);
}

void VmpTaskManager::downloadTaskFinished(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  auto collection = collectionOf(task);
  task->downloadSpeed = 0;
  task->downloadState = kDownloadStateFinished;
  placeTask(task, collection, {Move::kOut, Move::kOut, true});
  if (collection) collection->updateDownloadState();
  updateTaskDownloadStateInDatabase(task);
  // Needed besides the state update because this write carries playAbleDuration(), which reads
  // 1000 now that the state is finished.
  updateTaskDownloadProgressInDatabase(task);
}

void VmpTaskManager::downloadTaskFailed(const std::shared_ptr<VmpTaskEntity>& task, int32_t downloadState) {
  if (!task) return;
  auto collection = collectionOf(task);
  task->downloadState = downloadState;
  // Must follow the state assignment, which picks the text. States 5, 6 and 7 have one; with
  // another state the record keeps the text it had.
  setErrorText(task);
  placeTask(task, collection, {Move::kOut, Move::kOut, false});
  if (collection) collection->updateDownloadState();
  updateTaskDownloadStateInDatabase(task);
}

void VmpTaskManager::updateTaskSize(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  // Adds the whole size, not a difference, so it suits a record whose size was still 0 when
  // addTask counted it.
  if (auto collection = collectionOf(task)) collection->addSizes(static_cast<float>(task->mediaSize), 0);
  updateTaskDetailInfoInDatabase(task);
}

void VmpTaskManager::updateDownloadProgress(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  if (task->downloadProgress > 0) {
    // Progress is per mille: 1,000,000,000 bytes at 250 give 250,000,000. If 200,000,000 was noted
    // before, delta is 50,000,000; progress that falls back gives a negative delta, which lowers
    // the sums.
    const float size = static_cast<float>(task->mediaSize) * task->downloadProgress / 1000.0f;
    const float delta = size - task->downloadedSize;
    auto collection = collectionOf(task);
    {
      std::lock_guard lock(store().mutex);
      store().downloadedTotal += delta;
    }
    // Replaced after delta is taken, because delta is measured against the old value.
    task->downloadedSize = size;
    if (collection) {
      collection->addSizes(0, delta);
      collection->updateDownloadSpeed();
    }
  }
  updateTaskDownloadProgressInDatabase(task);
}

void VmpTaskManager::updateTask(const std::string& mediaId, const std::string& mediaStill) {
  auto collection = getCollectionTaskWithMediaId(mediaId);
  if (collection) {
    collection->mediaStill = mediaStill;
    for (const auto& task : collection->list(List::kAll))
      task->mediaStill = mediaStill;
  }
  // Runs even when no collection is loaded, so storing the picture does not depend on what is in
  // memory.
  db()->execTableUpdate(VmpMediaTableStatements::storePicture(mediaId, mediaStill));
}

void VmpTaskManager::setErrorText(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  // The texts say that media information could not be fetched, that the task could not be added,
  // or that disk space ran out, and that pressing download tries again.
  switch (task->downloadState) {
  case kDownloadStateNoMediaInfo: task->errorCodeText = "无法获取媒体信息,点击下载重试"; break;
  case kDownloadStateAddFailed: task->errorCodeText = "添加任务失败,点击下载重试"; break;
  case kDownloadStateNoDiskSpace: task->errorCodeText = "磁盘空间不足,清理空间后点击下载重试"; break;
  default: break;
  }
}

bool VmpTaskManager::isOverMaxNumOfDownloadingTask() {
  // A negative setting is raised to 0 before the cast, which would otherwise turn it into a huge
  // limit. At 0 the answer is true even with nothing downloading.
  const auto limit = static_cast<size_t>(std::max(0, VmpTaskUtility::getMaxDownloadNumber()));
  std::lock_guard lock(store().mutex);
  // True as soon as no slot is left, not just beyond the limit: 2 records at a limit of 2 give
  // true.
  return store().downloading.size() >= limit;
}

// --- lookup and slots ---

std::shared_ptr<VmpTaskEntity> VmpTaskManager::findTaskWithHashId(const std::string& hashId) {
  std::lock_guard lock(store().mutex);
  // The comparison is case-sensitive and hashes from replies are stored in lower case, so pass a
  // lower-case one. When several records share a hash, the one added first is returned.
  for (const auto& t : store().all)
    if (t->hashId == hashId) return t;
  return nullptr;
}

std::shared_ptr<VmpTaskEntity> VmpTaskManager::findDownloadingTaskWithHashId(const std::string& hashId) {
  std::lock_guard lock(store().mutex);
  for (const auto& t : store().downloading)
    if (t->hashId == hashId) return t;
  return nullptr;
}

std::shared_ptr<VmpTaskEntity> VmpTaskManager::findTaskWithMediaId(const std::string& mediaId,
                                                                   const std::string& episodeId) {
  auto collection = getCollectionTaskWithMediaId(mediaId);
  if (!collection) return nullptr;
  for (const auto& t : collection->allTasks())
    if (t->episodeId == episodeId) return t;
  return nullptr;
}

std::shared_ptr<VmpTaskEntity> VmpTaskManager::getPlayingTask() {
  std::lock_guard lock(store().mutex);
  return store().playing;
}

void VmpTaskManager::setPlayingTask(const std::shared_ptr<VmpTaskEntity>& task) {
  std::lock_guard lock(store().mutex);
  // A strong reference: the record stays alive until another one or null replaces it or clearLists
  // resets it, even if no list holds it.
  store().playing = task;
}

void VmpTaskManager::saveTaskToUserDefaults(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  auto& defaults = VmpAppStores::defaults();
  defaults.set(kSaveTaskKey, task->hashId.get());
  defaults.synchronize();
}

void VmpTaskManager::deleteTaskFromUserDefaults(const std::shared_ptr<VmpTaskEntity>& task) {
  auto& defaults = VmpAppStores::defaults();
  // Two uses: given a record, the key is forgotten and no file is touched; given null, the
  // remembered hash is read back and its download is deleted from disk as well.
  if (task) {
    defaults.remove(kSaveTaskKey);
    defaults.synchronize();
    return;
  }
  const auto hash = defaults.string_for_key(kSaveTaskKey);
  if (!hash) return;
  // Removed before the name is checked and the file deleted, so an unusable entry does not come
  // back on the next call.
  defaults.remove(kSaveTaskKey);
  defaults.synchronize();
  // A hash that is not a plain folder name must not reach outside the save folder.
  if (!VmpTaskUtility::isPlainFolderName(*hash)) return;
  VMUtility_File::deleteFile(VmpTaskUtility::findDownloadFileSavePath(*hash));
}

// --- rows ---

void VmpTaskManager::saveTaskToDatabase(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task) db()->execTableUpdate(VmpMediaTableStatements::insert(recordOf(*task)));
}

void VmpTaskManager::deleteTaskFromDatabase(const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  // Rows are addressed by episodeId, as in the progress and state updates. The block refers to
  // this local, so it relies on the synchronous call.
  const auto statement = VmpMediaTableStatements::remove(task->episodeId);
  db()->synInDatabase([&statement](VmpDatabase& database) { database.update(statement); });
}

void VmpTaskManager::updateTaskDetailInfoInDatabase(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task) db()->execTableUpdate(VmpMediaTableStatements::storeDetails(recordOf(*task)));
}

void VmpTaskManager::updateTaskDownloadProgressInDatabase(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task)
    db()->execTableUpdate(
        VmpMediaTableStatements::storeProgress(task->episodeId, task->downloadProgress, task->playAbleDuration()));
}

void VmpTaskManager::updateTaskDownloadStateInDatabase(const std::shared_ptr<VmpTaskEntity>& task) {
  if (task) db()->execTableUpdate(VmpMediaTableStatements::storeDownloadState(task->episodeId, task->downloadState));
}

void VmpTaskManager::updateTaskAddStateInDatabase(const std::shared_ptr<VmpTaskEntity>& task) {
  // taskState is what the row calls addState; queryTaskFromDatabase reads it back from there.
  if (task) db()->execTableUpdate(VmpMediaTableStatements::storeAddState(task->episodeId, task->taskState));
}

void VmpTaskManager::notifyUIRefresh(const std::shared_ptr<VmpTaskEntity>& task) {
  // Looked up on the calling thread, before the hop, so a record deleted in the meantime is still
  // announced with the collection it had.
  std::shared_ptr<VmpCollectionTask> collection = task ? collectionOf(task) : nullptr;
  platform::dispatch::main_queue()->async([task, collection] {
    auto& center = VmpAppStores::center();
    center.post(kRefreshUINotification, task ? pf::Value(task) : pf::Value());
    // Posted even when there is no collection; observers then get an empty value.
    center.post(kCollectionRefreshUINotification, collection ? pf::Value(collection) : pf::Value());
  });
}
