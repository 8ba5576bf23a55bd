#pragma once
// Named notifications, delivered synchronously on the posting thread to every
// matching observer, in the order the observers were added. An observer
// matches by name (empty: every name) and by sender (nil: any object).
//
// Lifetime: an observer is tied either to an owner (a weak_ptr; once the
// owner is gone the observer is never called again and is dropped) or to the
// Observation token returned by observe() (removed when the token goes).
// While a handler runs, its owner is held alive. Handlers may post, add and
// remove observers; an observer removed during a post is not called after
// its removal. Thread-safe.

#include "platform/Notification.h"
#include "platform/Queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::foundation {

class NotificationCenter;

// Removes its observer when destroyed. Move-only.
class Observation {
public:
  Observation() = default;
  Observation(Observation&& other) noexcept;
  Observation& operator=(Observation&& other) noexcept;
  ~Observation();
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;

  void reset();
  explicit operator bool() const { return m_id != 0; }

private:
  friend class NotificationCenter;
  Observation(std::weak_ptr<NotificationCenter> center, uint64_t id) : m_center(std::move(center)), m_id(id) {}
  std::weak_ptr<NotificationCenter> m_center;
  uint64_t m_id = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
  using Handler = std::function<void(const Notification&)>;

  static std::shared_ptr<NotificationCenter> create();
  // The process-wide center the application posts to.
  static NotificationCenter& default_center();

  // Observer tied to `owner`. With a queue, the handler runs as an async
  // block on that queue instead of on the posting thread.
  void add_observer(std::weak_ptr<const void> owner, std::string name, Handler handler, Value sender = {},
                    std::shared_ptr<dispatch::Queue> queue = nullptr);
  // Observer tied to the returned token.
  [[nodiscard]] Observation observe(std::string name, Handler handler, Value sender = {},
                                    std::shared_ptr<dispatch::Queue> queue = nullptr);

  // Removes every observer of `owner` (all names), or only those for `name`.
  void remove_observer(const void* owner);
  void remove_observer(const void* owner, std::string_view name);

  void post(Notification notification);
  void post(std::string name, Value object = {}, Dictionary user_info = {});

  // Number of live observers (owners gone are pruned first).
  size_t observer_count();

private:
  NotificationCenter() = default;
  friend class Observation;

  struct Entry {
    uint64_t id = 0;
    std::string name;
    Value sender;
    Handler handler;
    std::shared_ptr<dispatch::Queue> queue;
    bool owned = false;            // tied to an owner (else to a token)
    std::weak_ptr<const void> owner;
    const void* owner_key = nullptr;
    std::atomic<bool> removed{false};
  };

  void add(std::shared_ptr<Entry> entry);
  void remove_id(uint64_t id);
  void prune_locked();

  std::mutex m_mutex;
  std::vector<std::shared_ptr<Entry>> m_entries; // guarded by m_mutex
  uint64_t m_next_id = 1;                        // guarded by m_mutex
};

} // namespace platform::foundation
