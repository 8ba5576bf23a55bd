/*
 * Runs the scanner page from camera frame to opened media. Frames reach captureOutput() on the
 * decoder queue, which feeds the preview and, at a limited rate, the QR decoder; a text it finds
 * is passed to onCodeRead() on the main queue, and from there leads to a request, a media page or
 * an alert. m_isParsingInfo is the gate between the two threads: stopScan() closes it and
 * startScan() opens it again. The sweeping line has its own timer, which lives from appearing to
 * disappearing.
 */
#include "app/UI/Scan/VMScanViewController.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/UI/Scan/VmpQRImageDecoder.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpPictureTitleBar.h"
#include "platform/Dispatch.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <cstring>
#include <tuple>

namespace pui = platform::ui;
namespace pf = platform::foundation;
namespace prl = platform::runloop;

namespace {

// The page is laid out in fixed points, 1024 by 768. The viewfinder is a 218 square from y 82 to
// 300, and the literal 300 of the lower shade rests on that sum.
constexpr double kW = 1024;
constexpr double kSquare = 218;
constexpr double kTop = 82;
bool g_lineDown = false; // the sweep's direction, shared by every scanner page

std::string text(const std::optional<std::string>& s) { return s.value_or(std::string()); }

} // namespace

// Counting from construction, the first decode comes no earlier than kDecodeInterval later.
VMScanViewController::VMScanViewController()
    : m_decoderQueue(platform::dispatch::create_serial_queue("decoder queue")),
      m_lastDecodeDate(platform::Clock::current()->now()) {}

VMScanViewController::~VMScanViewController() {
  m_captureSession.stop_running();
  if (m_timer) m_timer->invalidate();
}

void VMScanViewController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, kW, 768});
  view->set_identifier("VMScanViewController");
  view->set_background_color(pui::Color::black());
  set_view(view);
}

void VMScanViewController::view_did_load() {
  auto root = view();
  std::weak_ptr<VMScanViewController> weak =
      std::static_pointer_cast<VMScanViewController>(shared_from_this());
  // The title bar is built first; the camera's preview goes under it.
  auto bar = VmpPictureTitleBar({0, 0, 772, 67}, kTitle, pui::Color::white(87 / 255.0));
  bar->set_identifier("scanNavigationBar");
  auto back =
      std::make_shared<pui::Button>(pui::Rect{0, 20.5, 80, 46}, "", pui::ButtonType::kCustom);
  back->set_identifier("back");
  back->set_image(VmpImageNamed("navigationBackView_"));
  back->set_image(VmpImageNamed("navigationBackViewPress_"), pui::ControlState::kHighlighted);
  back->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->pressButtonBack();
  });
  bar->add_subview(back);
  root->add_subview(bar);
  // The camera: frames to the decoder queue; the preview fills the view.
  m_captureSession.set_output(m_decoderQueue, 1.0 / 30,
                              [weak](const platform::camera::Frame& frame) {
                                if (auto self = weak.lock()) self->captureOutput(frame);
                              });
  // What the camera sees fills the view, its proportions kept, under the overlay
  // (a person lines the code up in the viewfinder by it).
  m_preview = std::make_shared<pui::ImageView>(pui::Rect{0, 0, kW, 768});
  m_preview->set_identifier("cameraPreview");
  m_preview->set_background_color(pui::Color::white(0.1));
  m_preview->set_content_mode(pui::ContentMode::kScaleAspectFill);
  m_preview->set_clips_to_bounds(true);
  root->insert_subview(m_preview, 0);
  // Overlay around the viewfinder.
  const double side = (kW - kSquare) / 2;
  // Four shades leave the square clear: side is (1024 - 218) / 2 = 403, so the clear part runs
  // from x 403 to 621.
  for (const pui::Rect& r :
       {pui::Rect{0, 0, kW, kTop}, pui::Rect{0, kTop, side, kSquare},
        pui::Rect{side + kSquare, kTop, side, kSquare}, pui::Rect{0, 300, kW, 420}}) {
    auto shade = std::make_shared<pui::View>(r);
    shade->set_background_color(pui::Color::rgba(0, 0, 0, 0.3));
    root->add_subview(shade);
  }
  auto hint = std::make_shared<pui::Label>(pui::Rect{kW / 2 - 100, 362 - 50, 200, 100}, kHint);
  hint->set_text_color(pui::Color::white());
  hint->set_font(pui::Font::system(13));
  hint->set_text_alignment(pui::TextAlignment::kCenter);
  hint->set_number_of_lines(0);
  root->add_subview(hint);
  // The scan line, then the corner marks over it.
  m_scanline = std::make_shared<pui::View>(pui::Rect{side, kTop, kSquare, 11});
  m_scanline->set_identifier("scanline");
  if (auto picture = VmpImageNamed("scanline")) {
    auto line = std::make_shared<pui::ImageView>(picture);
    line->set_frame(pui::Rect{0, 0, kSquare, 11});
    m_scanline->add_subview(line);
  } else {
    m_scanline->set_background_color(pui::Color::rgba(0.2, 0.8, 0.3, 0.8));
  }
  root->add_subview(m_scanline);
  // Reaches 5 points beyond the viewfinder on each side, a square of 228 at (398, 77). A 22-point
  // mark placed at kFar, 206, therefore ends flush with the far edge.
  auto corners =
      std::make_shared<pui::View>(pui::Rect{side - 5, kTop - 5, kSquare + 10, kSquare + 10});
  corners->set_identifier("scanCorners");
  constexpr double kFar = kSquare + 10 - 22;
  for (const auto& [name, x, y] : {std::tuple{"lefttop", 0.0, 0.0}, std::tuple{"righttop", kFar, 0.0},
                                   std::tuple{"leftbottom", 0.0, kFar}, std::tuple{"rightbottom", kFar, kFar}}) {
    auto mark = std::make_shared<pui::ImageView>(pui::Rect{x, y, 22, 22}, VmpImageNamed(name));
    mark->set_identifier(name);
    corners->add_subview(mark);
  }
  root->add_subview(corners);
  root->bring_subview_to_front(*bar);
  // The timer made in view_will_appear() first fires after 2 seconds, so the first sweep is
  // started here.
  positiontimer();
}

// Each call turns the direction and slides the line to that end: y 82, or 82 + 218 - 11 = 289,
// where the 11-point line still lies inside the square. The 2-second slide matches the timer's
// period, so one sweep runs into the next.
void VMScanViewController::positiontimer() {
  if (!m_scanline) return;
  g_lineDown = !g_lineDown;
  auto f = m_scanline->frame();
  f.origin.y = g_lineDown ? kTop + kSquare - 11 : kTop;
  std::weak_ptr<pui::View> line = m_scanline;
  pui::Animator::animate(2.0, [line, f] {
    if (auto l = line.lock()) l->set_frame(f);
  });
}

void VMScanViewController::view_will_appear(bool) {
  // Appearing again without a disappearance must not add a second timer, which would turn the line
  // midway.
  if (!m_timer) {
    std::weak_ptr<VMScanViewController> weak =
        std::static_pointer_cast<VMScanViewController>(shared_from_this());
    m_timer = prl::Timer::scheduled_seconds(2.0, prl::Repeat::kRepeating, [weak](prl::Timer&) {
      if (auto self = weak.lock()) self->positiontimer();
    });
  }
  m_isViewDisappear = false;
  // Also brings scanning back on return from a media page, as the gate was closed when the code
  // was read.
  startScan();
}

// The flag set here makes an episodes answer that comes later go unused, so it opens no media page
// or alert over another page. Dropping the timer lets view_will_appear() make a new one.
void VMScanViewController::view_did_disappear(bool) {
  stopScan();
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
  m_isViewDisappear = true;
}

void VMScanViewController::startScan() {
  if (m_scanline) m_scanline->set_hidden(false);
  m_captureSession.start_running();
  m_isParsingInfo = false;
}

// The gate is closed as well as the camera, so a frame still waiting on the decoder queue is not
// decoded.
void VMScanViewController::stopScan() {
  if (m_scanline) m_scanline->set_hidden(true);
  m_captureSession.stop_running();
  m_isParsingInfo = true;
}

// A new picture seen by the camera goes to the preview once (the frames of
// one picture are alike, and converting each of 30 a second would be waste).
void VMScanViewController::showInPreview(const platform::camera::Frame& frame) {
  const std::uint64_t generation =
      platform::camera::CaptureDevice::default_video_device().picture_generation();
  // A row needs 4 bytes a pixel and the buffer must hold stride times height: 640 by 480 with a
  // stride of 2560 takes 1,228,800 bytes. A frame turned away leaves m_previewGeneration alone, so
  // a later whole frame of the same picture is still shown.
  if (generation == m_previewGeneration || frame.width <= 0 || frame.height <= 0 ||
      frame.stride < frame.width * 4 ||
      frame.bgra.size() <
          static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
    return;
  m_previewGeneration = generation;
  auto picture = std::make_shared<pui::Image>(frame.width, frame.height);
  if (picture->width() != frame.width || picture->height() != frame.height) return;
  // Both are premultiplied B, G, R, A bytes a pixel; the frame's rows may be wider.
  auto* to = reinterpret_cast<std::uint8_t*>(picture->native_data());
  // Copied row by row because the two strides may differ: with 2624 in the frame and 2560 in the
  // picture, row 2 is read at 5248 and written at 5120.
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(to + static_cast<std::size_t>(y) * picture->native_stride(),
                frame.bgra.data() + static_cast<std::size_t>(y) * frame.stride,
                static_cast<std::size_t>(picture->native_stride()));
  std::weak_ptr<pui::ImageView> preview = m_preview;
  platform::dispatch::main_queue()->async([preview, picture] {
    if (auto view = preview.lock()) view->set_image(picture);
  });
}

// The preview comes before the limits below, so it follows the camera even while a code is
// handled. At 30 frames a second about one in 15 gets past the interval check.
void VMScanViewController::captureOutput(const platform::camera::Frame& frame) {
  showInPreview(frame);
  const auto now = platform::Clock::current()->now();
  if (now - m_lastDecodeDate < platform::seconds(kDecodeInterval)) return;
  // Set before the gate is read, so a frame dropped while a code is handled also restarts the
  // interval.
  m_lastDecodeDate = now;
  if (m_isParsingInfo) return;
  ++m_decoded;
  auto code = VmpDecodeQRCode(frame);
  if (!code) return;
  std::weak_ptr<VMScanViewController> weak =
      std::static_pointer_cast<VMScanViewController>(shared_from_this());
  platform::dispatch::main_queue()->async([weak, text = *code] {
    if (auto self = weak.lock()) self->onCodeRead(text);
  });
}

void VMScanViewController::onCodeRead(const std::string& code) {
  // Checked again here: a second text can be queued before the first one closes the gate, and one
  // code must not be answered twice.
  if (m_isParsingInfo) return;
  stopScan();
  std::weak_ptr<VMScanViewController> weak =
      std::static_pointer_cast<VMScanViewController>(shared_from_this());
  if (!VmpScreenServices::shared().isNetAvailable()) {
    // Offline, the page says nothing and tries again after a second, so a code still in view can
    // be read anew.
    prl::Timer::scheduled_seconds(1.0, prl::Repeat::kOnce, [weak](prl::Timer&) {
      if (auto self = weak.lock()) self->startScan();
    });
    return;
  }
  if (const auto& sound = VmpScreenServices::shared().playSystemSound) sound(kReadSound);
  if (VmpParseScanLink(code, VmpScanPrefixes())) {
    getParameterWithURL(code);
  } else {
    showAlertWithMessage(kNotOurs);
  }
}

void VMScanViewController::getParameterWithURL(const std::string& code) {
  const auto target = VmpParseScanLink(code, VmpScanPrefixes());
  if (!target) return;
  // A media id wins over a video id when the link has both. The media waits for its episodes
  // answer, which supplies the name, while a short video opens at once with an empty one.
  if (!target->mediaId.empty()) {
    std::weak_ptr<VMScanViewController> weak =
        std::static_pointer_cast<VMScanViewController>(shared_from_this());
    const std::string mid = target->mediaId;
    const std::string pos = target->position;
    VmpScreenServices::shared().request(kEpisodesKey, pf::Dictionary{{"id", mid}}, std::nullopt,
                                        [weak, mid, pos](const VMDisToUIDelegateEntity& result) {
                                          if (auto self = weak.lock())
                                            self->onFetchMediaEpisodesDataCompleted(result, mid,
                                                                                    pos);
                                        });
    return;
  }
  if (!target->videoId.empty()) {
    presentMediaViewController(target->videoId, "vplay", target->position, {}, {});
  }
  // An address that names neither id: scanning stays stopped, nothing shown.
}

void VMScanViewController::onFetchMediaEpisodesDataCompleted(const VMDisToUIDelegateEntity& result,
                                                             const std::string& mediaID,
                                                             const std::string& index) {
  if (m_isViewDisappear) return;
  if (result.returnType == 0) {
    if (auto episodes = std::dynamic_pointer_cast<VmpEntityMediaEpisodes>(result.returnObj))
      presentMediaViewController(mediaID, "mplay", index, text(episodes->name),
                                 text(episodes->channelId));
    return;
  }
  if (result.returnType != 1) return;
  // This refusal is known by its wording alone, so the literal must occur word for word in the
  // service's message.
  if (text(result.returnErrorStr).find("对不起，该影片暂时不支持点播") != std::string::npos) {
    showAlertWithMessage(kNotOffered);
    return;
  }
  showAlertWithMessage(result.errorCode == 1 ? "网络不可用，请检查后重试"
                                             : "数据加载失败，请稍候重试");
  startScan();
}

void VMScanViewController::presentMediaViewController(const std::string& id,
                                                      const std::string& videoType,
                                                      const std::string& index,
                                                      const std::string& name, const std::string&) {
  auto& services = VmpScreenServices::shared();
  // The page factory may be unset or give no page; then nothing is pushed.
  if (!services.makeMediaPage) return;
  if (auto page = services.makeMediaPage(id, videoType, name, {}, index)) services.pushPage(page);
}

// Scanning resumes half a second after the alert's button, not at once; the weak references make
// this do nothing if the page has gone by then.
void VMScanViewController::showAlertWithMessage(const std::string& message) {
  std::weak_ptr<VMScanViewController> weak =
      std::static_pointer_cast<VMScanViewController>(shared_from_this());
  m_alert = VmpCommonAlertView::showAlertWithAlertStyle(
      VmpCommonAlertView::kAlert, std::string(), message, "确定",
      [weak] {
        prl::Timer::scheduled_seconds(0.5, prl::Repeat::kOnce, [weak](prl::Timer&) {
          if (auto self = weak.lock()) self->startScan();
        });
      },
      std::string(), nullptr);
}

void VMScanViewController::pressButtonBack() {
  if (auto nav = navigation_controller()) nav->pop(true);
}
