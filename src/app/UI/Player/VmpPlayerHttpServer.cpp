/*
 * Serves the files of one folder over HTTP on the loopback address and announces the port as a
 * network service. startHttpServer() stops any earlier server, resolves the folder, probes for a
 * port, starts the Poco server and then publishes it; stopHttpServer() undoes this in reverse. For
 * a request, the factory creates a FolderHandler, which maps the target to a file, works out the
 * byte range and streams it. Handlers run on server threads and each holds its own copy of the
 * root path, so they share no changing state.
 */
#include "app/UI/Player/VmpPlayerHttpServer.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/URI.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;
using Poco::Net::HTTPResponse;

namespace {

// Closes the descriptor on whichever return path is taken. Copying is disabled because two owners
// would close the same number twice.
class SocketCloser {
public:
  explicit SocketCloser(int fd) : m_fd(fd) {}
  ~SocketCloser() {
    if (m_fd >= 0) ::close(m_fd);
  }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;

private:
  int m_fd;
};

// The comparison is case-sensitive, so ".TS" is served as plain octets like an unknown ending.
std::string contentTypeOf(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".m3u8") return "application/x-mpegURL";
  if (ext == ".ts") return "video/MP2T";
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".aac") return "audio/aac";
  if (ext == ".key") return "application/octet-stream";
  return "application/octet-stream";
}

// The file that `target` names inside `root`, or nullopt when it leaves the
// folder or is not a regular file.
std::optional<fs::path> resolve(const fs::path& root, const std::string& target) {
  std::string decoded;
  try {
    // A malformed escape throws and ends as a 404. Decoding precedes the check for "..", so
    // "%2e%2e" is recognised as well.
    Poco::URI::decode(Poco::URI(target).getPath(), decoded);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Drops the leading slash; joining an absolute path would replace the root instead of extending
  // it.
  const fs::path relative = fs::path(decoded).relative_path();
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  // Resolves symbolic links, so a link inside the folder that points elsewhere fails the
  // comparison below.
  const fs::path full = fs::weakly_canonical(root / relative, ec);
  if (ec) return std::nullopt;
  // Compares whole path components: root /a/b does not match /a/bc/x, as a text prefix would. The
  // root itself must already be canonical, which startHttpServer() ensures.
  const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
  if (rootEnd != root.end() || !fs::is_regular_file(full, ec)) return std::nullopt;
  return full;
}

// Parses one "bytes=a-b" / "bytes=a-" / "bytes=-n" range against `size`.
// nullopt when there is no usable range header (the whole file is sent);
// {size, size} marks an unsatisfiable one.
std::optional<std::pair<uint64_t, uint64_t>> parseRange(const std::string& header, uint64_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  if (header.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const std::string spec = header.substr(kPrefix.size());
  const auto dash = spec.find('-');
  // A list of several ranges counts as unusable, so the whole file is sent.
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return std::nullopt;
  const std::string first = spec.substr(0, dash);
  const std::string last = spec.substr(dash + 1);
  auto number = [](const std::string& text) -> std::optional<uint64_t> {
    // Eighteen digits always fit in 64 bits, so stoull cannot overflow; longer numbers are treated
    // as unusable.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoull(text);
  };
  // Suffix form: with size 10, "-3" gives {7, 9} and "-50" is cut to {0, 9}.
  if (first.empty()) {
    const auto n = number(last);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return std::make_pair(size, size);
    return std::make_pair(size - std::min(*n, size), size - 1);
  }
  const auto a = number(first);
  if (!a) return std::nullopt;
  // Last valid offset; the test for an empty file prevents 0 - 1 from wrapping round.
  uint64_t b = size == 0 ? 0 : size - 1;
  if (!last.empty()) {
    const auto parsed = number(last);
    if (!parsed || *parsed < *a) return std::nullopt;
    // An end beyond the file is cut back: "4-99" of 10 bytes becomes {4, 9}. A reversed range such
    // as "5-2" was already dismissed above.
    b = std::min(*parsed, b);
  }
  if (*a >= size) return std::make_pair(size, size);
  return std::make_pair(*a, b);
}

class FolderHandler : public Poco::Net::HTTPRequestHandler {
public:
  explicit FolderHandler(fs::path root) : m_root(std::move(root)) {}

  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    try {
      serve(request, response);
    } catch (const std::exception&) {
      // The connection is dropped; the player treats it as a read error.
    }
  }

private:
  void serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    // The answer's status line repeats the request's version: anything but
    // HTTP/1.0 or 1.1 would make it unreadable, so such a request gets 505.
    if (request.getVersion() != Poco::Net::HTTPMessage::HTTP_1_0 &&
        request.getVersion() != Poco::Net::HTTPMessage::HTTP_1_1) {
      response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
      response.setStatusAndReason(HTTPResponse::HTTP_VERSION_NOT_SUPPORTED);
      response.setKeepAlive(false);
      response.setContentLength(0);
      response.send();
      return;
    }
    // HEAD takes the same path as GET, so its headers agree, and returns just before the body.
    const bool head = request.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD;
    if (!head && request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET) {
      response.setStatusAndReason(HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
      response.setContentLength(0);
      response.send();
      return;
    }
    const auto file = resolve(m_root, request.getURI());
    std::ifstream in;
    // Opened before any header is sent, so a file that cannot be read can still be answered with
    // 404.
    if (file) in.open(*file, std::ios::binary);
    if (!file || !in) {
      response.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
      response.setContentLength(0);
      response.send();
      return;
    }
    std::error_code ec;
    const uint64_t size = fs::file_size(*file, ec);
    uint64_t first = 0;
    uint64_t count = size;
    response.set("Accept-Ranges", "bytes");
    response.setContentType(contentTypeOf(*file));
    if (request.has("Range")) {
      if (const auto range = parseRange(request.get("Range"), size)) {
        if (range->first >= size) {
          response.setStatusAndReason(HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
          response.set("Content-Range", "bytes */" + std::to_string(size));
          response.setContentLength(0);
          response.send();
          return;
        }
        first = range->first;
        // Both ends are inclusive, so 2-4 is 3 bytes.
        count = range->second - range->first + 1;
        response.setStatusAndReason(HTTPResponse::HTTP_PARTIAL_CONTENT);
        response.set("Content-Range",
                     "bytes " + std::to_string(range->first) + "-" + std::to_string(range->second) + "/" +
                         std::to_string(size));
      }
    }
    // Headers leave with send(), so length, type and status all have to be set by now.
    response.setContentLength64(Poco::Int64(count));
    std::ostream& out = response.send();
    if (head) return;
    in.seekg(std::streamoff(first));
    char buffer[65536];
    // Copies in blocks of at most 65536 bytes: 70000 bytes go as 65536 and 4464. The loop also
    // ends when the client is gone or the file yields no more data.
    while (count > 0 && in && out) {
      const auto want = std::streamsize(std::min<uint64_t>(count, sizeof buffer));
      in.read(buffer, want);
      const auto got = in.gcount();
      if (got <= 0) break;
      out.write(buffer, got);
      count -= uint64_t(got);
    }
  }

  fs::path m_root;
};

class FolderHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
  explicit FolderHandlerFactory(fs::path root) : m_root(std::move(root)) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new FolderHandler(m_root); // owned by the server, as its interface requires
  }

private:
  fs::path m_root;
};

} // namespace

VmpPlayerHttpServer& VmpPlayerHttpServer::shared() {
  static VmpPlayerHttpServer server;
  return server;
}

VmpPlayerHttpServer::VmpPlayerHttpServer() = default;
// Stops the server first, so no request thread is left running when the members are destroyed.
VmpPlayerHttpServer::~VmpPlayerHttpServer() { stopHttpServer(); }

// Binds a throwaway socket to port 0, which lets the system choose, and reads the choice back. The
// port is not reserved after the return: the caller must bind it and be ready for that to fail.
int VmpPlayerHttpServer::getHttpServerPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kFallbackPort;
  const SocketCloser closer(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::printf("bind() error:%s\n", std::strerror(errno));
    return kFallbackPort;
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::printf("getsockname() error:%s\n", std::strerror(errno));
    return kFallbackPort;
  }
  // The field is in network byte order; port 8080 is stored as the bytes 1F 90.
  const int port = ntohs(address.sin_port);
  return port == 0 ? kFallbackPort : port;
}

std::string VmpPlayerHttpServer::startHttpServer(const std::string& documentRoot) {
  // An empty root returns before the stop, so a running server carries on; a root that does not
  // exist stops it first.
  if (documentRoot.empty()) return {};
  stopHttpServer();
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(documentRoot, ec);
  if (ec || !fs::is_directory(root, ec)) return {};
  const auto port = static_cast<uint16_t>(getHttpServerPort());
  try {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
    auto params = Poco::AutoPtr<Poco::Net::HTTPServerParams>(new Poco::Net::HTTPServerParams());
    params->setMaxThreads(8);
    params->setKeepAlive(true);
    auto server = std::make_unique<Poco::Net::HTTPServer>(
        Poco::Net::HTTPRequestHandlerFactory::Ptr(new FolderHandlerFactory(root)), socket, params);
    server->start();
    m_port = server->port();
    // Stored only after a successful start, so a failed bind or start leaves the member null and
    // the result empty.
    m_localHttpServer = std::move(server);
  } catch (const std::exception&) {
    return {};
  }
  if (!m_netService)
    m_netService = std::make_unique<platform::foundation::NetService>("", "_http._tcp.", "", 0);
  // The service object is created once and reused, so each start has to give it the new port
  // before publishing.
  m_netService->set_port(static_cast<uint16_t>(m_port));
  m_netService->publish();
  return "http://127.0.0.1:" + std::to_string(m_port) + "/playlist.m3u8";
}

void VmpPlayerHttpServer::stopHttpServer() {
  if (!m_localHttpServer) return;
  // Withdraws the announcement before the port goes dead. stopAll(true) then aborts requests in
  // progress instead of letting them finish.
  if (m_netService) m_netService->stop();
  m_localHttpServer->stopAll(true);
  m_localHttpServer.reset();
  m_port = 0;
}
