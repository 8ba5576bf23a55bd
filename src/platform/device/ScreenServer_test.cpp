// The device screen's server on loopback: a client thread asks while the
// test thread runs the main run loop on the manual clock.
#include "platform/device/ScreenServer.h"

#include "platform/device/DeviceHost.h"
#include "platform/device/Screen.h"
#include "platform/device/ScreenInput.h"
#include "platform/device/VolumeIndicator.h"

#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainScreen.h"
#include "platform/ui/Window.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform::device {
namespace {

using ::testing::HasSubstr;

struct Answer {
  int status = 0;
  std::string reason;
  std::string body;
  std::string frame_id;
  std::string turn;
  std::string frame_options; // X-Frame-Options
  std::string policy;        // Content-Security-Policy
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// A local process crowding the screen's port from a thread of its own until
// it is destroyed, each of its connections a request that never ends:
//   kPaced      1,000 connections a second, each sending 200 bytes of a head
//               and holding on;
//   kMimicking  300 connections, each sending the first 20 bytes of the
//               page's own input request and then one byte more every 0.1 s
//               (one the door closes comes again);
//   kChurning   300 connections at a time, each sending 200 bytes the moment
//               it connects; 1,000 times a second the oldest goes and one
//               more comes.
class Crowd {
public:
  enum class Kind { kPaced, kMimicking, kChurning };

  Crowd(Kind kind, int port, std::string input_head)
      : m_kind(kind), m_port(port), m_head(std::move(input_head)) {
    // Never a request's end: no blank line comes.
    m_head.resize(m_head.rfind("\r\n\r\n") + 2);
    m_thread = std::thread([this] { run(); });
  }
  ~Crowd() {
    m_stop = true;
    m_thread.join();
    for (const Conn& c : m_open)
      ::close(c.fd);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  size_t made() const { return m_made; }

private:
  struct Conn {
    int fd;
    size_t sent; // of the trickle
  };

  // The byte a mimicking connection sends at `at`: the page's head, then
  // filler.
  char trickle(size_t at) const { return at < m_head.size() ? m_head[at] : 'a'; }

  bool send_all(int fd, const std::string& bytes) const {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(bytes.size());
  }

  // A new connection that has sent `bytes`; -1 when the port takes none now.
  int connect_with(const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval wait{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        !send_all(fd, bytes)) {
      ::close(fd);
      return -1;
    }
    ++m_made;
    return fd;
  }

  void run() {
    std::string padded = m_head;
    padded.resize(200, 'a');
    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0; // connections (or trickle rounds) due so far that were made
    while (!m_stop) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      if (m_kind == Kind::kMimicking) {
        const uint64_t rounds = static_cast<uint64_t>(elapsed.count()) / 100 + 1;
        for (; done < rounds && !m_stop; ++done)
          mimic_round();
      } else {
        // At most a second's worth at once when the machine held the thread up.
        const uint64_t due = static_cast<uint64_t>(elapsed.count());
        if (due > done + 1000) done = due - 1000;
        for (; done < due && !m_stop; ++done) {
          const int fd = connect_with(padded);
          if (fd >= 0) m_open.push_back({fd, padded.size()});
          const size_t keep = m_kind == Kind::kPaced ? 600 : 300;
          while (m_open.size() > keep) {
            ::close(m_open.front().fd);
            m_open.pop_front();
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the crowd's own pace
    }
  }

  // One more byte on each of the 300; a connection the door closed comes
  // again with the head's first 20 bytes.
  void mimic_round() {
    while (m_open.size() < 300) {
      const int fd = connect_with(m_head.substr(0, 20));
      if (fd < 0) return;
      m_open.push_back({fd, 20});
    }
    for (Conn& c : m_open) {
      if (send_all(c.fd, std::string(1, trickle(c.sent)))) {
        ++c.sent;
        continue;
      }
      ::close(c.fd);
      c.fd = connect_with(m_head.substr(0, 20));
      c.sent = 20;
      if (c.fd < 0) break;
    }
    std::erase_if(m_open, [](const Conn& c) { return c.fd < 0; });
  }

  const Kind m_kind;
  const int m_port;
  std::string m_head;
  std::atomic<bool> m_stop{false};
  std::atomic<size_t> m_made{0};
  std::deque<Conn> m_open; // the crowd thread's own
  std::thread m_thread;
};

class ScreenServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    runloop::RunLoop::main().bind_to_current_thread();
    runloop::RunLoop::main().run_until_idle();
    // The indicator is the process's and times itself on the clock of its
    // last volume change: left shown by an earlier case (another clock), it
    // would come and fade in these frames as far as this clock has moved,
    // which the asks move as long as a loaded machine keeps them waiting.
    VolumeIndicator::shared().reset();
    m_window->set_hidden(false);
    m_button->add_action(ui::ControlEvent::kTouchUpInside, [this](ui::Control&) { ++m_taps; });
    m_window->add_subview(m_button);
    std::string error;
    m_server = ScreenServer::start(0, &error, m_deadline_clock);
    ASSERT_TRUE(m_server) << error;
  }

  Poco::Net::StreamSocket connect_raw(const std::string& bytes) {
    Poco::Net::StreamSocket s(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(m_server->port())));
    s.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    return s;
  }

  // True once the server has closed `s` (an end or a reset), waiting at most
  // `wait` for it.
  static bool closed_within(Poco::Net::StreamSocket& s, Poco::Timespan wait) {
    try {
      if (!s.poll(wait, Poco::Net::Socket::SELECT_READ)) return false;
      char c;
      return s.receiveBytes(&c, 1) <= 0;
    } catch (const std::exception&) {
      return true;
    }
  }

  // What the server answers on `s` until it closes it.
  static std::string read_all(Poco::Net::StreamSocket& s) {
    std::string text;
    char buf[1024];
    try {
      while (s.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ)) {
        const int n = s.receiveBytes(buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
      }
    } catch (const std::exception&) {
    }
    return text;
  }

  // Sends one request from another thread while this one runs the main run
  // loop, 50 ms of the manual clock a pass.
  Answer ask(const std::string& method, const std::string& path, const std::string& body = {},
             const std::string& host = {}, const std::string& origin = {},
             const std::string& referer = {}) {
    Fields fields;
    if (!host.empty()) fields.emplace_back("Host", host);
    if (!origin.empty()) fields.emplace_back("Origin", origin);
    if (!referer.empty()) fields.emplace_back("Referer", referer);
    return ask_with(method, path, fields, body);
  }

  // As ask, with the header fields given (a browser's Sec-Fetch-* ones).
  Answer ask_with(const std::string& method, const std::string& path, const Fields& fields,
                  const std::string& body = {}) {
    const int port = m_server->port();
    auto answer = std::async(std::launch::async, [=] {
      Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
      session.setTimeout(Poco::Timespan(30, 0));
      Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
      for (const auto& [name, value] : fields)
        request.set(name, value);
      request.setContentLength(static_cast<std::streamsize>(body.size()));
      session.sendRequest(request) << body;
      Poco::Net::HTTPResponse response;
      auto& in = session.receiveResponse(response);
      Answer a;
      a.status = response.getStatus();
      a.reason = response.getReason();
      Poco::StreamCopier::copyToString(in, a.body);
      a.frame_id = response.get("X-Frame-Id", "");
      a.turn = response.get("X-Screen-Turn", "");
      a.frame_options = response.get("X-Frame-Options", "");
      a.policy = response.get("Content-Security-Policy", "");
      return a;
    });
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      runloop::RunLoop::main().run_until_idle();
      m_clock->advance_seconds(0.05);
    }
    runloop::RunLoop::main().run_until_idle();
    return answer.get();
  }

  // Runs the main run loop for `span` of real time: the pause a person's
  // browser makes between two parts of a message.
  static void run_main_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      runloop::RunLoop::main().run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Runs the main run loop until `taps` taps have reached the button, 60 s
  // at most; the taps counted.
  int wait_for_taps(int taps) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_taps < taps && std::chrono::steady_clock::now() < give_up) {
      runloop::RunLoop::main().run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return m_taps;
  }

  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }

  // The input token of a page as this server serves it.
  std::string page_token() {
    const Answer page = ask("GET", "/");
    std::smatch m;
    if (!std::regex_search(page.body, m, std::regex("data-input-token=\"([0-9a-f]+)\""))) return {};
    return m[1].str();
  }

  // The page's input channel opened with `token`, as the page opens it from
  // `origin`, and the first line of the server's answer.
  struct Channel {
    Poco::Net::StreamSocket socket;
    std::string status;
  };
  Channel open_channel(const std::string& token, const std::string& origin = {}) {
    const std::string request =
        "GET /input?token=" + token +
        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server->port()) +
        "\r\nOrigin: " + (origin.empty() ? own_origin() : origin) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    Channel channel{connect_raw(request), {}};
    // The answer's head, byte by byte: what follows it is the channel's.
    std::string head;
    char c = 0;
    try {
      while (head.find("\r\n\r\n") == std::string::npos &&
             channel.socket.poll(Poco::Timespan(30, 0), Poco::Net::Socket::SELECT_READ) &&
             channel.socket.receiveBytes(&c, 1) == 1)
        head += c;
    } catch (const std::exception&) {
    }
    channel.status = head.substr(0, head.find("\r\n"));
    return channel;
  }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  // Request deadlines: only the tests of slow clients move it.
  std::shared_ptr<ManualClock> m_deadline_clock = std::make_shared<ManualClock>();
  ScopedClock m_scoped{m_clock};
  std::shared_ptr<ui::Window> m_window = ui::Window::make();
  std::shared_ptr<ui::Button> m_button =
      std::make_shared<ui::Button>(ui::Rect{100, 100, 200, 50}, "Play");
  std::unique_ptr<ScreenServer> m_server;
  int m_taps = 0;
};

TEST_F(ScreenServerTest, ServesThePageTheTreeAndChangedFramesOnly) {
  const Answer page = ask("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("<canvas id=\"screen\""));
  EXPECT_THAT(page.body, ::testing::Not(HasSubstr("http://"))) << "no outside address";

  EXPECT_THAT(ask("GET", "/dump").body, HasSubstr("Button frame=(100,100,200x50) \"Play\""));
  EXPECT_EQ(ask("GET", "/find?text=Play").body, "100.0 100.0 200.0 50.0\n");
  EXPECT_EQ(ask("GET", "/find?text=Stop").status, 404);
  EXPECT_EQ(ask("GET", "/find").status, 400);

  const Answer first = ask("GET", "/frame?after=0");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.frame_id, "1");
  // A page left open while the application restarted asks after a frame of
  // the last run: it gets this run's at once.
  const Answer reopened = ask("GET", "/frame?after=2571");
  EXPECT_EQ(reopened.status, 200);
  EXPECT_EQ(reopened.frame_id, "1");
  const auto picture = ui::Image::decode_png(first.body);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 1024);
  EXPECT_EQ(picture->height(), 768);

  // Nothing moves: the feed keeps drawing but publishes nothing new until
  // the picture changes.
  for (int i = 0; i < 20; ++i) {
    runloop::RunLoop::main().run_until_idle();
    m_clock->advance_seconds(0.05);
  }
  m_button->set_title("Pause");
  const Answer second = ask("GET", "/frame?after=1");
  EXPECT_EQ(second.frame_id, "2");
  EXPECT_NE(second.body, first.body);
  const FrameStats stats = m_server->feed().stats();
  EXPECT_GT(stats.drawn, stats.published);
  EXPECT_EQ(stats.published, 2u);
}

TEST_F(ScreenServerTest, EveryFrameIsTheWholeScreenAsItIsNow) {
  // The feed draws into the memory of earlier pictures and its PNGs reuse
  // the compressed rows that did not change: neither may leave anything of
  // an earlier picture behind.
  ui::Image reused = ui::Image::filled(1024, 768, ui::Color::blue());
  Screen::render_into(reused);
  EXPECT_EQ(reused, Screen::render());

  // A square moving as a film's picture does, over rows it drew before.
  auto square = std::make_shared<ui::View>(ui::Rect{0, 0, 40, 40});
  square->set_background_color(ui::Color::red());
  m_window->add_subview(square);
  std::string after = "0";
  for (int i = 0; i < 6; ++i) {
    square->set_frame(ui::Rect{30.0 + 90 * i, 200.0 + 7 * i, 40, 40});
    if (i == 4) m_button->set_title("Pause");
    const Answer frame = ask("GET", "/frame?after=" + after);
    ASSERT_EQ(frame.status, 200);
    after = frame.frame_id;
    const auto picture = ui::Image::decode_png(frame.body);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(*picture == Screen::render()) << "frame " << i;
    EXPECT_EQ(picture->pixel(50 + 90 * i, 220 + 7 * i), (ui::Rgba8{255, 0, 0, 255})) << i;
    if (i > 0) {
      EXPECT_EQ(picture->pixel(35 + 90 * (i - 1), 205 + 7 * (i - 1)),
                (ui::Rgba8{255, 255, 255, 255}))
          << "where the square was before, frame " << i;
    }
  }
}

TEST_F(ScreenServerTest, FramesShowTheBrightnessAndTheSystemVolumeIndicator) {
  struct Restore {
    ~Restore() {
      ui::MainScreen::main().reset();
      media::AudioOutput::shared().reset();
    }
  } restore;
  const Answer first = ask("GET", "/frame?after=0");
  const auto drawn = ui::Image::decode_png(first.body);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->pixel(10, 700), (ui::Rgba8{255, 255, 255, 255}))
      << "the default brightness shows it as drawn";

  // The setting view's slider down to 0.02: the person sees a dark screen,
  // while a screenshot stays as drawn, as on the device.
  ui::MainScreen::main().set_brightness(0.02f);
  const Answer dim = ask("GET", "/frame?after=" + first.frame_id);
  ASSERT_EQ(dim.status, 200);
  const auto dimmed = ui::Image::decode_png(dim.body);
  ASSERT_TRUE(dimmed);
  EXPECT_LT(dimmed->pixel(10, 700).r, 64);
  EXPECT_EQ(Screen::render().pixel(10, 700), (ui::Rgba8{255, 255, 255, 255}));
  ui::MainScreen::main().reset();

  // A volume change: the system's indicator in the middle of the screen for
  // a moment, then the screen as it was.
  media::AudioOutput::shared().set_volume(0.9f);
  const Answer loud = ask("GET", "/frame?after=" + dim.frame_id);
  const auto shown = ui::Image::decode_png(loud.body);
  ASSERT_TRUE(shown);
  EXPECT_LT(shown->pixel(512, 330).r, 80) << "a dark square over the white screen";
  // The frames of its fade, then one without it.
  std::string after = loud.frame_id;
  ui::Rgba8 middle{};
  for (int frame = 0; frame < 40 && middle != ui::Rgba8{255, 255, 255, 255}; ++frame) {
    const Answer later = ask("GET", "/frame?after=" + after);
    ASSERT_EQ(later.status, 200);
    after = later.frame_id;
    const auto picture = ui::Image::decode_png(later.body);
    ASSERT_TRUE(picture);
    middle = picture->pixel(512, 330);
  }
  EXPECT_EQ(middle, (ui::Rgba8{255, 255, 255, 255}));
}

TEST_F(ScreenServerTest, InputBecomesTouchesAndBadRequestsAreRefused) {
  EXPECT_EQ(ask("POST", "/input", "down 150 120\nup 150 120\n").status, 204);
  EXPECT_EQ(m_taps, 1);
  const Answer bad = ask("POST", "/input", "down 150 120\nexplode\n");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "line 2: cannot read \"explode\"\n");
  EXPECT_EQ(ask("POST", "/input", std::string(kMaxInputBytes + 10, 'x')).status, 413);
  EXPECT_EQ(ask("GET", "/frame?after=x").status, 400);
  EXPECT_EQ(ask("GET", "/input").status, 405);
  EXPECT_EQ(ask("GET", "/etc/passwd").status, 404);
  const Answer foreign = ask("GET", "/dump", {}, "attacker.example:80");
  EXPECT_EQ(foreign.status, 403) << "a page from another site must not drive the device";
  EXPECT_EQ(m_taps, 1);
}

// A portrait page turned a quarter over the screen: the frames say so (a
// turn alone, without a pixel changed, is a new frame) and a tap where the
// page shows the button, turned back, reaches it.
TEST_F(ScreenServerTest, FramesCarryTheScreensTurnAndTapsComeBackThroughIt) {
  const Answer upright = ask("GET", "/frame?after=0");
  EXPECT_EQ(upright.turn, "0");
  const ui::Size s = Screen::size();
  auto page = std::make_shared<ui::View>(ui::Rect{0, 0, s.height, s.width});
  page->set_center({s.width / 2, s.height / 2});
  page->set_user_interaction_enabled(false);
  page->set_transform(ui::AffineTransform::rotation(M_PI / 2));
  m_window->add_subview(page);
  const Answer turned = ask("GET", "/frame?after=" + upright.frame_id);
  ASSERT_EQ(turned.status, 200);
  EXPECT_EQ(turned.turn, "1");
  EXPECT_EQ(turned.body, upright.body) << "the page is clear: the same picture";
  // The button's middle (200, 125) shows at (125, 1024 - 200).
  EXPECT_EQ(ask("POST", "/input", "turn 1\ndown 125 824\nup 125 824\n").status, 204);
  EXPECT_EQ(m_taps, 1);
  EXPECT_EQ(ask("POST", "/input", "turn 1\ndown 200 125\nup 200 125\n").status, 204);
  EXPECT_EQ(m_taps, 1) << "the unturned point is elsewhere on the turned page";
}

// A page of another site in the user's browser posts a tap (a no-cors
// text/plain request: the Host is the screen's own, the Origin the page's).
TEST_F(ScreenServerTest, OnlyTheScreensOwnPageDrivesTheDevice) {
  const std::string own = "http://127.0.0.1:" + std::to_string(m_server->port());
  const std::string tap = "down 150 120\nup 150 120\n";
  for (const std::string& origin : std::vector<std::string>{"http://attacker.example", "null",
                                                            own + "0", "https://127.0.0.1:1"}) {
    EXPECT_EQ(ask("POST", "/input", tap, {}, origin).status, 403) << origin;
    EXPECT_EQ(ask("GET", "/dump", {}, {}, origin).status, 403) << origin;
  }
  EXPECT_EQ(m_taps, 0);
  EXPECT_EQ(ask("POST", "/input", tap, {}, own).status, 204);
  EXPECT_EQ(
      ask("POST", "/input", tap, {}, "http://localhost:" + std::to_string(m_server->port())).status,
      204);
  EXPECT_EQ(m_taps, 2);
}

// More clients than the server has threads and queue places send part of a
// request and stall: they hold none of its threads, so the user's requests
// are answered while they wait, and at the request deadline of the platform
// clock they are closed, one that trickles a byte a second too.
TEST_F(ScreenServerTest, SlowClientsHoldNoThreadAndAreClosedAtTheRequestDeadline) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(m_server->port()) + "\r\n";
  const std::vector<std::string> stalls = {
      "GET /dump HTTP/1.1\r\n" + host + "X-Slow:", // half a head
      "GET /du",                                   // half a request line
      "GET /dump HTTP/1.1\r\n" + host,             // no blank line
      // a whole head and half of its tap
      "POST /input HTTP/1.1\r\n" + host + "Content-Length: 26\r\n\r\ndown 150 120\n",
  };
  std::vector<Poco::Net::StreamSocket> slow;
  for (int i = 0; i < 64; ++i)
    slow.push_back(connect_raw(stalls[i % stalls.size()]));

  EXPECT_EQ(ask("GET", "/dump").status, 200);
  EXPECT_EQ(ask("POST", "/input", "down 150 120\nup 150 120\n").status, 204);
  EXPECT_EQ(m_taps, 1);

  for (int second = 1; second < ScreenServer::kRequestSeconds; ++second) {
    slow[0].sendBytes("x", 1);
    m_deadline_clock->advance_seconds(1);
  }
  EXPECT_EQ(ask("GET", "/stats").status, 200);
  for (size_t i = 0; i < slow.size(); ++i)
    EXPECT_FALSE(closed_within(slow[i], 0)) << "client " << i << " closed before its deadline";

  slow[0].sendBytes("x", 1);
  m_deadline_clock->advance_seconds(1);
  // Waits for the closes, 10 s of real time at most for all of them.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (size_t i = 0; i < slow.size(); ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(std::max(
        give_up - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
    EXPECT_TRUE(closed_within(slow[i], Poco::Timespan(left.count())))
        << "client " << i << " still open";
  }
  EXPECT_EQ(ask("GET", "/dump").status, 200);
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(m_taps, 1) << "half a tap is no tap";
}

// A request is served once it is whole, however it came in pieces; a head
// larger than any page sends is refused at once.
TEST_F(ScreenServerTest, ARequestIsServedOnceWholeAndAnEndlessHeadIsRefused) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(m_server->port()) + "\r\n";
  auto pieces = connect_raw("GET /stats HT");
  for (const std::string& piece : {std::string("TP/1.1\r\n"), host, std::string("\r\n")})
    pieces.sendBytes(piece.data(), static_cast<int>(piece.size()));
  EXPECT_THAT(read_all(pieces), ::testing::StartsWith("HTTP/1.1 200"));

  // Bare line ends, as a hand-typed request has them.
  auto bare = connect_raw(
      "GET /stats HTTP/1.0\nHost: 127.0.0.1:" + std::to_string(m_server->port()) + "\n\n");
  EXPECT_THAT(read_all(bare), ::testing::StartsWith("HTTP/1.0 200"));
  // HTTP/1.0 lets a request leave out its Host: refused, saying why.
  auto hostless = connect_raw("GET /stats HTTP/1.0\r\n\r\n");
  const std::string refused = read_all(hostless);
  EXPECT_THAT(refused, ::testing::StartsWith("HTTP/1.0 400"));
  EXPECT_THAT(refused, HasSubstr("the request has no Host header"));

  std::string endless = "GET /stats HTTP/1.1\r\n" + host;
  while (endless.size() <= 70 * 1024)
    endless += "X-Filler: " + std::string(1000, 'a') + "\r\n";
  auto big = connect_raw(endless);
  EXPECT_THAT(read_all(big), ::testing::StartsWith("HTTP/1.1 431"));
}

TEST_F(ScreenServerTest, TheFirstLookAtTheScreenIsToldOnceAlsoWhenItCameFirst) {
  int looks = 0;
  m_server->set_on_first_look([&] { ++looks; });
  EXPECT_EQ(ask("GET", "/stats").status, 200);
  const std::string own = "http://127.0.0.1:" + std::to_string(m_server->port()) + "/";
  // A page of another site shows the frame as a picture (<img src=/frame>):
  // its Referer is that page (refused), or there is none.
  EXPECT_EQ(ask("GET", "/frame?after=0").status, 200);
  for (const std::string& referer : {std::string("http://attacker.example/"),
                                     "http://127.0.0.1:" + std::to_string(m_server->port()) + "0/"})
    EXPECT_EQ(ask("GET", "/frame?after=0", {}, {}, {}, referer).status, 403) << referer;
  // ... or the page itself as a picture without a Referer, or in a frame;
  // a browser says so. A link from another site opens the page, which
  // launches nothing until the person's own load.
  const Fields foreign_loads[] = {
      {{"Sec-Fetch-Dest", "image"}, {"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "same-origin"}},
      {{"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Dest", "document"},
       {"Sec-Fetch-Site", "cross-site"},
       {"Referer", "http://attacker.example/"}},
  };
  for (const Fields& fields : foreign_loads) {
    const Answer page = ask_with("GET", "/", fields);
    EXPECT_EQ(page.status, 200) << ::testing::PrintToString(fields);
    EXPECT_EQ(page.frame_options, "SAMEORIGIN");
    EXPECT_EQ(page.policy, "frame-ancestors 'self'");
  }
  // The framed page's own frame requests name it as their Referer.
  ask_with("GET", "/frame?after=0",
           {{"Referer", own}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "empty"}});
  EXPECT_EQ(looks, 0) << "only the page, or a frame the page asks for, is someone looking";
  ask_with("GET", "/", {{"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Site", "none"}});
  ask("GET", "/frame?after=0");
  ask("GET", "/");
  EXPECT_EQ(looks, 1);

  // A tab left open asks for a frame before the host has set its callback.
  std::string error;
  auto other = ScreenServer::start(0, &error);
  ASSERT_TRUE(other) << error;
  std::swap(m_server, other);
  ask("GET", "/frame?after=0", {}, {}, {},
      "http://localhost:" + std::to_string(m_server->port()) + "/");
  int late = 0;
  m_server->set_on_first_look([&] { ++late; });
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(late, 1);
}

// Who goes when the door is full: those that have sent nothing since long
// ago, then stalled heads, then those just come, then whole heads awaiting
// their body; of a kind the one longest without news, the older of two.
TEST(DoorGivesWay, StalledAndIdleConnectionsGoBeforeARequestUnderWay) {
  constexpr uint64_t kFresh = ScreenServer::kFreshArrivals;
  const DoorGuest idle{1, 1, 0, false};
  const DoorGuest stalled{2, 2, 2000, false};
  const DoorGuest whole_head{3, 3, 180, true};
  const DoorGuest just_come{kFresh + 10, kFresh + 10, 0, false};
  const struct {
    std::vector<DoorGuest> waiting;
    uint64_t last_arrival;
    size_t gone;
  } cases[] = {
      {{whole_head, stalled, idle}, kFresh + 10, 2},         // sent nothing since long ago
      {{whole_head, stalled, just_come}, kFresh + 10, 1},    // a stalled head, whatever its bytes
      {{whole_head, just_come}, kFresh + 10, 1},             // just come: it may be the page
      {{whole_head, {4, 4, 0, false}}, kFresh + 3, 1},       // still among the newest
      {{{1, 1, 0, false}, {2, 2, 0, false}}, kFresh + 9, 0}, // two idle: the older
      {{{1, 9, 40, false}, {2, 5, 300, false}}, kFresh + 9, 1}, // the one quiet for longest
      {{{1, 9, 40, true}, {2, 9, 300, true}}, kFresh + 9, 0},   // as long: the older
      {{{1, 1, 10, true}}, 1, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(door_gives_way(cases[i].waiting, cases[i].last_arrival), cases[i].gone)
        << "case " << i;
}

// One local process keeps reconnecting idle connections, more than the door
// holds, while the user's browser sends a request in two parts: the idle
// ones give way and the request is answered.
TEST_F(ScreenServerTest, IdleConnectionsAtAFullDoorGiveWayToARequestUnderWay) {
  auto person = connect_raw("GET /stats HTTP/1.1\r\n");
  // The door has seen the first part once it has answered a request made after it.
  EXPECT_EQ(ask("GET", "/stats").status, 200);
  const size_t idle_count = 2 * ScreenServer::kMaxWaiting;
  std::vector<Poco::Net::StreamSocket> idle;
  for (size_t i = 0; i < idle_count; ++i)
    idle.emplace_back(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(m_server->port())));
  // Full: the door has sent idle ones away (this one last of all).
  EXPECT_TRUE(
      closed_within(idle[idle_count - ScreenServer::kMaxWaiting - 1], Poco::Timespan(30, 0)));
  EXPECT_FALSE(closed_within(idle.back(), 0));
  const std::string rest = "Host: 127.0.0.1:" + std::to_string(m_server->port()) + "\r\n\r\n";
  try {
    person.sendBytes(rest.data(), static_cast<int>(rest.size()));
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the request's second part could not be sent: " << e.what();
  }
  EXPECT_THAT(read_all(person), ::testing::StartsWith("HTTP/1.1 200"));
}

// One local process keeps the door full of connections that never finish
// their request, while the person's page taps (ScreenInput's lines, as the
// page posts them). Each case: the attackers' bytes, how many come before
// and after the tap, and whether the tap comes in two parts (its head, and
// its body once the attackers have come) or whole amid them.
TEST_F(ScreenServerTest, AFullDoorNeverClosesThePersonsTap) {
  const int port = m_server->port();
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string body = "down 150 120\nup 150 120\n";
  const std::string head =
      "POST /input HTTP/1.1\r\n" + host + "Origin: " + own +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::string unfinished = "POST /input HTTP/1.1\r\n" + host + "X-Pad: ";
  const struct {
    const char* name;
    size_t bytes; // of an unfinished request each attacker sends; 0: none
    bool split;
  } attackers[] = {
      {"2,000 bytes each, a tap in two parts", 2000, true},
      {"200 bytes each, a whole tap", 200, false},
      {"200 bytes each, a tap in two parts", 200, true},
      {"idle reconnects, a tap in two parts", 0, true},
      {"idle reconnects, a whole tap", 0, false},
  };
  const size_t before = ScreenServer::kMaxWaiting, after = ScreenServer::kMaxWaiting / 2;
  int taps = 0;
  for (const auto& attacker : attackers) {
    SCOPED_TRACE(attacker.name);
    std::string sent = unfinished;
    sent.resize(std::max(sent.size(), attacker.bytes), 'a');
    if (attacker.bytes == 0) sent.clear();
    std::vector<Poco::Net::StreamSocket> crowd;
    const auto come = [&](size_t n) {
      for (size_t i = 0; i < n; ++i)
        crowd.push_back(connect_raw(sent));
      // The idle ones reconnect: the older half leaves and as many come.
      if (attacker.bytes == 0) {
        for (size_t i = 0; i < n / 2; ++i)
          crowd[crowd.size() - n + i].close();
        for (size_t i = 0; i < n / 2; ++i)
          crowd.push_back(connect_raw(sent));
      }
    };
    come(before);
    auto tap = connect_raw(attacker.split ? head : head + body);
    come(after);
    // Every connection made so far has come through the door once this is
    // answered: the door takes them in order.
    ASSERT_EQ(ask("GET", "/stats").status, 200);
    if (attacker.split) {
      try {
        tap.sendBytes(body.data(), static_cast<int>(body.size()));
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the tap's second part could not be sent: " << e.what();
      }
    }
    EXPECT_THAT(read_all(tap), ::testing::StartsWith("HTTP/1.1 204 No Content\r\n"));
    ++taps;
    runloop::RunLoop::main().run_until_idle();
    EXPECT_EQ(m_taps, taps);
    for (auto& c : crowd)
      c.close();
  }
}

// Small answers: the reason phrase is the status's; two Host or Origin
// fields, a foreign Referer without an Origin and a whole URL as the target
// are refused, and nothing reaches the device.
TEST_F(ScreenServerTest, ForgedOrUnusualRequestsAreRefusedEachWithItsReason) {
  const std::string port = std::to_string(m_server->port());
  const std::string own = "http://127.0.0.1:" + port;
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string tap = "Content-Length: 24\r\n\r\ndown 150 120\nup 150 120\n";
  const struct {
    std::string request;
    const char* status_line;
  } cases[] = {
      {"GET /stats HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
      {"POST /input HTTP/1.1\r\n" + host + "Origin: " + own +
           "\r\nOrigin: http://attacker.example\r\n" + tap,
       "HTTP/1.1 403 Forbidden\r\n"},
      {"POST /input HTTP/1.1\r\n" + host + "Host: attacker.example\r\nOrigin: " + own + "\r\n" +
           tap,
       "HTTP/1.1 403 Forbidden\r\n"},
      {"POST /input HTTP/1.1\r\n" + host + "Referer: http://attacker.example/page\r\n" + tap,
       "HTTP/1.1 403 Forbidden\r\n"},
      {"POST " + own + "/input HTTP/1.1\r\n" + host + "Origin: " + own + "\r\n" + tap,
       "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /nothing HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found\r\n"},
      {"DELETE /input HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
      // The page opened from a link on another site.
      {"GET / HTTP/1.1\r\n" + host + "Referer: http://attacker.example/\r\n\r\n",
       "HTTP/1.1 200 OK\r\n"},
      {"POST /input HTTP/1.1\r\n" + host + "Origin: " + own + "\r\nReferer: " + own + "/\r\n" + tap,
       "HTTP/1.1 204 No Content\r\n"},
  };
  for (const auto& c : cases) {
    auto s = connect_raw(c.request);
    const std::string answer = read_all(s);
    EXPECT_THAT(answer, ::testing::StartsWith(c.status_line)) << c.request;
    EXPECT_THAT(answer, HasSubstr("\r\nX-Frame-Options: SAMEORIGIN\r\n")) << c.request;
  }
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(m_taps, 1) << "only the last, the page's own, is a tap";
}

// A message of the page's input channel, masked as a browser masks it.
std::string page_message(const std::string& text) {
  const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  std::string frame(1, static_cast<char>(0x81)); // one text frame, whole
  if (text.size() < 126) {
    frame += static_cast<char>(0x80 | text.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xff);
  }
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < text.size(); ++i)
    frame += static_cast<char>(text[i] ^ mask[i % 4]);
  return frame;
}

// TEMPORARY: the// The next message the server sends on a page's channel (unmasked, short),
// or "" when it sends none within 30 s.
std::string server_message(Poco::Net::StreamSocket& channel) {
  std::string bytes;
  char c = 0;
  try {
    while ((bytes.size() < 2 || bytes.size() < 2u + static_cast<unsigned char>(bytes[1])) &&
           channel.poll(Poco::Timespan(30, 0), Poco::Net::Socket::SELECT_READ) &&
           channel.receiveBytes(&c, 1) == 1)
      bytes += c;
  } catch (const std::exception&) {
  }
  return bytes.size() < 2 ? std::string() : bytes.substr(2);
}

// A suite of its own, run beside the others: its person pauses for real.
using ScreenServerCrowds = ScreenServerTest;

// The person's page holds its input channel while a local process crowds
// the port (Crowd): every tap comes through, whether the browser sends it
// whole or in two parts half a second apart. Taps the page sent as short
// requests, each at the door beside the crowd, came through whole but not
// in two parts: 0 of 20 beside each of these crowds.
TEST_F(ScreenServerCrowds, ThePagesTapsComeThroughWhateverCrowdsThePort) {
  const int port = m_server->port();
  const std::string token = page_token();
  ASSERT_FALSE(token.empty()) << "the page carries its input token";
  auto person = open_channel(token);
  ASSERT_EQ(person.status, "HTTP/1.1 101 Switching Protocols");
  // What the crowd mimics: the page's own input request.
  const std::string input_head =
      "GET /input?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nOrigin: " + own_origin() + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  const std::string tap = page_message("turn 0\ndown 150 120\nup 150 120\n");
  const struct {
    const char* name;
    Crowd::Kind kind;
  } crowds[] = {{"paced", Crowd::Kind::kPaced},
                {"mimicking", Crowd::Kind::kMimicking},
                {"churning", Crowd::Kind::kChurning}};
  for (const auto& c : crowds) {
    SCOPED_TRACE(c.name);
    Crowd crowd(c.kind, port, input_head);
    // The door is full before the person taps.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (crowd.made() < 2 * ScreenServer::kMaxWaiting &&
           std::chrono::steady_clock::now() < give_up)
      run_main_for(std::chrono::milliseconds(10));
    ASSERT_GE(crowd.made(), 2 * ScreenServer::kMaxWaiting);
    int before = m_taps;
    for (int i = 0; i < 20; ++i) {
      person.socket.sendBytes(tap.data(), 9); // the head, the mask and part of the lines
      run_main_for(std::chrono::milliseconds(500));
      person.socket.sendBytes(tap.data() + 9, static_cast<int>(tap.size() - 9));
    }
    const int split = wait_for_taps(before + 20) - before;
    before = m_taps;
    for (int i = 0; i < 20; ++i) {
      person.socket.sendBytes(tap.data(), static_cast<int>(tap.size()));
      run_main_for(std::chrono::milliseconds(50));
    }
    const int whole = wait_for_taps(before + 20) - before;
    std::printf("beside the %s crowd (%zu connections): taps in two parts %d of 20, whole %d of "
                "20\n",
                c.name, crowd.made(), split, whole);
    EXPECT_EQ(split, 20);
    EXPECT_EQ(whole, 20);
  }
}

// Only a page this server served opens an input channel, with its token,
// from its own origin; one that cannot be read changes nothing and says
// why; no newcomer closes an open channel: another page's is refused while
// the channels are full, and only the page's own token takes its channel
// over (the page reconnecting). A page left open while the device started
// again holds a token of the last run: refused, and a token of this run
// opens it.
TEST_F(ScreenServerTest, AnInputChannelNeedsItsPagesTokenAndNoNewcomerClosesIt) {
  const std::string token = page_token();
  const std::string tap = page_message("down 150 120\nup 150 120\n");
  const struct {
    std::string token, origin, status;
  } refused[] = {
      {"", {}, "HTTP/1.1 403 Forbidden"},
      {"0123456789abcdef0123456789abcdef", {}, "HTTP/1.1 403 Forbidden"},
      {token, "http://attacker.example", "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(open_channel(r.token, r.origin).status, r.status) << r.token << " " << r.origin;

  auto page = open_channel(token);
  ASSERT_EQ(page.status, "HTTP/1.1 101 Switching Protocols");
  const std::string bad = page_message("down 150 120\nexplode\n");
  page.socket.sendBytes(bad.data(), static_cast<int>(bad.size()));
  EXPECT_EQ(server_message(page.socket), "line 2: cannot read \"explode\"\n");
  page.socket.sendBytes(tap.data(), static_cast<int>(tap.size()));
  EXPECT_EQ(wait_for_taps(1), 1);

  // Other pages fill the channels; one more is refused, and the first
  // page's channel still takes its taps.
  std::vector<Channel> others;
  for (size_t i = 1; i < ScreenServer::kMaxInputChannels; ++i) {
    others.push_back(open_channel(page_token()));
    EXPECT_EQ(others.back().status, "HTTP/1.1 101 Switching Protocols") << i;
  }
  const std::string late = page_token();
  EXPECT_EQ(open_channel(late).status, "HTTP/1.1 503 Service Unavailable");
  page.socket.sendBytes(tap.data(), static_cast<int>(tap.size()));
  EXPECT_EQ(wait_for_taps(2), 2);

  // The page reconnects with its token: the new channel takes over.
  auto again = open_channel(token);
  ASSERT_EQ(again.status, "HTTP/1.1 101 Switching Protocols");
  EXPECT_TRUE(closed_within(page.socket, Poco::Timespan(30, 0)));
  again.socket.sendBytes(tap.data(), static_cast<int>(tap.size()));
  EXPECT_EQ(wait_for_taps(3), 3);
  // A page that closed its channel makes room, and may open it again.
  others.back().socket.close();
  others.pop_back();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Channel room;
  while (room.status != "HTTP/1.1 101 Switching Protocols" &&
         std::chrono::steady_clock::now() < give_up) {
    run_main_for(std::chrono::milliseconds(10));
    room = open_channel(late);
  }
  EXPECT_EQ(room.status, "HTTP/1.1 101 Switching Protocols");

  // The device starts again on another server: the open page's token is
  // of the last run.
  std::string error;
  auto restarted = ScreenServer::start(0, &error, m_deadline_clock);
  ASSERT_TRUE(restarted) << error;
  std::swap(m_server, restarted);
  restarted.reset();
  EXPECT_TRUE(closed_within(again.socket, Poco::Timespan(30, 0)));
  EXPECT_EQ(open_channel(token).status, "HTTP/1.1 403 Forbidden");
  auto reopened = open_channel(page_token());
  ASSERT_EQ(reopened.status, "HTTP/1.1 101 Switching Protocols");
  reopened.socket.sendBytes(tap.data(), static_cast<int>(tap.size()));
  EXPECT_EQ(wait_for_taps(4), 4);
}

// The first port of the range the system hands out to outgoing connections.
int local_port_range_start() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  in >> low;
  return low;
}

// The screen's port is kept from one run to the next in the ports file the
// stand-ins share; a kept port another program holds is replaced and said.
// A fresh port lies below the range for outgoing connections, where another
// program's connection could hold it at the next run.
TEST_F(ScreenServerTest, TheScreenKeepsItsPortAcrossRuns) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("screen-port." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string keep = (folder / "ports.keep.json").string();
  std::ofstream(keep) << "{\"webapi#0\": 41000}\n";
  std::vector<std::string> said;
  DeviceOptions options;
  options.screen_port = 0;
  options.port_keep_file = keep;
  options.print = [&](const std::string& line) { said.push_back(line); };
  auto read = [&] {
    std::ifstream in(keep);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::string error;
  auto first = DeviceHost::start(options, &error);
  ASSERT_TRUE(first) << error;
  const int port = first->screen()->port();
  EXPECT_GT(port, 1024);
  EXPECT_LT(port, local_port_range_start());
  EXPECT_THAT(read(), HasSubstr("\"device screen#0\" : " + std::to_string(port)));
  EXPECT_THAT(read(), HasSubstr("\"webapi#0\" : 41000")) << "the stand-ins' ports stay";
  {
    // A connection the screen closed lingers in TIME_WAIT on its port.
    Poco::Net::StreamSocket served(
        Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
    const std::string request =
        "GET /stats HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    served.sendBytes(request.data(), static_cast<int>(request.size()));
    EXPECT_THAT(read_all(served), ::testing::StartsWith("HTTP/1.1 200"));
  }
  first.reset();
  auto second = DeviceHost::start(options, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->screen()->port(), port);
  second.reset();

  Poco::Net::ServerSocket holder(
      Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
  said.clear();
  auto third = DeviceHost::start(options, &error);
  ASSERT_TRUE(third) << error;
  const int moved = third->screen()->port();
  EXPECT_NE(moved, port);
  EXPECT_LT(moved, local_port_range_start());
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "device screen: port " + std::to_string(port) +
                         " is taken by another program: the device screen now on port " +
                         std::to_string(moved) + " (a page open at port " + std::to_string(port) +
                         " does not answer)");
  EXPECT_THAT(read(), HasSubstr("\"device screen#0\" : " + std::to_string(moved)));
  // A second screen never shares a listening port with the first.
  EXPECT_FALSE(ScreenServer::start(moved, &error));
  third.reset();

  // A port given on the command line is used as it is and not remembered.
  std::ofstream(keep) << "not json";
  options.screen_port = moved;
  auto fourth = DeviceHost::start(options, &error);
  ASSERT_TRUE(fourth) << error;
  EXPECT_EQ(fourth->screen()->port(), moved);
  EXPECT_EQ(read(), "not json");
  fourth.reset();
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace platform::device
