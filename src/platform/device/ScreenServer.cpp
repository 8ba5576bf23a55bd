#include "platform/device/ScreenServer.h"

#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"
#include "platform/device/Screen.h"
#include "platform/device/ScreenInput.h"
#include "platform/device/ScreenPage.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <istream>
#include <list>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::device {

// Fires its callback once, on the main queue, at the first request for the
// page or a frame the page asks for.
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

// The pages' input channels. Each page is served with a token of its own
// and opens one channel with it (a WebSocket on /input) that carries all
// its input for as long as it is open, on a thread of its own: its taps
// never meet the door again. A page's taps sent as short requests each
// waited at the door beside whatever local process crowded it, and every
// rule for whom a full door closes met a crowd that made the person's tap
// (its request in two parts half a second apart) the one to go: 0 taps of
// 20 came through. Nothing a newcomer does closes a channel: a page with
// no channel yet is refused while kMaxInputChannels are open, and only the
// page's own token (a reconnect of that page) takes its channel over. A
// page of another site cannot read the token, so it cannot open a channel
// even where its Origin passed.
class InputChannels {
public:
  static constexpr size_t kMaxTokens = 64; // issued and not in a channel now
  enum class Verdict { kTaken, kUnknownToken, kFull };

  InputChannels() = default;
  ~InputChannels() { close_all(); }
  InputChannels(const InputChannels&) = delete;
  InputChannels& operator=(const InputChannels&) = delete;

  // A fresh token for a page being served; the oldest unused one is
  // forgotten past kMaxTokens.
  std::string issue() {
    std::random_device random;
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
    std::lock_guard lock(m_mutex);
    m_tokens.emplace_back(text);
    if (m_tokens.size() > kMaxTokens) m_tokens.pop_front();
    return text;
  }

  Verdict admit(const std::string& token) {
    std::lock_guard lock(m_mutex);
    return verdict(token);
  }

  // Serves `socket`, its handshake done, as the channel of `token` until it
  // closes, each message handed to `deliver` (whose error, if any, goes
  // back as a message). A channel of the same token is closed first.
  void open(const std::string& token, Poco::Net::WebSocket socket,
            std::function<std::string(std::string_view)> deliver) {
    std::lock_guard lock(m_mutex);
    reap();
    if (m_closing || verdict(token) != Verdict::kTaken) {
      shut(socket);
      return;
    }
    for (Channel& c : m_channels) {
      if (c.token != token) continue;
      c.token.clear(); // its end returns no token
      shut(c.socket);
    }
    std::erase(m_tokens, token);
    Channel& channel = m_channels.emplace_back(Channel{token, socket, {}, false});
    channel.thread = std::thread([this, &channel, deliver = std::move(deliver)] {
      serve(channel.socket, deliver);
      std::lock_guard end(m_mutex);
      channel.done = true;
      // The page may open it again with its token.
      if (!channel.token.empty() && !m_closing) m_tokens.push_back(channel.token);
    });
  }

  void close_all() {
    std::list<Channel> channels;
    {
      std::lock_guard lock(m_mutex);
      m_closing = true;
      for (Channel& c : m_channels)
        shut(c.socket);
      channels.swap(m_channels);
    }
    for (Channel& c : channels)
      c.thread.join();
  }

private:
  struct Channel {
    std::string token; // empty once another channel of its page took over
    Poco::Net::WebSocket socket;
    std::thread thread;
    bool done = false;
  };

  // Ends the connection under the channel, so its thread's read returns
  // (a WebSocket's own shutdown only sends a close frame and waits on the
  // page).
  static void shut(const Poco::Net::WebSocket& socket) {
    ::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
  }

  // Guarded by m_mutex.
  Verdict verdict(const std::string& token) const {
    size_t open = 0;
    for (const Channel& c : m_channels) {
      if (c.done) continue;
      if (!token.empty() && c.token == token) return Verdict::kTaken;
      ++open;
    }
    if (token.empty() || std::find(m_tokens.begin(), m_tokens.end(), token) == m_tokens.end())
      return Verdict::kUnknownToken;
    return open < ScreenServer::kMaxInputChannels ? Verdict::kTaken : Verdict::kFull;
  }

  // Joins the threads of channels that have ended; guarded by m_mutex (an
  // ending thread takes it only before it marks itself done).
  void reap() {
    for (auto it = m_channels.begin(); it != m_channels.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();
      it = m_channels.erase(it);
    }
  }

  // Reads the page's messages until the channel closes: each whole one (a
  // message may come in frames, and a frame in any number of parts) is
  // handed on; a ping is answered.
  static void serve(Poco::Net::WebSocket socket,
                    const std::function<std::string(std::string_view)>& deliver) {
    std::vector<char> frame(kMaxInputBytes);
    std::string message;
    try {
      // The page may be quiet for hours: the channel waits for it.
      socket.setReceiveTimeout(Poco::Timespan(0));
      socket.setSendTimeout(Poco::Timespan(ScreenServer::kRequestSeconds, 0));
      for (;;) {
        int flags = 0;
        const int n = socket.receiveFrame(frame.data(), static_cast<int>(frame.size()), flags);
        const int op = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        if (n <= 0 && flags == 0) break;
        if (op == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
          socket.sendFrame(nullptr, 0,
                           static_cast<int>(Poco::Net::WebSocket::FRAME_FLAG_FIN) |
                               static_cast<int>(Poco::Net::WebSocket::FRAME_OP_CLOSE));
          break;
        }
        if (op == Poco::Net::WebSocket::FRAME_OP_PING) {
          socket.sendFrame(frame.data(), n,
                           static_cast<int>(Poco::Net::WebSocket::FRAME_FLAG_FIN) |
                               static_cast<int>(Poco::Net::WebSocket::FRAME_OP_PONG));
          continue;
        }
        if (op == Poco::Net::WebSocket::FRAME_OP_PONG) continue;
        message.append(frame.data(), static_cast<size_t>(std::max(n, 0)));
        if (message.size() > kMaxInputBytes) {
          socket.sendFrame("too many events at once\n", 24);
          break;
        }
        if (!(flags & Poco::Net::WebSocket::FRAME_FLAG_FIN)) continue;
        const std::string error = deliver(message);
        message.clear();
        if (!error.empty()) socket.sendFrame(error.data(), static_cast<int>(error.size()));
      }
      shut(socket);
    } catch (const std::exception&) {
      // the page went, or sent what is no WebSocket frame
    }
  }

  std::mutex m_mutex;
  std::list<Channel> m_channels;    // guarded by m_mutex
  std::deque<std::string> m_tokens; // guarded by m_mutex
  bool m_closing = false;           // guarded by m_mutex
};

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

// Every answer: its reason phrase is its status's (setStatus alone left
// Poco's "OK" on a 400 or a 403), and no page of another site (another
// origin) may show it in a frame: the screen framed on a foreign page took
// the person's clicks there and launched the application. The page itself
// may (a browser check measures it in a frame of its own).
void set_status(HTTPServerResponse& response, HTTPResponse::HTTPStatus status) {
  response.setStatusAndReason(status);
  response.set("X-Frame-Options", "SAMEORIGIN");
  response.set("Content-Security-Policy", "frame-ancestors 'self'");
  response.set("Cache-Control", "no-store");
}

void send_text(HTTPServerResponse& response, HTTPResponse::HTTPStatus status,
               const std::string& text, const char* type = "text/plain; charset=utf-8") {
  set_status(response, status);
  response.setContentType(type);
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

// Hands the events of an input body to the main thread, all of them or,
// when a line is bad, none; the error naming that line, or nothing.
std::string deliver_input(std::string_view body, const std::weak_ptr<FrameFeed>& feed) {
  ParsedInput parsed = parse_input(body);
  if (!parsed.error.empty()) return parsed.error + "\n";
  dispatch::main_queue()->async([events = std::move(parsed.events), feed] {
    for (const auto& ev : events)
      apply(ev);
    if (auto f = feed.lock()) f->touched();
  });
  return {};
}

// The page with the input token it opens its channel with.
std::string page_with_token(const std::string& token) {
  std::string page = kScreenPageHtml;
  const std::string_view mark = "data-input-token=\"\"";
  if (const size_t at = page.find(mark); at != std::string::npos)
    page.insert(at + mark.size() - 1, token);
  return page;
}

class Handler : public Poco::Net::HTTPRequestHandler {
public:
  Handler(std::shared_ptr<FrameFeed> feed, std::shared_ptr<FirstLook> look,
          std::shared_ptr<InputChannels> channels, int port)
      : m_feed(std::move(feed)), m_look(std::move(look)), m_channels(std::move(channels)),
        m_port(port) {}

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

  bool own_page(const std::string& url) const {
    const std::string port = ":" + std::to_string(m_port);
    return url == "http://127.0.0.1" + port || url == "http://localhost" + port;
  }
  // The screen's page itself, or a resource of it.
  bool own_url(const std::string& url) const {
    const size_t path = url.find('/', url.find("//") == std::string::npos ? 0 : url.find("//") + 2);
    return path != std::string::npos && own_page(url.substr(0, path));
  }

  // A page from any site in the user's browser can post here (a no-cors
  // text/plain request carries this Host), and the device obeyed its taps.
  // A browser names the page's origin on every such request; only the
  // screen's own page may drive the device. A request without an origin
  // comes from no web page (a local tool), unless its Referer names another
  // page. A second Origin (or Host) field is refused: the first one alone
  // was checked, ours, while a browser would not send two.
  bool origin_allowed(const HTTPServerRequest& request, const std::string& path) const {
    const auto count = [&request](const char* name) {
      size_t n = 0;
      for (const auto& [field, value] : request)
        if (Poco::icompare(field, std::string(name)) == 0) ++n;
      return n;
    };
    if (count("Host") > 1 || count("Origin") > 1) return false;
    if (request.has("Origin")) return own_page(request.get("Origin"));
    // A link to the page from elsewhere still opens it (it does not launch
    // anything: looked_at).
    if (request.has("Referer") && path != "/") return own_url(request.get("Referer"));
    return true;
  }

  // Whether someone looks at the screen: the page itself, loaded in a tab of
  // its own, or a frame that page asks for (a tab left open reconnects that
  // way). A page of another site showing <img src=/frame>, <img src=/> (with
  // no Referer) or the page in a frame launched the application in the
  // user's browser. A browser says what a request is for (Sec-Fetch-Dest)
  // and whose page asks (Sec-Fetch-Site); a request without them comes from
  // no browser (a local tool) and counts.
  bool looked_at(const HTTPServerRequest& request, const std::string& path) const {
    const std::string dest = request.get("Sec-Fetch-Dest", "");
    const std::string site = request.get("Sec-Fetch-Site", "");
    if (path == "/") {
      return (dest.empty() && site.empty()) ||
             (dest == "document" && (site == "none" || site == "same-origin"));
    }
    if (path != "/frame") return false;
    if (!site.empty() && site != "same-origin") return false;
    return own_url(request.get("Referer", ""));
  }

  void serve(HTTPServerRequest& request, HTTPServerResponse& response) {
    // An HTTP/1.0 request may come without a Host; reading it threw, and the
    // sender got a 500 that said nothing of what was wrong.
    if (!request.has("Host")) {
      send_text(response, HTTPResponse::HTTP_BAD_REQUEST, "the request has no Host header\n");
      return;
    }
    // A target that is a whole URL (as asked of a proxy) was served as its
    // path: refused, as a server that is no proxy does.
    if (request.getURI().empty() || request.getURI().front() != '/') {
      send_text(response, HTTPResponse::HTTP_BAD_REQUEST, "the request target is not a path\n");
      return;
    }
    const Poco::URI uri(request.getURI());
    const std::string path = uri.getPath();
    if (!host_allowed(request) || !origin_allowed(request, path)) {
      send_text(response, HTTPResponse::HTTP_FORBIDDEN,
                "this device screen answers only its own page on 127.0.0.1\n");
      return;
    }
    const std::string& method = request.getMethod();
    const bool get = method == "GET" || method == "HEAD";
    if (get && looked_at(request, path)) m_look->seen();
    if (path == "/" && get) {
      send_text(response, HTTPResponse::HTTP_OK, page_with_token(m_channels->issue()),
                "text/html; charset=utf-8");
    } else if (path == "/frame" && get) {
      serve_frame(uri, response);
    } else if (path == "/input" && method == "POST") {
      serve_input(request, response);
    } else if (path == "/input" && method == "GET" &&
               Poco::icompare(request.get("Upgrade", ""), "websocket") == 0) {
      serve_channel(uri, request, response);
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
      set_status(response, HTTPResponse::HTTP_NO_CONTENT);
      response.send();
      return;
    }
    response.set("X-Frame-Id", std::to_string(frame->id));
    response.set("X-Screen-Turn", std::to_string(frame->turn));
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
    const std::string error = deliver_input(body, m_feed);
    if (!error.empty()) {
      send_text(response, HTTPResponse::HTTP_BAD_REQUEST, error);
      return;
    }
    set_status(response, HTTPResponse::HTTP_NO_CONTENT);
    response.send();
  }

  // The page's input channel: a WebSocket opened with the token the page
  // was served with (InputChannels).
  void serve_channel(const Poco::URI& uri, HTTPServerRequest& request,
                     HTTPServerResponse& response) {
    std::string token;
    for (const auto& [key, value] : uri.getQueryParameters()) {
      if (key == "token") token = value;
    }
    switch (m_channels->admit(token)) {
    case InputChannels::Verdict::kUnknownToken:
      send_text(response, HTTPResponse::HTTP_FORBIDDEN,
                "no page of this device screen was served with this token\n");
      return;
    case InputChannels::Verdict::kFull:
      send_text(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                "the device screen takes no more pages' input\n");
      return;
    case InputChannels::Verdict::kTaken:
      break;
    }
    std::optional<Poco::Net::WebSocket> socket;
    try {
      socket.emplace(request, response);
    } catch (const Poco::Net::WebSocketException& e) {
      send_text(response, HTTPResponse::HTTP_BAD_REQUEST, e.message() + "\n");
      return;
    }
    std::weak_ptr<FrameFeed> feed = m_feed;
    m_channels->open(token, *socket,
                     [feed](std::string_view message) { return deliver_input(message, feed); });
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
  std::shared_ptr<InputChannels> m_channels;
  int m_port;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
  Factory(std::shared_ptr<FrameFeed> feed, std::shared_ptr<FirstLook> look,
          std::shared_ptr<InputChannels> channels, const int* port)
      : m_feed(std::move(feed)), m_look(std::move(look)), m_channels(std::move(channels)),
        m_port(port) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
    return new Handler(m_feed, m_look, m_channels, *m_port);
  }

private:
  std::shared_ptr<FrameFeed> m_feed;
  std::shared_ptr<FirstLook> m_look;
  std::shared_ptr<InputChannels> m_channels;
  const int* m_port; // the server's port, known once it listens
};

// What a connection has sent so far says of its request.
struct HeadCheck {
  enum State { kIncomplete, kComplete, kTooLarge } state = kIncomplete;
  size_t needed = 0;       // bytes the request needs before it is whole
  bool head_whole = false; // the head has come (a body may still be awaited)
};

// The value of a head's Content-Length when it is a plain decimal number.
std::optional<size_t> content_length(std::string_view head) {
  constexpr std::string_view kName = "content-length";
  size_t line = 0;
  while (line < head.size()) {
    size_t end = head.find('\n', line);
    if (end == std::string_view::npos) end = head.size();
    std::string_view text = head.substr(line, end - line);
    line = end + 1;
    if (text.size() <= kName.size() ||
        !std::equal(kName.begin(), kName.end(), text.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        }))
      continue;
    text.remove_prefix(kName.size());
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
      text.remove_prefix(1);
    if (text.empty() || text.front() != ':') continue;
    text.remove_prefix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
      text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
      text.remove_suffix(1);
    size_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// A request is whole at the end of its head (a blank line), and for a body
// the input handler takes (a Content-Length within kMaxInputBytes) once the
// body has come too; a larger or unframed body is left to the handler.
HeadCheck check_head(std::string_view sent, size_t max_head) {
  HeadCheck check;
  size_t head_end = std::string_view::npos;
  if (const size_t crlf = sent.find("\r\n\r\n"); crlf != std::string_view::npos)
    head_end = crlf + 4;
  if (const size_t lf = sent.find("\n\n"); lf != std::string_view::npos && lf + 2 < head_end)
    head_end = lf + 2;
  if (head_end == std::string_view::npos || head_end > max_head) {
    check.state = sent.size() >= max_head ? HeadCheck::kTooLarge : HeadCheck::kIncomplete;
    check.needed = sent.size() + 1;
    return check;
  }
  check.needed = head_end;
  check.head_whole = true;
  const auto body = content_length(sent.substr(0, head_end));
  if (body && *body <= kMaxInputBytes) check.needed += *body;
  check.state = sent.size() >= check.needed ? HeadCheck::kComplete : HeadCheck::kIncomplete;
  return check;
}

// Writes a short answer without waiting; a client that does not read it
// loses it.
void answer_at_door(const Poco::Net::StreamSocket& socket, std::string_view status) {
  const std::string text =
      "HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  [[maybe_unused]] const auto n =
      ::send(socket.impl()->sockfd(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Wakes the door's poll: the clock's deadline callbacks and stop() write a
// byte. Shared with the callbacks, so the pipe outlives every one of them.
struct Waker {
  int fds[2] = {-1, -1};
  Waker() {
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Waker() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  void wake() const {
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(fds[1], &c, 1);
  }
  void drain() const {
    char buf[64];
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
  }
};

} // namespace

namespace {
// The order in which connections at a full door give way: the lower goes
// first.
int door_rank(const DoorGuest& guest, uint64_t last_arrival) {
  if (guest.head_whole) return 3; // only its body is awaited
  if (guest.sent > 0) return 1;   // part of a head, still to come
  if (last_arrival - guest.arrival < ScreenServer::kFreshArrivals) return 2; // just come
  return 0; // has sent nothing since long ago
}
} // namespace

size_t door_gives_way(const std::vector<DoorGuest>& waiting, uint64_t last_arrival) {
  size_t gone = 0;
  for (size_t i = 1; i < waiting.size(); ++i) {
    const int rank = door_rank(waiting[i], last_arrival);
    const int gone_rank = door_rank(waiting[gone], last_arrival);
    if (rank < gone_rank || (rank == gone_rank && waiting[i].news < waiting[gone].news)) gone = i;
  }
  return gone;
}

// The door in front of the server's threads. With Poco's own server, a
// thread took each connection as it came and waited up to 60 s per read for
// its head: 48 local clients that sent half a head and stalled held the 16
// threads and the 32 queue places, and the user's own page went unanswered
// for as long as they lasted. Here one thread accepts every connection and
// watches all of them at once (poll, peeking without reading) until its
// request is whole; only then does a server thread take it, and one that is
// not whole at its deadline is closed. Nothing at the door waits on a lock
// another thread holds while waiting: the deadline callbacks only write to a
// pipe.
class RequestDoor {
public:
  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  static constexpr int kThreads = 16;
  static constexpr size_t kMaxQueued = 32; // whole requests waiting for a thread

  RequestDoor(Poco::Net::ServerSocket listener, Poco::Net::HTTPServerParams::Ptr params,
              Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, std::shared_ptr<Clock> clock)
      : m_listener(std::move(listener)), m_params(std::move(params)),
        m_handlers(std::move(handlers)), m_clock(std::move(clock)),
        m_waker(std::make_shared<Waker>()), m_peek(kMaxHeadBytes + kMaxInputBytes) {
    m_listener.setBlocking(false);
    for (int i = 0; i < kThreads; ++i)
      m_threads.emplace_back([this] { serve_loop(); });
    m_door = std::thread([this] { door_loop(); });
  }

  ~RequestDoor() {
    m_stopping = true;
    m_waker->wake();
    if (m_door.joinable()) m_door.join();
    for (auto& w : m_waiting)
      m_clock->cancel(w.timer);
    m_waiting.clear();
    {
      std::lock_guard lock(m_mutex);
      m_queued.clear();
      // Requests under way end with their sockets.
      for (auto& s : m_serving) {
        try {
          s.shutdown();
        } catch (const std::exception&) {
          // already closed by the peer
        }
      }
    }
    m_ready.notify_all();
    for (auto& t : m_threads)
      t.join();
  }
  RequestDoor(const RequestDoor&) = delete;
  RequestDoor& operator=(const RequestDoor&) = delete;

private:
  struct Waiting {
    Poco::Net::StreamSocket socket;
    TimePoint deadline;
    Clock::TimerId timer = 0;
    DoorGuest guest; // what the door has seen of it
  };

  // Times a full door looks again at the connection it would close, in case
  // it has sent more since the door last looked.
  static constexpr int kLooksBeforeClosing = 8;

  void door_loop() {
    std::vector<pollfd> fds;
    while (!m_stopping) {
      fds.clear();
      fds.push_back({m_waker->fds[0], POLLIN, 0});
      fds.push_back({m_listener.impl()->sockfd(), POLLIN, 0});
      for (const auto& w : m_waiting)
        fds.push_back({w.socket.impl()->sockfd(), POLLIN | POLLRDHUP, 0});
      // The deadline callbacks wake the poll; the bound only makes a missed
      // wake cost a second.
      if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) {
        PlatformLog::write(std::string("device screen: poll failed: ") + std::strerror(errno));
        return;
      }
      if (fds[0].revents) m_waker->drain();
      const TimePoint now = m_clock->now();
      std::vector<Waiting> still;
      still.reserve(m_waiting.size());
      for (size_t i = 0; i < m_waiting.size(); ++i) {
        Waiting& w = m_waiting[i];
        if (fds[i + 2].revents && !look(w, fds[i + 2].revents)) continue;
        if (now >= w.deadline) {
          m_clock->cancel(w.timer);
          continue; // closed with its socket
        }
        still.push_back(std::move(w));
      }
      m_waiting = std::move(still);
      if (fds[1].revents) accept_all();
    }
  }

  void accept_all() {
    for (int i = 0; i < 64; ++i) {
      Poco::Net::StreamSocket socket;
      try {
        socket = m_listener.acceptConnection();
      } catch (const std::exception&) {
        return; // none left (or it went before it was taken)
      }
      Waiting w{std::move(socket), m_clock->now() + seconds(ScreenServer::kRequestSeconds), 0,
                DoorGuest{++m_arrivals, m_arrivals, 0, false}};
      // What it has sent already counts before anyone is chosen to go: a
      // connection just accepted had sent nothing the door had seen, so it
      // was the quietest, whatever it held, and the person's own taps were
      // closed for connections holding more bytes of nothing.
      if (!look(w, 0)) continue;
      make_room();
      w.timer = m_clock->schedule(w.deadline, [waker = m_waker] { waker->wake(); });
      m_waiting.push_back(std::move(w));
    }
  }

  // Closes connections until one more fits: first those that have sent
  // nothing since long ago, then those whose head stalls, then those just
  // come, and last those whose head is whole (each kind the one longest
  // without news first), looking again at each before it goes. One local
  // process opening connections that send part of a head, or nothing, can
  // no longer turn over the person's requests: a request the page sends in
  // two parts has its head whole, and one that has come whole is handed on
  // at once.
  void make_room() {
    int looks = 0;
    while (m_waiting.size() >= ScreenServer::kMaxWaiting) {
      std::vector<DoorGuest> guests(m_waiting.size());
      std::transform(m_waiting.begin(), m_waiting.end(), guests.begin(),
                     [](const Waiting& w) { return w.guest; });
      const auto gone =
          m_waiting.begin() + static_cast<std::ptrdiff_t>(door_gives_way(guests, m_arrivals));
      if (looks++ < kLooksBeforeClosing) {
        const size_t sent = gone->guest.sent;
        if (!look(*gone, 0)) {
          m_waiting.erase(gone); // handed on, answered or gone
          continue;
        }
        if (gone->guest.sent != sent) continue; // it has news: choose again
      }
      m_clock->cancel(gone->timer);
      m_waiting.erase(gone);
    }
  }

  // Peeks at what the connection has sent; false when it leaves the door
  // (handed on, answered or gone).
  bool look(Waiting& w, short events) {
    const int fd = w.socket.impl()->sockfd();
    const ssize_t n = ::recv(fd, m_peek.data(), m_peek.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) {
      m_clock->cancel(w.timer);
      return false;
    }
    if (static_cast<size_t>(n) != w.guest.sent) w.guest.news = m_arrivals;
    w.guest.sent = static_cast<size_t>(n);
    const HeadCheck check =
        check_head(std::string_view(m_peek.data(), static_cast<size_t>(n)), kMaxHeadBytes);
    if (check.state == HeadCheck::kIncomplete && (events & (POLLRDHUP | POLLHUP | POLLERR))) {
      m_clock->cancel(w.timer); // it stopped sending before its request was whole
      return false;
    }
    if (check.state == HeadCheck::kIncomplete) {
      w.guest.head_whole = check.head_whole;
      // Peeking leaves the bytes readable: the poll waits for the ones
      // still missing, not for those it has seen.
      const int wanted = static_cast<int>(std::min(check.needed, m_peek.size()));
      ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof wanted);
      return true;
    }
    m_clock->cancel(w.timer);
    if (check.state == HeadCheck::kTooLarge) {
      answer_at_door(w.socket, "431 Request Header Fields Too Large");
      return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    {
      std::lock_guard lock(m_mutex);
      if (m_queued.size() >= kMaxQueued) {
        answer_at_door(w.socket, "503 Service Unavailable");
        return false;
      }
      m_queued.push_back(std::move(w.socket));
    }
    m_ready.notify_one();
    return false;
  }

  void serve_loop() {
    for (;;) {
      Poco::Net::StreamSocket socket;
      {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_stopping || !m_queued.empty(); });
        if (m_stopping) return;
        socket = std::move(m_queued.front());
        m_queued.pop_front();
        m_serving.push_back(socket);
      }
      try {
        Poco::Net::HTTPServerConnection(socket, m_params, m_handlers).run();
      } catch (const std::exception& e) {
        PlatformLog::write(std::string("device screen: connection failed: ") + e.what());
      }
      std::lock_guard lock(m_mutex);
      m_serving.erase(std::find(m_serving.begin(), m_serving.end(), socket));
    }
  }

  Poco::Net::ServerSocket m_listener;
  Poco::Net::HTTPServerParams::Ptr m_params;
  Poco::Net::HTTPRequestHandlerFactory::Ptr m_handlers;
  std::shared_ptr<Clock> m_clock;
  std::shared_ptr<Waker> m_waker;
  std::atomic<bool> m_stopping{false};
  // The door thread's own.
  std::vector<Waiting> m_waiting;
  uint64_t m_arrivals = 0; // connections accepted so far
  std::vector<char> m_peek;
  std::thread m_door;

  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<Poco::Net::StreamSocket> m_queued;   // guarded by m_mutex
  std::vector<Poco::Net::StreamSocket> m_serving; // guarded by m_mutex
  std::vector<std::thread> m_threads;
};

std::unique_ptr<ScreenServer> ScreenServer::start(int port, std::string* error,
                                                  std::shared_ptr<Clock> deadline_clock) {
  if (port < 0 || port > 65535) {
    if (error) *error = "port " + std::to_string(port) + " is out of range";
    return nullptr;
  }
  std::unique_ptr<ScreenServer> server(new ScreenServer());
  server->m_feed = std::make_shared<FrameFeed>();
  server->m_first_look = std::make_shared<FirstLook>();
  server->m_channels = std::make_shared<InputChannels>();
  try {
    // Without SO_REUSEPORT: a port another screen (or program) listens on is
    // refused, not shared with it, so two applications never split the taps.
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), true,
                false);
    // Room for a burst of connections to wait for the door's accept: with
    // the default 64, one local process opening connections fast filled
    // the queue and the page's own connections waited a second or more for
    // the system to try again.
    socket.listen(1024);
    server->m_port = socket.address().port();
    auto params = Poco::AutoPtr<Poco::Net::HTTPServerParams>(new Poco::Net::HTTPServerParams());
    // One request a connection: each next one comes through the door again
    // with a deadline of its own. The body of a large input and the answer
    // wait at most this long per read or write.
    params->setKeepAlive(false);
    params->setTimeout(Poco::Timespan(kRequestSeconds, 0));
    server->m_door = std::make_unique<RequestDoor>(
        socket, params,
        Poco::Net::HTTPRequestHandlerFactory::Ptr(
            new Factory(server->m_feed, server->m_first_look, server->m_channels, &server->m_port)),
        deadline_clock ? std::move(deadline_clock) : Clock::current());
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
  m_door.reset();
  // The pages' channels close last: a request under way may have just opened one.
  if (m_channels) m_channels->close_all();
}

} // namespace platform::device
