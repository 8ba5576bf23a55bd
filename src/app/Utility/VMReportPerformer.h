#pragma once
// Sends report URLs one after another on a thread of its own, each as a GET
// that takes no body. Producers append from any thread; the sender takes
// the waiting URLs in batches, in order. A failed report is neither retried
// nor kept. When nothing is waiting the sender rests for 2 seconds on the
// platform clock; URLs appended meanwhile go at the end of the rest.
//
// Ownership: the owner holds it; destroying it stops the thread after its
// current send and joins it.

#include "app/Utility/VMLibCurlHttpGetNoReceive.h"
#include "platform/Clock.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class VMReportPerformer {
public:
  static constexpr double kIdleSeconds = 2.0;

  VMReportPerformer() = default;
  ~VMReportPerformer();
  VMReportPerformer(const VMReportPerformer&) = delete;
  VMReportPerformer& operator=(const VMReportPerformer&) = delete;

  // Starts the sending thread (once).
  void start();
  void appendReportURL(std::string url);
  // Blocks until everything appended so far has been sent, then lets the
  // thread end.
  void waitSendFinish();
  bool allListEmpty() const;
  // From now on every sent URL is appended to this list.
  void setSendedList(std::vector<std::string> list);
  std::optional<std::vector<std::string>> sendedList() const;

private:
  void sendingLoop();
  void sending();
  void exchangeList();
  void rest();

  // Shared with the clock's wake-up callback, which may outlive a rest.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> backUpList;                 // guarded by mutex
    std::vector<std::string> sendingList;                // guarded by mutex; filled only by the thread
    std::optional<std::vector<std::string>> sendedList;  // guarded by mutex
    bool loop = true;                                    // guarded by mutex
    bool woken = false;                                  // guarded by mutex
    bool allListEmpty() const { return backUpList.empty() && sendingList.empty(); }
  };

  const std::shared_ptr<State> m_state = std::make_shared<State>();
  std::thread m_thread;
  std::unique_ptr<VMLibCurlHttpGetNoReceive> m_httpGet;  // the thread's own
};
