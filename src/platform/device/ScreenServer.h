#pragma once
// The device screen on 127.0.0.1: a page that shows the application's
// windows live and sends the mouse and keys back as touches and text.
//   GET  /                 the page (one HTML file with its script), with an
//                          input token of its own
//   GET  /frame?after=N    the newest screen picture (PNG, header
//                          X-Frame-Id) once it is newer than frame N; 204
//                          after kLongPollSeconds without a change
//   GET  /input?token=T    (a WebSocket) the page's input channel: each
//                          message events, one a line (ScreenInput.h); a
//                          bad one is answered with a message naming the
//                          line. 403 for a token no page was served with,
//                          503 with kMaxInputChannels open
//   POST /input            events as one request (a tool's); 204, or 400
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
// when more than kMaxWaiting wait, one goes (door_gives_way: never one
// whose head has come while any other may go). A request without a Host,
// with two Host or Origin fields, or whose target is not a path is refused
// (400 or 403), and so is one without an Origin whose Referer is another
// site's page (but the page itself). No answer may be shown in a frame of
// another origin's page. One request a connection, but for the page's
// input channel, which the page holds while it is open, on a thread of its
// own: no connection that comes after it closes it.
//
// Made and destroyed on the main thread; requests run on the server's own
// threads and hand all view work to the main queue.

#include "platform/Clock.h"
#include "platform/device/FrameFeed.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::device {

struct FirstLook;
class InputChannels;
class RequestDoor;

class ScreenServer {
public:
  static constexpr int kLongPollSeconds = 20;
  static constexpr int kMainThreadWaitSeconds = 5;
  static constexpr int kRequestSeconds = 10;
  static constexpr size_t kMaxWaiting = 256; // connections at the door
  // The newest arrivals that have sent nothing yet and are spared as just
  // come (a browser sends its request right after it connects).
  static constexpr uint64_t kFreshArrivals = 64;
  // Pages whose input channels are open at once (each page holds one).
  static constexpr size_t kMaxInputChannels = 8;

  // Listens on 127.0.0.1:`port` (0: any free port); null with `error` set
  // when the port cannot be had. Request deadlines run on `deadline_clock`
  // (the installed clock when null).
  static std::unique_ptr<ScreenServer> start(int port, std::string* error,
                                             std::shared_ptr<Clock> deadline_clock = nullptr);
  ~ScreenServer();
  ScreenServer(const ScreenServer&) = delete;
  ScreenServer& operator=(const ScreenServer&) = delete;

  int port() const { return m_port; }
  // Called once on the main queue when the page is first loaded in a tab of
  // its own (a browser's top-level load, not as another site's picture or
  // frame; any load by a tool that is no browser), or a frame is asked for
  // by the page (its Referer): someone looks at the device (a tab left open
  // counts when it reconnects; another site's <img src=/frame> or <img
  // src=/> does not); at once when someone has looked already.
  void set_on_first_look(std::function<void()> callback);
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
  FrameFeed& feed() { return *m_feed; }

private:
  ScreenServer() = default;

  std::shared_ptr<FrameFeed> m_feed;
  std::shared_ptr<FirstLook> m_first_look;
  std::shared_ptr<InputChannels> m_channels;
  std::unique_ptr<RequestDoor> m_door;
  int m_port = 0;
};

// What the door has seen of a connection waiting for its whole request.
struct DoorGuest {
  uint64_t arrival = 0;    // its place in the order of accepts, from 1
  uint64_t news = 0;       // the accepts so far when it last sent more (its arrival)
  size_t sent = 0;         // bytes of its request seen so far
  bool head_whole = false; // its head has come; only its body is awaited
};

// Which of the connections waiting for their whole request (in the order
// they came) is closed when the door is full and one more comes, with
// `last_arrival` the newest one's arrival. First one that has sent nothing
// and is not among the kFreshArrivals newest; then one that has sent part
// of a head; then one just come that has sent nothing yet; last one whose
// head is whole. Of a kind, the one longest without news goes, the older
// of two as long. So no number of connections sending nothing, or part of
// a head, can close a request whose head has come, and one just accepted
// outlasts those stalled before it. `waiting` is not empty.
size_t door_gives_way(const std::vector<DoorGuest>& waiting, uint64_t last_arrival);

} // namespace platform::device
