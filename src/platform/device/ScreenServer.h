#pragma once
// The device screen on 127.0.0.1: a page that shows the application's
// windows live and sends the mouse and keys back as touches and text.
//   GET  /                 the page (one HTML file with its script)
//   GET  /frame?after=N    the newest screen picture (PNG, header
//                          X-Frame-Id) once it is newer than frame N; 204
//                          after kLongPollSeconds without a change
//   POST /input            events, one a line (ScreenInput.h); 204, or 400
//   GET  /dump             the view trees as text
//   GET  /find?text=T      "X Y W H" (screen points) of the view a script's
//                          `tap T` would tap; 404 when none is on screen
//   GET  /stats            drawing and encoding figures as text
// Requests whose Host is not this loopback address, or whose Origin (a
// browser page's) is not this server's, are refused (403), so a page from
// elsewhere cannot drive the device through the browser. A connection's
// request head (and a small input's body) must arrive whole within
// kRequestSeconds of the platform clock from its accept, or it is closed;
// until then it waits at the door and holds none of the server's threads;
// when more than kMaxWaiting wait, the one that has sent the
// least goes. A request without a Host is refused (400). One request a
// connection.
//
// Made and destroyed on the main thread; requests run on the server's own
// threads and hand all view work to the main queue.

#include "platform/Clock.h"
#include "platform/device/FrameFeed.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::device {

struct FirstLook;
class RequestDoor;

class ScreenServer {
public:
  static constexpr int kLongPollSeconds = 20;
  static constexpr int kMainThreadWaitSeconds = 5;
  static constexpr int kRequestSeconds = 10;
  static constexpr size_t kMaxWaiting = 256; // connections at the door

  // Listens on 127.0.0.1:`port` (0: any free port); null with `error` set
  // when the port cannot be had. Request deadlines run on `deadline_clock`
  // (the installed clock when null).
  static std::unique_ptr<ScreenServer> start(int port, std::string* error,
                                             std::shared_ptr<Clock> deadline_clock = nullptr);
  ~ScreenServer();
  ScreenServer(const ScreenServer&) = delete;
  ScreenServer& operator=(const ScreenServer&) = delete;

  int port() const { return m_port; }
  // Called once on the main queue when the page is first asked for, or a
  // frame by the page (its Referer): someone looks at the device (a tab left
  // open counts when it reconnects; another site's <img src=/frame> does
  // not); at once when someone has looked already.
  void set_on_first_look(std::function<void()> callback);
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
  FrameFeed& feed() { return *m_feed; }

private:
  ScreenServer() = default;

  std::shared_ptr<FrameFeed> m_feed;
  std::shared_ptr<FirstLook> m_first_look;
  std::unique_ptr<RequestDoor> m_door;
  int m_port = 0;
};

// Which of the connections waiting for their whole request (in the order
// they came, with the bytes each has sent) is closed when the door is full
// and one more comes: the one that has sent the least, the oldest of those,
// so a request under way outlasts connections that send nothing. `sent`
// is not empty.
size_t door_gives_way(const std::vector<size_t>& sent);

} // namespace platform::device
