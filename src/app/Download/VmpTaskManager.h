#pragma once
// The task store: every download task in memory, grouped per media into
// collections and sorted into state lists, each mirrored as one row of the
// Media table. The only code that reads or writes that table.
//
// All state is class-wide: every instance (the download task manager and
// each play task manager make their own) works on the same lists.
// Changes are made on the task queue; the lists are guarded by one mutex and
// the class operations hand out copies, so screens may read them on the main
// thread after a refresh notification ("__RefreshUINotification__" with the
// record, "__DownloadCollectionTaskRefreshUINotification__" with its
// collection, both on the main queue).
//
// Rows: the load and the deletes wait for the database queue, the other
// updates are queued. A failed row statement changes nothing in memory and
// is not reported (a second task of an episode that already has a row stays
// in memory only).
//
// The slot "UserDefaultsKeyOfSaveTask" keeps the hash of the live play task
// in the kernel, so that a run that ended during a live play can delete that
// task's folder at the next start.

#include "app/CommonService/Database/VmpDatabase.h"
#include "app/CommonService/Database/VmpMediaTableStatements.h"
#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpTaskEntity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpTaskManager {
public:
  using Tasks = std::vector<std::shared_ptr<VmpTaskEntity>>;
  using Collections = std::vector<std::shared_ptr<VmpCollectionTask>>;

  static constexpr const char* kRefreshUINotification = "__RefreshUINotification__";
  static constexpr const char* kCollectionRefreshUINotification = "__DownloadCollectionTaskRefreshUINotification__";
  static constexpr const char* kSaveTaskKey = "UserDefaultsKeyOfSaveTask";

  // Class operations (any thread; copies of the lists).
  static Tasks getAllTasks();
  static Collections getAllCollectionTasks();
  static Tasks getDownloadingTasks();
  static Tasks getPausedTasks();
  static Tasks getDownloadUnFinishedTasks();
  static Collections getDownloadFinishedTasks();
  static std::shared_ptr<VmpCollectionTask> getCollectionTaskWithMediaId(const std::string& mediaId);
  // nullopt (not an empty list) for a media without tasks.
  static std::optional<Tasks> getTasksWithMediaId(const std::string& mediaId);
  static std::optional<Tasks> getDownloadFinishedTasksWithMediaId(const std::string& mediaId);
  // GiB.
  static double freeDiskCaptity();
  static double allDownloadTaskCaptity();
  static bool hasPausedTask();
  static bool allTaskDownloadFinished();
  static std::optional<VmpDbStatus> getTaskError();
  // Sorts `tasks` in place, ascending by the value of the field `sortKey`
  // names (a task field such as "episodeNumForInt", "addTimeInterval",
  // "mediaSize" or "episodeName"); equal values keep their order. A key
  // that names no such field leaves the order as it was.
  static void sortTaskArray(Tasks& tasks, const std::string& sortKey);
  // The row of a task, as every insert writes it.
  static VmpMediaTaskRecord recordOf(VmpTaskEntity& task);
  // Empties every list, the index, the downloaded total, the playing slot
  // and the saved error: loadAllTasks starts from here (and so does each
  // test case).
  static void clearLists();

  // Loading (task queue, once at start-up): empties the lists, carries an
  // older task table over (VmpPadOldTaskManager), then reads the Media table.
  void loadAllTasks();
  void queryTaskFromDatabase();
  // Adding.
  void saveTask(const std::shared_ptr<VmpTaskEntity>& task);
  void addTask(const std::shared_ptr<VmpTaskEntity>& task);
  // Deleting.
  void deleteTask(const std::shared_ptr<VmpTaskEntity>& task);
  // Deletes the collection's finished tasks (all of them for the pad
  // variant), calling `deleteTaskBlock` with each so the caller deletes its
  // files.
  void deleteCollectionTask(const std::shared_ptr<VmpCollectionTask>& collection,
                            const std::function<void(const std::shared_ptr<VmpTaskEntity>&)>& deleteTaskBlock);
  void deleteCollectionTaskForPad(const std::shared_ptr<VmpCollectionTask>& collection,
                                  const std::function<void(const std::shared_ptr<VmpTaskEntity>&)>& deleteTaskBlock);
  // State changes (each also updates the collection and its state).
  void startTask(const std::shared_ptr<VmpTaskEntity>& task);
  void stopTask(const std::shared_ptr<VmpTaskEntity>& task);
  void waitingTask(const std::shared_ptr<VmpTaskEntity>& task);
  void downloadTaskFinished(const std::shared_ptr<VmpTaskEntity>& task);
  void downloadTaskFailed(const std::shared_ptr<VmpTaskEntity>& task, int32_t downloadState);
  void updateTaskSize(const std::shared_ptr<VmpTaskEntity>& task);
  void updateDownloadProgress(const std::shared_ptr<VmpTaskEntity>& task);
  void updateTask(const std::string& mediaId, const std::string& mediaStill);
  static void setErrorText(const std::shared_ptr<VmpTaskEntity>& task);
  bool isOverMaxNumOfDownloadingTask();
  // Lookup.
  std::shared_ptr<VmpTaskEntity> findTaskWithHashId(const std::string& hashId);
  std::shared_ptr<VmpTaskEntity> findDownloadingTaskWithHashId(const std::string& hashId);
  std::shared_ptr<VmpTaskEntity> findTaskWithMediaId(const std::string& mediaId, const std::string& episodeId);
  // Slots.
  std::shared_ptr<VmpTaskEntity> getPlayingTask();
  void setPlayingTask(const std::shared_ptr<VmpTaskEntity>& task);
  void saveTaskToUserDefaults(const std::shared_ptr<VmpTaskEntity>& task);
  // With a record: clears the slot. With nullptr (start-up clean-up): when
  // the slot holds a hash, clears it and deletes that task's folder.
  void deleteTaskFromUserDefaults(const std::shared_ptr<VmpTaskEntity>& task);
  // Rows.
  void saveTaskToDatabase(const std::shared_ptr<VmpTaskEntity>& task);
  void deleteTaskFromDatabase(const std::shared_ptr<VmpTaskEntity>& task);
  void updateTaskDetailInfoInDatabase(const std::shared_ptr<VmpTaskEntity>& task);
  void updateTaskDownloadProgressInDatabase(const std::shared_ptr<VmpTaskEntity>& task);
  void updateTaskDownloadStateInDatabase(const std::shared_ptr<VmpTaskEntity>& task);
  void updateTaskAddStateInDatabase(const std::shared_ptr<VmpTaskEntity>& task);
  // Screens.
  void notifyUIRefresh(const std::shared_ptr<VmpTaskEntity>& task);

private:
  // How a state change moves a task between the downloading and paused
  // lists (of the store and of its collection), and whether it finishes it.
  enum class Move { kKeep, kIn, kOut };
  struct Placement {
    Move downloading;
    Move paused;
    bool finished;
  };
  void placeTask(const std::shared_ptr<VmpTaskEntity>& task,
                 const std::shared_ptr<VmpCollectionTask>& collection, Placement placement);
  void deleteCollectionTasks(const std::shared_ptr<VmpCollectionTask>& collection,
                             const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks,
                             const std::function<void(const std::shared_ptr<VmpTaskEntity>&)>& deleteTaskBlock);
};
