// Serves one file as the single sub-file of a task on the player web server,
// run by a thread pool with its real pauses, until SIGTERM or SIGINT.
//
//   vm_webserver_serve <file> <base port> [<40-hex hash>]
//
// Prints "port <n>" once listening. The file is served at
// /movie/<hash>.mp4?movie_index=0.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/CVmThreadPool.h"
#include "kernel/LocalIO/CVmWebServerIO.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/LocalIO/testing/CVmWebFakeServices.h"
#include "foundation/VmUtf.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <file> <base port> [<hash>]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const auto base = static_cast<uint16_t>(std::atoi(argv[2]));
  const std::string hash = argc > 3 ? argv[3] : std::string(40, 'A');

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every thread inherits the mask
  std::signal(SIGPIPE, SIG_IGN);

  CVmWebFakeServices services;
  services.add_vod_task(peer_from_hex(hash), {{L"movie.mp4", path, 0}});
  web_server_services_install(&services);

  CVmThreadPool pool;
  CVmWebServers servers;
  CVmWebServerIO io(servers, &pool, base);
  if (io.listen_socket() == -1) {
    std::fprintf(stderr, "no port from %u\n", base);
    return 1;
  }
  pool.add_resource(&io, CVmThreadPool::kAlsoPriority);
  pool.add_resource(&servers, CVmThreadPool::kAlsoPriority);
  pool.start();
  std::printf("port %u\n", io.port());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&signals, &signal);
  pool.stop();
  pool.remove_resource(&io);
  pool.remove_resource(&servers);
  return 0;
}
