#pragma once
// The application's own alert: a 270-point box with a title, a word-wrapped
// message (at most 426 points high, the rest clipped), an OK button (tag
// 101) and an optional cancel button (tag 102), over a darkening shadow,
// shown and hidden with scale animations on the platform clock. A tap goes
// to the delegate, which hides the alert itself; without a delegate the
// alert hides itself. Shown once: make a new one for each showing.
// Main thread; create(), then show().
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VMAlertView;

class VMAlertViewProtocol {
public:
  virtual ~VMAlertViewProtocol() = default;
  virtual void alertView(VMAlertView& alert, std::int64_t clickedButtonAtIndex) = 0;
};

class VMAlertView : public platform::ui::ImageView {
public:
  static constexpr int kOkTag = 101;
  static constexpr int kCancelTag = 102;
  static constexpr double kWidth = 270;
  static constexpr double kMaxTextHeight = 426;

  // `cancelButtonTitle` nullopt: no cancel button.
  static std::shared_ptr<VMAlertView> create(std::string title, std::string message,
                                             const std::shared_ptr<VMAlertViewProtocol>& delegate,
                                             std::string okButtonTitle, std::optional<std::string> cancelButtonTitle,
                                             platform::ui::Size screenSize, double shadowViewTop);
  // Use create(): the parts are added once the object is shared.
  VMAlertView(std::string title, std::string message, const std::shared_ptr<VMAlertViewProtocol>& delegate,
              std::string okButtonTitle, std::optional<std::string> cancelButtonTitle, platform::ui::Size screenSize,
              double shadowViewTop);
  std::string class_name() const override { return "VMAlertView"; }

  // Shows on the key window's root view unless it is in a view already.
  void show();
  void showAlertAction();
  void hideAlertAction();
  std::optional<std::string> buttonTitleAtIndex(std::int64_t index) const;
  bool isHideCancelButton() const { return !m_cancel_text; }
  static float heightForTextView(const std::string& text);
  static platform::ui::Font messageTextFont() { return platform::ui::Font::system(14); }

  float alertHeight() const { return m_alert_height; }
  float textViewHeight() const { return m_text_height; }
  const std::shared_ptr<platform::ui::Label>& titleLabel() const { return m_title_label; }
  const std::shared_ptr<platform::ui::Label>& msgTextView() const { return m_msg_label; }
  const std::shared_ptr<platform::ui::Button>& okBtn() const { return m_ok; }
  const std::shared_ptr<platform::ui::Button>& cancelBtn() const { return m_cancel; }
  const std::shared_ptr<platform::ui::View>& shadowView() const { return m_shadow; }
  const std::shared_ptr<platform::ui::View>& verticalSeparator() const { return m_vertical_line; }
  void setDelegate(const std::shared_ptr<VMAlertViewProtocol>& d) { m_delegate = d; }

private:
  void initAll();
  void initFrames();
  void createSeperateLine();
  void btnAction(platform::ui::Button& button);

  double m_shadow_top;
  float m_alert_height = 0;
  float m_text_height = 0;
  platform::ui::Size m_screen;
  std::string m_title;
  std::string m_message;
  std::weak_ptr<VMAlertViewProtocol> m_delegate;
  std::string m_ok_text;
  std::optional<std::string> m_cancel_text;
  std::shared_ptr<platform::ui::Label> m_title_label;
  std::shared_ptr<platform::ui::Label> m_msg_label;
  std::shared_ptr<platform::ui::Button> m_ok;
  std::shared_ptr<platform::ui::Button> m_cancel;
  std::shared_ptr<platform::ui::View> m_shadow;
  std::shared_ptr<platform::ui::View> m_vertical_line;
  // Live flag of the running show or hide key frames.
  std::shared_ptr<bool> m_keyframes;
};
