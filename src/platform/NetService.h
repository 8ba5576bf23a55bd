#pragma once
// A network service published by this device (a service name, type and
// port): what the platform announces on the local network by multicast DNS.
// On Linux nothing announces it: a published service is kept in a
// process-wide list (published()) and logged, so that tests and people
// reading the log see what would be announced. Thread-safe.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::foundation {

class NetService {
public:
  struct Record {
    std::string domain, type, name;
    std::uint16_t port = 0;
    bool operator==(const Record&) const = default;
  };

  NetService(std::string domain, std::string type, std::string name, std::uint16_t port);
  ~NetService();
  NetService(const NetService&) = delete;
  NetService& operator=(const NetService&) = delete;

  // Announces the service (again, with its current port); stop() withdraws it.
  void publish();
  void stop();
  void set_port(std::uint16_t port);
  const Record& record() const { return m_record; }

  // Every service published and not yet stopped, oldest first.
  static std::vector<Record> published();

private:
  Record m_record;
  bool m_published = false;
};

} // namespace platform::foundation
