#pragma once
// The download tasks of one media: five lists (all, downloading, paused,
// finished, unfinished) holding the same records as the task store's lists,
// two size sums, the summed speed and an aggregate state:
//   1 some task in the downloading list; else 3 some unfinished task in
//   state 3; else 2 some task in the paused list; else 4 nothing unfinished
//   and something finished; else 9.
//
// Threads: the task store changes collections on the task queue while
// screens read them on the main thread; the lists are guarded by a mutex and
// handed out as copies, allTasks and downloadFinishedTasks sorted by episode
// number (descending, newest date first, for date-numbered media).

#include "app/Download/VmpTaskEntity.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VmpCollectionTask : public pf::Object {
public:
  using Tasks = std::vector<std::shared_ptr<VmpTaskEntity>>;
  enum class List { kAll, kDownloading, kPaused, kFinished, kUnfinished };
  enum State : int32_t { kDownloading = 1, kPaused = 2, kWaiting = 3, kAllFinished = 4, kNone = 9 };

  std::string class_name() const override { return "VmpCollectionTask"; }

  // Set by the store when it makes the collection.
  std::string mediaId, mediaName, mediaType, mediaStill, mediaPoster, channelId;
  double addTimeInterval = 0;
  bool isVariety = false;

  Tasks allTasks() const;
  Tasks downloadingTasks() const { return list(List::kDownloading); }
  Tasks pausedTasks() const { return list(List::kPaused); }
  Tasks downloadFinishedTasks() const;
  Tasks downloadUnFinishedTasks() const { return list(List::kUnfinished); }
  Tasks list(List which) const;

  // Appends when not yet present; removes when present (true when it did).
  void add(List which, const std::shared_ptr<VmpTaskEntity>& task);
  bool remove(List which, const std::shared_ptr<VmpTaskEntity>& task);
  bool empty(List which) const;

  float totalSize() const;
  float downloadSize() const;
  float downloadSpeed() const;
  void addSizes(float total, float downloaded);
  int32_t downloadState() const;

  void updateDownloadSpeed();
  void updateDownloadState();
  bool hasDownloadingTask() const { return !empty(List::kDownloading); }
  bool hasWaitingTask() const;
  bool hasPausedTask() const { return !empty(List::kPaused); }
  bool allTaskDownloadFinished() const { return empty(List::kUnfinished) && !empty(List::kFinished); }

private:
  Tasks& listLocked(List which);
  const Tasks& listLocked(List which) const;
  Tasks sortedLocked(List which) const;

  mutable std::mutex m_mutex;
  Tasks m_all, m_downloading, m_paused, m_finished, m_unfinished; // guarded by m_mutex
  float m_totalSize = 0;                                          // guarded by m_mutex
  float m_downloadSize = 0;                                       // guarded by m_mutex
  float m_downloadSpeed = 0;                                      // guarded by m_mutex
  int32_t m_downloadState = kNone;                                // guarded by m_mutex
};
