/*
 * Turns a nonzero pthread return code from init, lock or unlock into a kthread_exception; the
 * destructor drops its code.
 */
#include "mp4_explorer/krwlock.h"

namespace vmk::linuxns {

krwlock::krwlock() {
  if (pthread_rwlock_init(&m_lock, nullptr) != 0)
    throw kthread_exception("kthread::linux::krwlock::krwlock: create mutex failed.");
}

krwlock::~krwlock() { pthread_rwlock_destroy(&m_lock); }

void krwlock::lock() {
  if (pthread_rwlock_wrlock(&m_lock) != 0)
    throw kthread_exception("kthread::linux::krwlock::lock: write lock failed.");
}

void krwlock::lock_shared() {
  if (pthread_rwlock_rdlock(&m_lock) != 0)
    throw kthread_exception("kthread::linux::krwlock::lock: read lock failed.");
}

// Serves both modes: pthreads releases whichever hold, read or write, the calling thread has.
void krwlock::unlock() {
  if (pthread_rwlock_unlock(&m_lock) != 0)
    throw kthread_exception("kthread::linux::krwlock::unlock: unlock failed.");
}

} // namespace vmk::linuxns
