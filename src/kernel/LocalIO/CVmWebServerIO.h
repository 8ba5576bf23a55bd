#pragma once
// The player web server's sockets: the listen socket (all local addresses,
// the first free port from the base port upward, 8808 by default), the
// non-blocking client sockets and the send thread. Each pass moves what the
// clients sent into CVmWebServers' request buffers, hands queued answer bytes
// to the send thread, drops connections that failed, that the peer closed or
// that the server marked for closing, accepts the clients waiting (at most
// kAcceptsPerPass, one), and switches the pool's slow mode (on while no client is
// connected and the kernel's network activity stopwatch shows more than 5 s).
//
// Admission: the server listens on every address so that other screens on
// the network can play from it, but the device's own player must never be
// locked out by them. A client from this host (its address is the address it
// reached, as for 127.0.0.1 to 127.0.0.1) is "local". Remote clients are
// refused past kMaxClientsPerAddress from one address and past the share
// kMaxClients - kReservedForLocal for all of them; a local client is admitted
// up to kMaxClients and, when the server is full, takes the place of the
// oldest remote client (an idle one first), else of the oldest idle local
// one. Refused and evicted clients are closed with a dump line.
//
// Threads: constructed, run and destroyed on the pool thread (or the start
// sequence before the pool runs); only the send thread runs elsewhere.

#include <cstdint>
#include <list>
#include <memory>

#include "kernel/CVmThreadResource.h"
#include "kernel/LocalIO/CVmWebServerSendThread.h"

class CVmThreadPool;
class CVmWebServers;

class CVmWebServerIO : public CVmThreadResource {
public:
  static constexpr uint16_t kDefaultBasePort = 8808;
  // Ports tried from the base port before the search gives up.
  static constexpr int kPortSearchLimit = 1000;
  static constexpr int kListenBacklog = 6;
  static constexpr int kAcceptsPerPass = 1;
  static constexpr size_t kRecvBufferBytes = 10240;
  static constexpr size_t kMaxClients = 256;
  static constexpr size_t kMaxClientsPerAddress = 16;
  static constexpr size_t kReservedForLocal = 64;
  static constexpr double kIdleSeconds = 5.0;

  // Opens the listen socket from base_port upward and starts the send thread.
  // pool (may be null) gets the slow-mode switch. Failures leave an object
  // that accepts nothing (listen_socket() == -1); they are logged.
  CVmWebServerIO(CVmWebServers& servers, CVmThreadPool* pool, uint16_t base_port);
  // Closes the listen socket and every client socket, stops the send thread.
  ~CVmWebServerIO() override;
  CVmWebServerIO(const CVmWebServerIO&) = delete;
  CVmWebServerIO& operator=(const CVmWebServerIO&) = delete;

  // The singleton over CVmWebServers::instance() and the kernel's pool, on
  // the base port of setting "web_server_base_port". Thread-safe.
  static CVmWebServerIO* instance();
  static void destroy_instance();

  int32_t run() override;

  int32_t send_data(int32_t sock);
  int32_t recv_data(int32_t sock);
  // Accepts and admits the clients waiting, at most kAcceptsPerPass.
  void accept_client();
  // Closes sock when it is a client of this listener.
  void remove_exist_socket(int32_t sock);
  bool remove_client(int32_t sock);
  void close_socket(int32_t& fd);

  int32_t listen_socket() const { return m_listen_sock; }
  // The bound port in host order, 0 when none.
  uint16_t port() const { return m_port; }
  size_t client_count() const { return m_clients.size(); }
  size_t local_client_count() const;
  int32_t send_chunk() const { return m_send_chunk; }
  CVmWebServerSendThread* send_thread() { return m_send_thread.get(); }

private:
  struct Client {
    int32_t sock;
    uint32_t address; // the peer's IPv4 address, network order
    bool local;       // connected from this host
  };

  int create_socket();
  int bind_port(uint16_t base_port);
  // Takes the accepted socket into the client list or closes it.
  void admit(Client client);
  // Closes the client at `it`; the iterator past it.
  std::list<Client>::iterator drop_client(std::list<Client>::iterator it);

  CVmWebServers& m_servers;
  CVmThreadPool* const m_pool;
  std::unique_ptr<CVmWebServerSendThread> m_send_thread;
  int32_t m_listen_sock = -1;
  std::list<Client> m_clients; // newest first
  int32_t m_send_chunk = 0;
  uint16_t m_port = 0;
};
