/*
 * Keeps one current UDP handler behind a process-wide singleton and forwards sends and subject
 * calls to it. open() builds a handler, stops the one it replaces, then creates the socket and
 * binds it; until that has happened, sends return -1 and subject calls have no effect. The
 * singleton pointer has its own mutex, while the handler, the kind and the maker share the member
 * lock.
 */
#include "kernel/netasio/CVmUdpHandlerFactory.h"

#include <cstdio>

#include "foundation/VmFormat.h"
#include "kernel/netasio/CVmAsioUdpHandler.h"
#include "kernel/netasio/CVmPocoUdpHandler.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandler.h"
#include "plugin/Dump/VmDump.h"

namespace {
// Debug-dump category of the UDP handler's life.
constexpr int kDumpUdpHandler = 27;

std::mutex g_udp_handler_factory_mutex;
CVmUdpHandlerFactory* g_udp_handler_factory_instance = nullptr; // released by destroy_instance()
} // namespace

CVmUdpHandlerFactory* CVmUdpHandlerFactory::instance() {
  std::lock_guard<std::mutex> lock(g_udp_handler_factory_mutex);
  if (g_udp_handler_factory_instance == nullptr)
    g_udp_handler_factory_instance = new CVmUdpHandlerFactory();
  return g_udp_handler_factory_instance;
}

void CVmUdpHandlerFactory::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_udp_handler_factory_mutex);
  // Removing first stops the handler; deleting the factory alone would only release its reference.
  if (g_udp_handler_factory_instance != nullptr) g_udp_handler_factory_instance->remove_handler();
  delete g_udp_handler_factory_instance;
  g_udp_handler_factory_instance = nullptr;
}

void CVmUdpHandlerFactory::set_handler_type(int32_t kind) {
  if (kind != 1 && kind != 2) {
    return;
  }
  std::lock_guard lock(m_mutex);
  m_kind = kind;
}

int32_t CVmUdpHandlerFactory::handler_type() const {
  std::lock_guard lock(m_mutex);
  return m_kind;
}

int CVmUdpHandlerFactory::open(sockaddr_in& address) {
  std::shared_ptr<CVmUdpHandler> handler;
  int result = -1;
  {
    std::lock_guard lock(m_mutex);
    // An installed maker takes precedence over the built-in kinds and is passed the selected kind.
    if (m_maker) {
      handler = m_maker(m_kind);
    } else if (m_kind == 2) {
      handler = std::make_shared<CVmAsioUdpHandler>();
    } else {
      handler = std::make_shared<CVmPocoUdpHandler>();
    }
    // The handler replaced is stopped, not only released: a completion-driven
    // one would otherwise be kept alive by its own pending receive.
    if (m_current_use_handler) m_current_use_handler->stop();
    // Subjects are not carried over: they were registered with the old handler, so they must be
    // added again after each open().
    m_current_use_handler = handler;
    // Bind is tried only once the socket exists. A null handler from the maker or a failure of
    // either step leaves the result at -1.
    if (handler && handler->create_socket() == 0) {
      result = handler->bind(address);
    }
  }
  if (dump_enabled(kDumpUdpHandler)) {
    char pointer[24];
    std::snprintf(pointer, sizeof pointer, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handler.get())));
    dump_write(kDumpUdpHandler, VM::format("|create new udp handler|ptr=%1%|", pointer));
  }
  return result;
}

void CVmUdpHandlerFactory::remove_handler() {
  {
    std::lock_guard lock(m_mutex);
    if (m_current_use_handler) {
      m_current_use_handler->stop();
    }
    // This drops only the factory's reference; a pointer obtained from current_handler() can keep
    // the stopped handler alive.
    m_current_use_handler.reset();
  }
  if (dump_enabled(kDumpUdpHandler)) {
    dump_write(kDumpUdpHandler, "|set need remove udp handler finish|current_use_handler_=0|");
  }
}

int CVmUdpHandlerFactory::send(std::unique_ptr<CVmUdpData> record) {
  std::lock_guard lock(m_mutex);
  if (!m_current_use_handler) {
    return -1;
  }
  // The handler's own result is not passed on: 0 means the record was handed over, not that it was
  // sent.
  m_current_use_handler->send(std::move(record));
  return 0;
}

int CVmUdpHandlerFactory::send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) {
  std::lock_guard lock(m_mutex);
  if (!m_current_use_handler) {
    // Destroys the unsent records, so the vector comes back empty here too.
    records.clear();
    return -1;
  }
  return m_current_use_handler->send_batch(records);
}

int CVmUdpHandlerFactory::add_subject(CVmSubject* subject) {
  std::lock_guard lock(m_mutex);
  // With no handler the subject is not remembered, though the call still returns 0.
  if (m_current_use_handler) {
    m_current_use_handler->add_subject(subject);
  }
  return 0;
}

int CVmUdpHandlerFactory::take_subject() {
  std::lock_guard lock(m_mutex);
  if (m_current_use_handler) {
    m_current_use_handler->take_subject();
  }
  return 0;
}

std::shared_ptr<CVmUdpHandler> CVmUdpHandlerFactory::current_handler() {
  std::lock_guard lock(m_mutex);
  return m_current_use_handler;
}

void CVmUdpHandlerFactory::set_handler_maker(handler_maker maker) {
  std::lock_guard lock(m_mutex);
  // Takes effect at the next open(); the current handler stays.
  m_maker = std::move(maker);
}
