/*
 * Keeps play tasks apart from the download code: callers see an abstract set of operations, and
 * one concrete class hands each call unchanged to a manager it owns. A play begins with
 * setDelegate and one of the add calls, which returns the item's record, while the port comes
 * separately through the delegate's addPlayTaskSucess. The position, query, start and stop calls
 * carry no record, so the implementation itself has to know which play they mean.
 */
#pragma once
// The kernel task of a play as a play task sees it: the operations of its
// play task manager. VmpDownloadPlayTaskKernel forwards them to a real
// VmpDownloadPlayTaskManager; tests plug in a recording fake. The answer
// (the web server's port, 0 for failure) reaches the delegate on the main
// queue. Main thread.

#include "app/Download/VmpDownloadPlayTaskManager.h"

#include <cstdint>
#include <memory>
#include <string>

class VmpPlayTaskKernel {
public:
  // Virtual because owners hold the kernel by this base type, and destroying it must also release
  // what the derived class owns.
  virtual ~VmpPlayTaskKernel() = default;
  // Weak on purpose: the play task owns its kernel through a shared_ptr, so a strong pointer back
  // would form a cycle and neither would be freed.
  virtual void setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate> delegate) = 0;
  virtual std::shared_ptr<VmpTaskEntity> addPlayTaskWithMediaProfile(const std::shared_ptr<VmpEntityMediaProfile>& profile,
                                                                     const std::shared_ptr<VmpMediaEpisodeEntity>& episode,
                                                                     const std::string& clarityCode) = 0;
  virtual std::shared_ptr<VmpTaskEntity> addPlayTaskWithVideo(const std::shared_ptr<VmpEntityVideoBaseInfo>& video,
                                                              const std::string& channelId,
                                                              const std::string& clarityCode) = 0;
  virtual std::shared_ptr<VmpTaskEntity> addPlayTaskWithLiveId(const std::string& liveId, const std::string& liveName,
                                                               const std::string& channelId) = 0;
  // Starts from an existing record instead of building one. Keep the returned pointer for
  // removePlayTask, as nothing here promises that it is the argument.
  virtual std::shared_ptr<VmpTaskEntity> addPlayMediaTask(const std::shared_ptr<VmpTaskEntity>& task) = 0;
  virtual std::shared_ptr<VmpTaskEntity> addPlayVideoTask(const std::shared_ptr<VmpTaskEntity>& task) = 0;
  // Whole seconds only, while the play task's method of the same name takes a double, so a
  // fraction cannot pass through here.
  virtual void setPlayTaskDownloadPos(int32_t seconds) = 0;
  virtual void queryPlayTask() = 0;
  virtual void startDownloadPlayTask() = 0;
  virtual void stopDownloadPlayTask() = 0;
  // Ends the play of `record`, the record its add returned (nullptr: of
  // whatever plays).
  virtual void removePlayTask(const std::shared_ptr<VmpTaskEntity>& record) = 0;
};

class VmpDownloadPlayTaskKernel : public VmpPlayTaskKernel {
public:
  // Each kernel makes its own manager and never replaces it, which is why the forwarding methods
  // call it without a null check.
  VmpDownloadPlayTaskKernel() : m_mgr(VmpDownloadPlayTaskManager::create()) {}
  void setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate> delegate) override { m_mgr->setDelegate(std::move(delegate)); }
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithMediaProfile(const std::shared_ptr<VmpEntityMediaProfile>& profile,
                                                             const std::shared_ptr<VmpMediaEpisodeEntity>& episode,
                                                             const std::string& clarityCode) override {
    return m_mgr->addPlayTaskWithMediaProfile(profile, episode, clarityCode);
  }
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithVideo(const std::shared_ptr<VmpEntityVideoBaseInfo>& video,
                                                      const std::string& channelId,
                                                      const std::string& clarityCode) override {
    return m_mgr->addPlayTaskWithVideo(video, channelId, clarityCode);
  }
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithLiveId(const std::string& liveId, const std::string& liveName,
                                                       const std::string& channelId) override {
    return m_mgr->addPlayTaskWithLiveId(liveId, liveName, channelId);
  }
  std::shared_ptr<VmpTaskEntity> addPlayMediaTask(const std::shared_ptr<VmpTaskEntity>& task) override {
    return m_mgr->addPlayMediaTask(task);
  }
  std::shared_ptr<VmpTaskEntity> addPlayVideoTask(const std::shared_ptr<VmpTaskEntity>& task) override {
    return m_mgr->addPlayVideoTask(task);
  }
  void setPlayTaskDownloadPos(int32_t seconds) override { m_mgr->setPlayTaskDownloadPos(seconds); }
  void queryPlayTask() override { m_mgr->queryPlayTask(); }
  void startDownloadPlayTask() override { m_mgr->startDownloadPlayTask(); }
  void stopDownloadPlayTask() override { m_mgr->stopDownloadPlayTask(); }
  // A null record is passed on as it is, so its meaning of "whatever plays" is settled in the
  // manager.
  void removePlayTask(const std::shared_ptr<VmpTaskEntity>& record) override { m_mgr->removePlayTask(record); }

private:
  std::shared_ptr<VmpDownloadPlayTaskManager> m_mgr;
};
