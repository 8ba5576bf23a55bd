/*
 * Keeps the task lists of one media behind a mutex, together with their sums and state. Public
 * methods take the lock and use the Locked helpers, which expect it to be held already. Speed and
 * state are stored results: changing a list does not refresh them, so updateDownloadSpeed and
 * updateDownloadState have to be called afterwards.
 */
#include "app/Download/VmpCollectionTask.h"

#include <algorithm>

VmpCollectionTask::Tasks& VmpCollectionTask::listLocked(List which) {
  switch (which) {
  case List::kAll: return m_all;
  case List::kDownloading: return m_downloading;
  case List::kPaused: return m_paused;
  case List::kFinished: return m_finished;
  case List::kUnfinished: return m_unfinished;
  }
  // Reached only by a value outside the enumeration, which is treated as kAll.
  return m_all;
}

const VmpCollectionTask::Tasks& VmpCollectionTask::listLocked(List which) const {
  return const_cast<VmpCollectionTask*>(this)->listLocked(which);
}

VmpCollectionTask::Tasks VmpCollectionTask::list(List which) const {
  std::lock_guard lock(m_mutex);
  return listLocked(which);
}

// Sorts a copy, so the stored list keeps its order of insertion, and tasks with equal episode
// numbers stay in that order too. Episodes 3, 1, 2 come out as 1, 2, 3, or as 3, 2, 1 when
// isVariety is set.
VmpCollectionTask::Tasks VmpCollectionTask::sortedLocked(List which) const {
  Tasks out = listLocked(which);
  const bool descending = isVariety;
  std::stable_sort(out.begin(), out.end(), [descending](const auto& a, const auto& b) {
    return descending ? a->episodeNumForInt() > b->episodeNumForInt() : a->episodeNumForInt() < b->episodeNumForInt();
  });
  return out;
}

VmpCollectionTask::Tasks VmpCollectionTask::allTasks() const {
  std::lock_guard lock(m_mutex);
  return sortedLocked(List::kAll);
}

VmpCollectionTask::Tasks VmpCollectionTask::downloadFinishedTasks() const {
  std::lock_guard lock(m_mutex);
  return sortedLocked(List::kFinished);
}

// Presence is judged by pointer, so two records describing the same episode both get in.
void VmpCollectionTask::add(List which, const std::shared_ptr<VmpTaskEntity>& task) {
  if (!task) return;
  std::lock_guard lock(m_mutex);
  auto& l = listLocked(which);
  if (std::find(l.begin(), l.end(), task) == l.end()) l.push_back(task);
}

bool VmpCollectionTask::remove(List which, const std::shared_ptr<VmpTaskEntity>& task) {
  std::lock_guard lock(m_mutex);
  auto& l = listLocked(which);
  const auto it = std::find(l.begin(), l.end(), task);
  if (it == l.end()) return false;
  l.erase(it);
  return true;
}

bool VmpCollectionTask::empty(List which) const {
  std::lock_guard lock(m_mutex);
  return listLocked(which).empty();
}

float VmpCollectionTask::totalSize() const {
  std::lock_guard lock(m_mutex);
  return m_totalSize;
}

float VmpCollectionTask::downloadSize() const {
  std::lock_guard lock(m_mutex);
  return m_downloadSize;
}

float VmpCollectionTask::downloadSpeed() const {
  std::lock_guard lock(m_mutex);
  return m_downloadSpeed;
}

// The arguments are amounts to add, not new totals; a negative one lowers the sum.
void VmpCollectionTask::addSizes(float total, float downloaded) {
  std::lock_guard lock(m_mutex);
  m_totalSize += total;
  m_downloadSize += downloaded;
}

int32_t VmpCollectionTask::downloadState() const {
  std::lock_guard lock(m_mutex);
  return m_downloadState;
}

// Sums afresh from zero, so a task that has left the downloading list no longer counts.
void VmpCollectionTask::updateDownloadSpeed() {
  std::lock_guard lock(m_mutex);
  float sum = 0;
  for (const auto& t : m_downloading)
    sum += t->downloadSpeed;
  m_downloadSpeed = sum;
}

bool VmpCollectionTask::hasWaitingTask() const {
  std::lock_guard lock(m_mutex);
  return std::any_of(m_unfinished.begin(), m_unfinished.end(),
                     [](const auto& t) { return t->downloadState == kDownloadStateWaiting; });
}

// Each question locks the mutex for itself, and std::mutex is not recursive, so the lock here is
// taken only to store the answer; taking it earlier would deadlock. The first match wins: with
// nothing downloading, one unfinished task waiting and another paused, the state is kWaiting (3).
void VmpCollectionTask::updateDownloadState() {
  int32_t state = kNone;
  if (hasDownloadingTask()) state = kDownloading;
  else if (hasWaitingTask()) state = kWaiting;
  else if (hasPausedTask()) state = kPaused;
  else if (allTaskDownloadFinished()) state = kAllFinished;
  std::lock_guard lock(m_mutex);
  m_downloadState = state;
}
