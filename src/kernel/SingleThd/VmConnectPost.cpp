/*
 * Keeps one process-wide posting function behind a mutex; installing replaces it, and posting
 * calls a copy of it.
 */
#include "kernel/SingleThd/VmConnectPost.h"

#include <mutex>
#include <utility>

namespace {

struct Poster {
  std::mutex mutex;
  connect_poster poster;
};

Poster& installed() {
  static Poster s_poster;
  return s_poster;
}

} // namespace

void set_connect_poster(connect_poster poster) {
  Poster& p = installed();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.poster = std::move(poster);
}

int32_t post_connect(const link_node_with_ih& request) {
  // The copy is called after the lock is released, so a poster that itself posts or installs
  // another poster does not deadlock on the non-recursive mutex.
  connect_poster poster;
  {
    Poster& p = installed();
    std::lock_guard<std::mutex> lock(p.mutex);
    poster = p.poster;
  }
  return poster ? poster(request) : -1;
}
