/*
 * Runs a producer-consumer loop over two lists: appended URLs collect in backUpList while the
 * thread sends from sendingList, and URLs cross over only in exchangeList, between passes. The
 * first pass therefore finds sendingList empty and merely fetches what is waiting; the next pass
 * sends it. Shared fields sit in m_state behind one mutex, which is released during a GET so that
 * producers don't wait for the network. All waits use one condition variable, so each waiter
 * rechecks its own condition after a wake-up.
 */
#include "app/Utility/VMReportPerformer.h"

#include "platform/PlatformLog.h"

VMReportPerformer::~VMReportPerformer() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->loop = false;
  }
  m_state->cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void VMReportPerformer::start() {
  // A second start would assign over a running thread (the process ends).
  if (m_thread.joinable()) return;
  m_thread = std::thread([this] { sendingLoop(); });
}

void VMReportPerformer::appendReportURL(std::string url) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->backUpList.push_back(std::move(url));
  }
  m_state->cv.notify_all();
}

void VMReportPerformer::waitSendFinish() {
  std::unique_lock lock(m_state->mutex);
  // Without a sending thread (never started) the lists never empty: the
  // wait would never end.
  m_state->cv.wait(lock, [&] { return m_state->allListEmpty() || !m_thread.joinable(); });
  // Also cuts a rest short. Nothing sets loop back to true, and start() returns early while the
  // thread is joinable, so URLs appended after this point may stay unsent.
  m_state->loop = false;
  lock.unlock();
  m_state->cv.notify_all();
}

bool VMReportPerformer::allListEmpty() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->allListEmpty();
}

void VMReportPerformer::setSendedList(std::vector<std::string> list) {
  std::lock_guard lock(m_state->mutex);
  m_state->sendedList = std::move(list);
}

std::optional<std::vector<std::string>> VMReportPerformer::sendedList() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->sendedList;
}

void VMReportPerformer::sendingLoop() {
  for (;;) {
    {
      std::lock_guard lock(m_state->mutex);
      if (!m_state->loop) return;
    }
    // An exception leaving the thread's function ends the process.
    try {
      sending();
    } catch (const std::exception& e) {
      platform::PlatformLog::write(std::string("report: sending failed: ") + e.what());
    } catch (...) {
      platform::PlatformLog::write("report: sending failed");
    }
    // Runs after an exception too, so a URL that threw is cleared with its batch and not tried
    // again.
    exchangeList();
    if (allListEmpty()) rest();
  }
}

void VMReportPerformer::sending() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(m_state->mutex);
    // A copy: sendingList stays filled until exchangeList clears it, so waitSendFinish doesn't
    // take a batch still being sent for finished.
    batch = m_state->sendingList;
  }
  for (const auto& url : batch) {
    if (!m_httpGet) {
      m_httpGet = std::make_unique<VMLibCurlHttpGetNoReceive>(url);
    } else {
      m_httpGet->resetURL(url);
    }
    m_httpGet->perform();
    std::lock_guard lock(m_state->mutex);
    if (m_state->sendedList) m_state->sendedList->push_back(url);
  }
}

void VMReportPerformer::exchangeList() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->sendingList.clear();
    if (!m_state->backUpList.empty()) m_state->sendingList.swap(m_state->backUpList);
  }
  m_state->cv.notify_all();
}

void VMReportPerformer::rest() {
  auto clock = platform::Clock::current();
  const auto id = clock->schedule(clock->now() + platform::seconds(kIdleSeconds),
                                  [weak = std::weak_ptr<State>(m_state)] {
                                    auto state = weak.lock();
                                    if (!state) return;
                                    {
                                      std::lock_guard lock(state->mutex);
                                      state->woken = true;
                                    }
                                    state->cv.notify_all();
                                  });
  std::unique_lock lock(m_state->mutex);
  // A flat rest: URLs appended meanwhile wait for its end. Only the owner's
  // stop cuts it short, so that destroying the performer does not wait.
  m_state->cv.wait(lock, [&] { return m_state->woken || !m_state->loop; });
  // Reset for the next rest, which would otherwise return at once.
  m_state->woken = false;
  lock.unlock();
  clock->cancel(id);
}
