#pragma once
// Process-wide owner of the one current UDP handler on the shared UDP port:
// creates it (open), replaces it on restart, removes it at stop, and is the
// only way the kernel reaches the socket. One recursive lock serialises
// open, remove_handler, send and the subject calls; it is held while the
// handler queues a record, so handlers' send never blocks.
//
// Kind 1 is the reactor-driven handler (CVmPocoUdpHandler) that the kernel
// selects at start; kind 2, the completion-driven handler
// (CVmAsioUdpHandler) on its own I/O thread, is the kind made before any
// selection.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CVmSubject;
class CVmUdpData;
class CVmUdpHandler;

class CVmUdpHandlerFactory {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmUdpHandlerFactory* instance();
  // Deletes the singleton (and with it the current handler), if any.
  static void destroy_instance();

  // 1 selects the reactor-based handler, 2 the asynchronous one; other values
  // are ignored.
  void set_handler_type(int32_t kind);
  int32_t handler_type() const;

  // Makes a new handler current (releasing the previous one), creates its
  // socket and binds it to `address` (IPv4, network byte order), which holds
  // the port actually bound on return. A handler whose socket or bind failed
  // stays current (and receives nothing); the result says so: 0 bound, -1 not.
  int open(sockaddr_in& address);
  // Stops and drops the current handler.
  void remove_handler();
  // Hands the record to the current handler: 0 taken, -1 when there is none
  // (the record is destroyed, nothing is sent).
  int send(std::unique_ptr<CVmUdpData> record);
  // The same for every record of `records` (left empty).
  int send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records);
  // Registers a subject with the current handler, if any; 0.
  int add_subject(CVmSubject* subject);
  // Takes (and forgets) the first subject of the current handler, if any; 0.
  int take_subject();
  // The current handler (empty when none); for tests and diagnostics.
  std::shared_ptr<CVmUdpHandler> current_handler();

  // Replaces how handlers are made (tests: a fake handler); an empty function
  // restores the built-in kinds.
  using handler_maker = std::function<std::shared_ptr<CVmUdpHandler>(int32_t kind)>;
  void set_handler_maker(handler_maker maker);

private:
  CVmUdpHandlerFactory() = default;

  mutable std::recursive_mutex m_mutex;
  std::shared_ptr<CVmUdpHandler> m_current_use_handler; // guarded by m_mutex
  int32_t m_kind = 2;                                   // guarded by m_mutex
  handler_maker m_maker;                                // guarded by m_mutex
};
