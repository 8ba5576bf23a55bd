#pragma once
// vmk::linuxns::krwlock: a POSIX read/write lock whose every failure raises
// vmk::kthread_exception; vmk::kunique_lock and vmk::kshared_lock hold it
// exclusively or shared for their lifetime.

#include <pthread.h>

#include <exception>
#include <string>

namespace vmk {

class kthread_exception : public std::exception {
public:
  explicit kthread_exception(std::string message) : m_message(std::move(message)) {}
  ~kthread_exception() override = default;
  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

namespace linuxns {

class krwlock {
public:
  krwlock();
  // Does not throw, so no "destroy mutex failed" exception is ever raised: an
  // exception from a destructor would end the process during unwinding;
  // destroying a held lock is a misuse caught by sanitizers.
  ~krwlock();
  krwlock(const krwlock&) = delete;
  krwlock& operator=(const krwlock&) = delete;

  void lock();
  void lock_shared();
  void unlock();

private:
  pthread_rwlock_t m_lock;
};

} // namespace linuxns

template <class Lock>
class kunique_lock {
public:
  explicit kunique_lock(Lock& lock) : m_lock(lock) { m_lock.lock(); }
  // A destructor that does not throw: an unlock that failed would
  // otherwise end the process (destructors are noexcept).
  ~kunique_lock() {
    try {
      m_lock.unlock();
    } catch (...) {
    }
  }
  kunique_lock(const kunique_lock&) = delete;
  kunique_lock& operator=(const kunique_lock&) = delete;

private:
  Lock& m_lock;
};

template <class Lock>
class kshared_lock {
public:
  explicit kshared_lock(Lock& lock) : m_lock(lock) { m_lock.lock_shared(); }
  ~kshared_lock() {
    try {
      m_lock.unlock();
    } catch (...) {
    }
  }
  kshared_lock(const kshared_lock&) = delete;
  kshared_lock& operator=(const kshared_lock&) = delete;

private:
  Lock& m_lock;
};

} // namespace vmk
