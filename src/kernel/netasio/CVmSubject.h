#pragma once
// The message bus of the shared UDP port: routes each accepted datagram to
// the observer of its message type and hands observers' datagrams to the
// current UDP handler. The running kernel has one subject, owned by the
// network status indicator; it does not own the observers. Either side may
// be destroyed first: a subject clears the subject pointer of the observers
// still attached, an observer removes itself from its subject.
//
// Thread model: dispatch runs on the UDP handler's I/O thread; attach,
// detach and send may come from any thread. The observer map is guarded by
// a recursive mutex of its own, held during dispatch, so an observer
// attached later (the NAT detector's) is safe against a running dispatch.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CVmObserver;
class CVmUdpData;

class CVmSubject {
public:
  // Observers still attached are detached (their subject pointer cleared),
  // so a later send_to fails with -1 instead of reaching a deleted subject.
  virtual ~CVmSubject();

  // 0, or -1 when an observer of that type is registered (it stays).
  int attach(CVmObserver* observer);
  // Removes the entry of `type`, whatever observer it holds; that observer,
  // or null.
  CVmObserver* detach(int type);
  // Removes the entry that holds `observer`, whatever its type; true when
  // there was one. Never calls the observer.
  bool detach_observer(const CVmObserver* observer);
  // Observers attached now (tests, diagnostics).
  size_t observer_count();
  // Routes to the lowest registered type all of whose bits the datagram's
  // type field carries; drops the datagram when none matches. 0.
  int dispatch(CVmUdpData& record);
  // Tells every observer that the datagrams of one read are dispatched.
  void batch_done();
  // Adds this subject to the current UDP handler (nothing without one).
  void register_with_handler();
  // Takes the first subject from the current UDP handler.
  void unregister_from_handler();
  // Hands a framed record to the current UDP handler: 0 taken, -1 when there
  // is no handler (the record is then destroyed, nothing is sent).
  int send(std::unique_ptr<CVmUdpData> record);
  // The same for every record of `records` (left empty), in one hand-over.
  int send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records);

private:
  std::recursive_mutex m_mutex;
  std::map<int, CVmObserver*> m_observers; // guarded by m_mutex
};
