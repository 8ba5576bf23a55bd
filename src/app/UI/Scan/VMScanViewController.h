#pragma once
// The QR scanner page ("扫一扫"): the camera's picture under a dark overlay
// with a clear viewfinder, a sweeping scan line and four corner marks. At
// most one frame every 0.5 s is decoded (on the page's "decoder queue"),
// none while a code is being handled. A share code of the service's web
// hosts opens the media it names (after asking for its episodes, key 139) at
// the position it names, or the short video; any other code gets an alert,
// after which scanning resumes. Main thread; make_shared, then push.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/UI/Scan/VmpScanLink.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "platform/Clock.h"
#include "platform/Timer.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class VMScanViewController : public platform::ui::ViewController {
public:
  static constexpr std::uint64_t kEpisodesKey = 139;
  static constexpr double kDecodeInterval = 0.5;
  static constexpr const char* kTitle = "扫一扫";
  static constexpr const char* kHint = "将Velmorin网视频的二维码\n放入取景器内，即可自动扫描";
  static constexpr const char* kNotOurs = "请扫描Velmorin网提供的二维码";
  // The system sound of a code read (not played without network).
  static constexpr int kReadSound = 1052;
  static constexpr const char* kNotOffered = "抱歉，该片暂不支持移动端播放";

  VMScanViewController();
  ~VMScanViewController() override;
  std::string class_name() const override { return "VMScanViewController"; }

  void startScan();
  void stopScan();
  bool isParsingInfo() const { return m_isParsingInfo.load(); }
  const std::shared_ptr<VmpCommonAlertView>& alert() const { return m_alert; }
  // A decoded code's text (main thread).
  void onCodeRead(const std::string& text);
  void getParameterWithURL(const std::string& text);
  void onFetchMediaEpisodesDataCompleted(const VMDisToUIDelegateEntity& result,
                                         const std::string& mediaID, const std::string& index);
  void presentMediaViewController(const std::string& id, const std::string& videoType,
                                  const std::string& index, const std::string& name,
                                  const std::string& channelId);
  void showAlertWithMessage(const std::string& message);
  void pressButtonBack();

  // Frames handed to the decoder so far (tests).
  std::uint64_t framesDecoded() const { return m_decoded.load(); }
  // The camera's picture under the overlay, filling the view with its
  // proportions kept (dark until the camera sees something).
  const std::shared_ptr<platform::ui::ImageView>& preview() const { return m_preview; }
  // A camera frame of a picture the preview does not show yet goes to it (on
  // the main queue). Called on the decoder queue for every frame.
  void showInPreview(const platform::camera::Frame& frame);

  void load_view() override;
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void captureOutput(const platform::camera::Frame& frame); // decoder queue
  void positiontimer();

  platform::camera::CaptureSession m_captureSession;
  std::shared_ptr<platform::dispatch::Queue> m_decoderQueue;
  platform::TimePoint m_lastDecodeDate; // decoder queue only
  std::atomic<bool> m_isParsingInfo{false};
  bool m_isViewDisappear = false;
  std::atomic<std::uint64_t> m_decoded{0};
  std::shared_ptr<platform::runloop::Timer> m_timer;
  std::shared_ptr<platform::ui::View> m_scanline;
  std::shared_ptr<platform::ui::ImageView> m_preview;
  std::uint64_t m_previewGeneration = 0; // decoder queue only
  std::shared_ptr<VmpCommonAlertView> m_alert;
};
