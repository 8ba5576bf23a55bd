#include "platform/device/ScreenServer.h"

#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"
#include "platform/device/Screen.h"
#include "platform/device/ScreenInput.h"
#include "platform/device/ScreenPage.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <charconv>
#include <future>
#include <istream>
#include <mutex>
#include <optional>

namespace platform::device {

// Fires its callback once, on the main queue, at the first request for the
// page or a frame.
// A look before the callback is set (a tab left open reconnects the moment
// the port listens) fires it when it is set.
struct FirstLook {
  std::mutex mutex;
  std::function<void()> callback; // guarded by mutex; emptied when fired
  bool seen_once = false;         // guarded by mutex

  void seen() { fire_if_ready(true, nullptr); }
  void set(std::function<void()> on_look) { fire_if_ready(false, std::move(on_look)); }

private:
  void fire_if_ready(bool seen, std::function<void()> on_look) {
    std::function<void()> fire;
    {
      std::lock_guard lock(mutex);
      if (on_look) callback = std::move(on_look);
      seen_once = seen_once || seen;
      if (seen_once) fire.swap(callback);
    }
    if (fire) dispatch::main_queue()->async(std::move(fire));
  }
};

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

void send_text(HTTPServerResponse& response, HTTPResponse::HTTPStatus status,
               const std::string& text, const char* type = "text/plain; charset=utf-8") {
  response.setStatus(status);
  response.setContentType(type);
  response.set("Cache-Control", "no-store");
  response.setContentLength(static_cast<std::streamsize>(text.size()));
  response.send().write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Runs `work` on the main queue and waits for its answer; nothing when the
// main thread does not answer in time (the application is stopping).
std::optional<std::string> on_main(std::function<std::string()> work) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto answer = promise->get_future();
  dispatch::main_queue()->async([promise, work = std::move(work)] {
    try {
      promise->set_value(work());
    } catch (const std::exception& e) {
      promise->set_value(std::string("error: ") + e.what() + "\n");
    }
  });
  if (answer.wait_for(std::chrono::seconds(ScreenServer::kMainThreadWaitSeconds)) !=
      std::future_status::ready)
    return std::nullopt;
  return answer.get();
}

class Handler : public Poco::Net::HTTPRequestHandler {
public:
  Handler(std::shared_ptr<FrameFeed> feed, std::shared_ptr<FirstLook> look, int port)
      : m_feed(std::move(feed)), m_look(std::move(look)), m_port(port) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    try {
      serve(request, response);
    } catch (const std::exception& e) {
      PlatformLog::write(std::string("device screen: request failed: ") + e.what());
      if (!response.sent())
        send_text(response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "internal error\n");
    }
  }

private:
  bool host_allowed(const HTTPServerRequest& request) const {
    const std::string host = request.getHost();
    const std::string port = ":" + std::to_string(m_port);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  // A page from any site in the user's browser can post here (a no-cors
  // text/plain request carries this Host), and the device obeyed its taps.
  // A browser names the page's origin on every such request; only the
  // screen's own page may drive the device. A request without an origin
  // comes from no web page (a local tool).
  bool origin_allowed(const HTTPServerRequest& request) const {
    if (!request.has("Origin")) return true;
    const std::string& origin = request.get("Origin");
    const std::string port = ":" + std::to_string(m_port);
    return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
  }

  void serve(HTTPServerRequest& request, HTTPServerResponse& response) {
    if (!host_allowed(request) || !origin_allowed(request)) {
      send_text(response, HTTPResponse::HTTP_FORBIDDEN,
                "this device screen answers only its own page on 127.0.0.1\n");
      return;
    }
    const Poco::URI uri(request.getURI());
    const std::string path = uri.getPath();
    const std::string& method = request.getMethod();
    const bool get = method == "GET" || method == "HEAD";
    if ((path == "/" || path == "/frame") && get) m_look->seen();
    if (path == "/" && get) {
      send_text(response, HTTPResponse::HTTP_OK, kScreenPageHtml, "text/html; charset=utf-8");
    } else if (path == "/frame" && get) {
      serve_frame(uri, response);
    } else if (path == "/input" && method == "POST") {
      serve_input(request, response);
    } else if (path == "/dump" && get) {
      const auto text = on_main([] { return Screen::dump(); });
      if (text)
        send_text(response, HTTPResponse::HTTP_OK, *text);
      else
        send_text(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                  "the application does not answer\n");
    } else if (path == "/find" && get) {
      serve_find(uri, response);
    } else if (path == "/stats" && get) {
      send_text(response, HTTPResponse::HTTP_OK, stats_text());
    } else if (path == "/" || path == "/frame" || path == "/input" || path == "/dump" ||
               path == "/find" || path == "/stats") {
      send_text(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "method not allowed\n");
    } else {
      send_text(response, HTTPResponse::HTTP_NOT_FOUND, "not found\n");
    }
  }

  void serve_frame(const Poco::URI& uri, HTTPServerResponse& response) {
    std::uint64_t after = 0;
    for (const auto& [key, value] : uri.getQueryParameters()) {
      if (key != "after") continue;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), after);
      if (ec != std::errc() || end != value.data() + value.size()) {
        send_text(response, HTTPResponse::HTTP_BAD_REQUEST, "after must be a frame number\n");
        return;
      }
    }
    const auto frame =
        m_feed->next_frame(after, std::chrono::seconds(ScreenServer::kLongPollSeconds));
    if (!frame) {
      response.setStatus(HTTPResponse::HTTP_NO_CONTENT);
      response.set("Cache-Control", "no-store");
      response.send();
      return;
    }
    response.set("X-Frame-Id", std::to_string(frame->id));
    send_text(response, HTTPResponse::HTTP_OK, frame->png, "image/png");
  }

  void serve_find(const Poco::URI& uri, HTTPServerResponse& response) {
    std::string text;
    for (const auto& [key, value] : uri.getQueryParameters()) {
      if (key == "text") text = value;
    }
    if (text.empty()) {
      send_text(response, HTTPResponse::HTTP_BAD_REQUEST, "text is missing\n");
      return;
    }
    const auto found = on_main([text]() -> std::string {
      auto view = Screen::find(text);
      if (!view) return {};
      const ui::Rect r = Screen::visible_rect(*view);
      char buf[128];
      std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f %.1f\n", r.origin.x, r.origin.y, r.size.width,
                    r.size.height);
      return buf;
    });
    if (!found)
      send_text(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                "the application does not answer\n");
    else if (found->empty())
      send_text(response, HTTPResponse::HTTP_NOT_FOUND, "not on screen\n");
    else
      send_text(response, HTTPResponse::HTTP_OK, *found);
  }

  void serve_input(HTTPServerRequest& request, HTTPServerResponse& response) {
    std::string body;
    char buf[4096];
    auto& in = request.stream();
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      body.append(buf, static_cast<size_t>(in.gcount()));
      if (body.size() > kMaxInputBytes) {
        send_text(response, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
                  "too many events at once\n");
        return;
      }
    }
    ParsedInput parsed = parse_input(body);
    if (!parsed.error.empty()) {
      send_text(response, HTTPResponse::HTTP_BAD_REQUEST, parsed.error + "\n");
      return;
    }
    std::weak_ptr<FrameFeed> feed = m_feed;
    dispatch::main_queue()->async([events = std::move(parsed.events), feed] {
      for (const auto& ev : events)
        apply(ev);
      if (auto f = feed.lock()) f->touched();
    });
    response.setStatus(HTTPResponse::HTTP_NO_CONTENT);
    response.send();
  }

  std::string stats_text() const {
    const FrameStats s = m_feed->stats();
    auto avg = [](double total, std::uint64_t n) {
      return n == 0 ? 0.0 : total / static_cast<double>(n);
    };
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "drawn %llu\npublished %llu\ndraw_ms_avg %.2f\ncompare_ms_avg %.2f\nencode_ms_avg %.2f\n"
        "last_png_bytes %zu\n",
        static_cast<unsigned long long>(s.drawn), static_cast<unsigned long long>(s.published),
        avg(s.draw_ms_total, s.drawn), avg(s.compare_ms_total, s.drawn),
        avg(s.encode_ms_total, s.published), s.last_png_bytes);
    return buf;
  }

  std::shared_ptr<FrameFeed> m_feed;
  std::shared_ptr<FirstLook> m_look;
  int m_port;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
  Factory(std::shared_ptr<FrameFeed> feed, std::shared_ptr<FirstLook> look, const int* port)
      : m_feed(std::move(feed)), m_look(std::move(look)), m_port(port) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
    return new Handler(m_feed, m_look, *m_port);
  }

private:
  std::shared_ptr<FrameFeed> m_feed;
  std::shared_ptr<FirstLook> m_look;
  const int* m_port; // the server's port, known once it listens
};

} // namespace

std::unique_ptr<ScreenServer> ScreenServer::start(int port, std::string* error) {
  if (port < 0 || port > 65535) {
    if (error) *error = "port " + std::to_string(port) + " is out of range";
    return nullptr;
  }
  std::unique_ptr<ScreenServer> server(new ScreenServer());
  server->m_feed = std::make_shared<FrameFeed>();
  server->m_first_look = std::make_shared<FirstLook>();
  try {
    // Without SO_REUSEPORT: a port another screen (or program) listens on is
    // refused, not shared with it, so two applications never split the taps.
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), true,
                false);
    socket.listen();
    server->m_port = socket.address().port();
    auto params = Poco::AutoPtr<Poco::Net::HTTPServerParams>(new Poco::Net::HTTPServerParams());
    params->setMaxThreads(16);
    params->setMaxQueued(32);
    params->setKeepAlive(true);
    server->m_threads = std::make_unique<Poco::ThreadPool>(2, 16);
    server->m_server = std::make_unique<Poco::Net::HTTPServer>(
        Poco::Net::HTTPRequestHandlerFactory::Ptr(
            new Factory(server->m_feed, server->m_first_look, &server->m_port)),
        *server->m_threads, socket, params);
    server->m_server->start();
  } catch (const std::exception& e) {
    if (error)
      *error = std::string("cannot listen on 127.0.0.1:") + std::to_string(port) + ": " + e.what();
    return nullptr;
  }
  server->m_feed->start();
  return server;
}

void ScreenServer::set_on_first_look(std::function<void()> callback) {
  m_first_look->set(std::move(callback));
}

ScreenServer::~ScreenServer() {
  if (m_feed) {
    m_feed->stop();
    m_feed->close();
  }
  if (m_server) m_server->stopAll(true);
  m_server.reset();
  if (m_threads) m_threads->joinAll();
}

} // namespace platform::device
