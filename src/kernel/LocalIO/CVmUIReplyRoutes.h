#pragma once
// Which UI connection a result of the task side answers. Several clients may
// be connected at once (the application, vmkctl, a second tool), each
// numbering its requests from 1, so neither a client's serial number nor the
// order of results says whose a result is. A request that a UI connection
// hands to the task side (a record on pump queue 0) therefore carries a
// serial number of the kernel's own, drawn here and remembered with the
// connection and the client's serial; the result comes back with it, and
// the reply goes to that connection with the client's serial put back.
// Answers given at once (hello, MAC, global parameters) never come here.
//
// A connection keeps at most kRoutesPerConnection routes (its oldest go
// first: requests answered long ago, or never answered, such as "set"
// commands); a closed connection's routes are kept, marked gone, up to
// kGoneRoutes in all, so that a late result for it is dropped rather than
// sent to whoever takes it. Serial 0 is never drawn: a result with serial 0
// (or none) is a notice that no request asked for.
//
// Thread-safe (one lock); used on the pool thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

class CVmUIReplyRoutes {
public:
  static constexpr size_t kRoutesPerConnection = 4096;
  static constexpr size_t kGoneRoutes = 4096;

  struct Route {
    int32_t connection = -1; // the UI connection's id (its socket)
    int32_t serial = 0;      // the client's serial number
    bool gone = false;       // the connection has closed
  };

  // The serial number to put in the record posted for `connection`'s request
  // `serial`. `serial` itself when no UI connection with that id is live (a
  // handler driven alone, in tests): nothing to route back to.
  static int32_t route(int32_t connection, int32_t serial);
  // The route of a serial number drawn by route(); nullopt for any other.
  static std::optional<Route> find(int32_t routed);
  // Marks the connection's routes gone (its destructor calls this).
  static void forget_connection(int32_t connection);
  // Routes held (live and gone), for tests and diagnostics.
  static size_t size();
  // Forgets every route and starts the numbers over (tests).
  static void reset();

private:
  static CVmUIReplyRoutes& instance();
  int32_t draw();

  std::mutex m_mutex;
  int32_t m_last = 0;                                   // guarded by m_mutex
  std::map<int32_t, Route> m_routes;                    // guarded by m_mutex; by drawn serial
  std::map<int32_t, std::deque<int32_t>> m_by_connection; // guarded by m_mutex; drawn serials, oldest first
  std::deque<int32_t> m_gone;                           // guarded by m_mutex; oldest first
};
