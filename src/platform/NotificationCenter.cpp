/*
 * Keeps observers as shared entries in the order they were added. A post copies the matching
 * entries under the mutex and calls the handlers after releasing it, so handlers can post, add or
 * remove without deadlock. Because a post or a queued block may still hold an entry that has left
 * the list, the removed flag tells it to skip the call. Tokens refer to their entry by id and to
 * the center weakly, so a token may outlive the center.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <utility>

namespace platform::foundation {

Observation::Observation(Observation&& other) noexcept
    : m_center(std::move(other.m_center)), m_id(std::exchange(other.m_id, 0)) {}

Observation& Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    // Without this, the observer held so far would stay registered with no token left to remove
    // it.
    reset();
    m_center = std::move(other.m_center);
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

Observation::~Observation() { reset(); }

void Observation::reset() {
  if (m_id == 0) return;
  if (auto center = m_center.lock()) center->remove_id(m_id);
  m_id = 0;
  m_center.reset();
}

std::shared_ptr<NotificationCenter> NotificationCenter::create() {
  return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

NotificationCenter& NotificationCenter::default_center() {
  // Held by a shared_ptr because observe needs weak_from_this, and never deleted so that it stays
  // usable during exit.
  static auto* center = new std::shared_ptr<NotificationCenter>(create());
  return **center;
}

void NotificationCenter::add(std::shared_ptr<Entry> entry) {
  std::lock_guard lock(m_mutex);
  // Ids start at 1, which leaves 0 to mean an empty token.
  entry->id = m_next_id++;
  // Pruning here keeps dead entries from piling up in a center that is never posted to.
  prune_locked();
  m_entries.push_back(std::move(entry));
}

void NotificationCenter::add_observer(std::weak_ptr<const void> owner, std::string name, Handler handler,
                                      Value sender, std::shared_ptr<dispatch::Queue> queue) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->sender = std::move(sender);
  entry->handler = std::move(handler);
  entry->queue = std::move(queue);
  entry->owned = true;
  // The address is only compared, never dereferenced; it lets remove_observer match an owner
  // without locking each weak pointer.
  if (auto locked = owner.lock()) entry->owner_key = locked.get();
  entry->owner = std::move(owner);
  add(std::move(entry));
}

Observation NotificationCenter::observe(std::string name, Handler handler, Value sender,
                                        std::shared_ptr<dispatch::Queue> queue) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->sender = std::move(sender);
  entry->handler = std::move(handler);
  entry->queue = std::move(queue);
  // Still valid after the move: an entry without an owner can be removed only by its id, which
  // nobody else has yet.
  auto* raw = entry.get();
  add(std::move(entry));
  return Observation(weak_from_this(), raw->id);
}

void NotificationCenter::remove_id(uint64_t id) {
  std::lock_guard lock(m_mutex);
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e->id == id; });
  if (it == m_entries.end()) return;
  (*it)->removed = true;
  m_entries.erase(it);
}

void NotificationCenter::remove_observer(const void* owner) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_entries, [&](const auto& e) {
    if (!e->owned || e->owner_key != owner) return false;
    // Reaches posts that copied this entry before it was erased.
    e->removed = true;
    return true;
  });
}

void NotificationCenter::remove_observer(const void* owner, std::string_view name) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_entries, [&](const auto& e) {
    // The name is compared exactly, so removing "X" leaves the owner's catch-all observer with the
    // empty name in place.
    if (!e->owned || e->owner_key != owner || e->name != name) return false;
    e->removed = true;
    return true;
  });
}

void NotificationCenter::prune_locked() {
  std::erase_if(m_entries, [](const auto& e) {
    if (!e->owned || !e->owner.expired()) return false;
    e->removed = true;
    return true;
  });
}

void NotificationCenter::post(std::string name, Value object, Dictionary user_info) {
  post(Notification{std::move(name), std::move(object), std::move(user_info)});
}

void NotificationCenter::post(Notification notification) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(m_mutex);
    prune_locked();
    for (const auto& e : m_entries) {
      if (!e->name.empty() && e->name != notification.name) continue;
      if (!e->sender.is_nil() && !(e->sender == notification.object)) continue;
      matching.push_back(e);
    }
  }
  // One immutable copy serves all handlers and stays alive for queued blocks that run after post
  // has returned.
  auto shared = std::make_shared<const Notification>(std::move(notification));
  for (const auto& e : matching) {
    // An earlier handler of this same post may have removed this observer.
    if (e->removed) continue;
    std::shared_ptr<const void> owner;
    if (e->owned) {
      // Locking both tests the owner and keeps it alive through a direct call.
      owner = e->owner.lock();
      if (!owner) continue;
    }
    if (e->queue) {
      // Held weakly so that a waiting block does not prolong the owner's life; the block checks
      // removal and owner again when it runs.
      std::weak_ptr<const void> weak_owner = e->owner;
      e->queue->async([e, shared, weak_owner] {
        if (e->removed) return;
        std::shared_ptr<const void> held;
        if (e->owned && !(held = weak_owner.lock())) return;
        e->handler(*shared);
      });
    } else {
      e->handler(*shared);
    }
  }
}

size_t NotificationCenter::observer_count() {
  std::lock_guard lock(m_mutex);
  prune_locked();
  return m_entries.size();
}

} // namespace platform::foundation
