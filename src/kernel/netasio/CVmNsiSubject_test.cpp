#include "kernel/netasio/CVmNsiSubject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/CVmNsiObserver.h"

namespace {

// Runs `body` on every notification and records the values.
class Probe : public CVmNsiObserver {
public:
  explicit Probe(std::function<void()> body = {}) : m_body(std::move(body)) {}
  int32_t on_network_status(int32_t status) override {
    m_values.push_back(status);
    if (m_body) m_body();
    return 0;
  }
  std::function<void()> m_body;
  std::vector<int32_t> m_values;
};

// Runs `f` on another thread; false when it has not returned within a
// generous bound (it is blocked on a lock the notifying thread holds).
bool returns_from_another_thread(const std::function<void()>& f) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread thread([f, finished] {
    f();
    finished->set_value();
  });
  const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // A blocked thread is left to finish once the notification has returned.
  if (returned)
    thread.join();
  else
    thread.detach();
  return returned;
}

TEST(NsiSubject, ObserversRunWithoutTheSubjectLockHeld) {
  // An observer that waits for another thread using the subject (as the NAT
  // detector waits for a lock whose holder registers an observer) must not
  // deadlock the notification.
  CVmNsiSubject subject;
  Probe other;
  bool other_thread_returned = false;
  Probe waits([&] {
    other_thread_returned = returns_from_another_thread([&] {
      subject.add(&other);
      (void)subject.size();
    });
  });
  subject.add(&waits);
  subject.notify(1);
  EXPECT_TRUE(other_thread_returned);
  EXPECT_EQ(waits.m_values, std::vector<int32_t>{1});
  EXPECT_TRUE(other.m_values.empty()) << "added during the notification: told from the next one on";
  subject.notify(3);
  EXPECT_EQ(other.m_values, std::vector<int32_t>{3});
}

TEST(NsiSubject, ObserverRemovedBeforeItsTurnIsNotToldAndOneMayRemoveItself) {
  CVmNsiSubject subject;
  Probe second;
  Probe self_removing;
  Probe first([&] { subject.remove(&second); });
  self_removing.m_body = [&] { subject.remove(&self_removing); };
  subject.add(&first);
  subject.add(&second);
  subject.add(&self_removing);
  subject.notify(2);
  EXPECT_EQ(first.m_values, std::vector<int32_t>{2});
  EXPECT_TRUE(second.m_values.empty());
  EXPECT_EQ(self_removing.m_values, std::vector<int32_t>{2});
  EXPECT_EQ(subject.size(), 1u);
}

TEST(NsiSubject, RemoveWaitsForTheObserversCallInFlightOnAnotherThread) {
  CVmNsiSubject subject;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool removed_while_inside = true;
  std::atomic<bool> removed{false};
  Probe slow([&] {
    entered.set_value();
    released.wait();
    removed_while_inside = removed.load();
  });
  subject.add(&slow);
  std::thread notifier([&] { subject.notify(0); });
  entered.get_future().wait();
  std::thread remover([&] {
    subject.remove(&slow);
    removed = true;
  });
  // Whether or not the remover has reached remove() yet, it cannot have
  // returned: the observer is still being told.
  release.set_value();
  notifier.join();
  remover.join();
  EXPECT_FALSE(removed_while_inside);
  EXPECT_TRUE(removed.load());
  EXPECT_EQ(subject.size(), 0u);
}

} // namespace
