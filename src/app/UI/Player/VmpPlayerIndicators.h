#pragma once
// What the player shows over the video besides its panels: the progress
// slider views with their time texts, the seek overlay, and the indicator
// layer with the views it shows one at a time (first-loading screen,
// buffering box, download-while-watching toast, message box with retry,
// one-line prompt). Times are seconds; speeds kilobytes per second.
// Main thread; every timer holds its view weakly.

#include "app/UI/Player/VmpPlayerSmallWidgets.h"
#include "app/UI/Player/VmpSlider.h"
#include "platform/Timer.h"
#include "platform/ui/Label.h"

#include <functional>
#include <memory>
#include <string>

// "%02d:%02d:%02d" of the whole seconds of `seconds` (negative or NaN: 0).
std::string VmpPlayerTimeText(double seconds);

// The full-screen progress slider; its time text is a label of the tool bar.
class VmpBigPlayerSliderView : public platform::ui::View {
public:
  static std::shared_ptr<VmpBigPlayerSliderView> make(const platform::ui::Rect& frame);
  using View::View;
  std::string class_name() const override { return "VmpBigPlayerSliderView"; }
  void setTimeLabel(std::shared_ptr<platform::ui::Label> label);
  void resetStatus();
  void setCurTime(double seconds);
  void setTotalTimeText(double seconds);
  const std::shared_ptr<VmpSlider>& slider() const { return m_slider; }

protected:
  void addSlider(double width, bool isExtern, const std::string& name);
  void updateTimeLabel();
  std::shared_ptr<platform::ui::Label> m_timeLabel;
  std::string m_curTime = "00:00:00", m_totalTime = "00:00:00";
  std::shared_ptr<VmpSlider> m_slider;
};

// The small view's progress slider with its own time text (none for live).
class VmpSmallPlayerSliderView : public VmpBigPlayerSliderView {
public:
  static std::shared_ptr<VmpSmallPlayerSliderView> make(const platform::ui::Rect& frame, long enterType);
  using VmpBigPlayerSliderView::VmpBigPlayerSliderView;
  std::string class_name() const override { return "VmpSmallPlayerSliderView"; }
};

// The box shown while the user drags a seek over the video.
class VmpFFandREWView : public VmpThroughView {
public:
  static std::shared_ptr<VmpFFandREWView> make(const platform::ui::Rect& frame);
  using VmpThroughView::VmpThroughView;
  std::string class_name() const override { return "VmpFFandREWView"; }
  void showMaskViewWithCurrent(double current, double total, bool right);
  void hideMaskView();
  void setCurShowSmall(bool small);
  static std::string formatTime(long seconds);

private:
  void updateUIFrame();
  std::shared_ptr<VmpBoxView> m_bg;
  std::shared_ptr<platform::ui::ImageView> m_leftTip, m_rightTip;
  std::shared_ptr<platform::ui::Label> m_currentLabel, m_totalLabel;
  bool m_curShowSmall = false;
};

// A play's message with the service's logo and, with a callback, a retry
// button; pressing it removes the box, then runs the callback.
class VmpPlayerMessageBox : public VmpThroughView {
public:
  static std::shared_ptr<VmpPlayerMessageBox> make(const std::string& text, std::function<void()> callback);
  using VmpThroughView::VmpThroughView;
  std::string class_name() const override { return "VmpPlayerMessageBox"; }
  void retryBtnClicked();
  const std::string& text() const { return m_infoLabel->text(); }

private:
  std::shared_ptr<platform::ui::Label> m_infoLabel;
  std::shared_ptr<platform::ui::Button> m_retryBtn;
  std::function<void()> m_callback;
};

// A one-line box above the tool bar that goes after 2 seconds.
class VmpNextEpisodePrompt : public platform::ui::View {
public:
  static std::shared_ptr<VmpNextEpisodePrompt> make(const platform::ui::Rect& frame);
  using View::View;
  ~VmpNextEpisodePrompt() override;
  std::string class_name() const override { return "VmpNextEpisodePrompt"; }
  void setEpisodeName(const std::string& name);
  void setText(const std::string& text);
  void stop();

private:
  void updateTextFrame();
  std::shared_ptr<VmpBoxView> m_box;
  std::shared_ptr<platform::ui::Label> m_episodeNameLabel;
  std::shared_ptr<platform::runloop::Timer> m_timer;
};

// The indicator layer: at most one of its views at a time (a buffer tip may
// sit over the current one).
class VmpPlayerUIIndicatorView : public VmpThroughView {
public:
  static constexpr const char* kBufferingText = "正在缓冲...";
  static constexpr const char* kDataLackText = "正在边下边看，建议等待一会观看";

  static std::shared_ptr<VmpPlayerUIIndicatorView> make(const platform::ui::Rect& frame);
  using VmpThroughView::VmpThroughView;
  ~VmpPlayerUIIndicatorView() override;
  std::string class_name() const override { return "VmpPlayerUIIndicatorView"; }

  void showFirstBuffingWithLocal(bool local);
  void startAnimation();
  void showBuffingWithLocal(bool local);
  void setBuffingSpeedKB(float kb);
  void showDataLackPrompt();
  void showMessage(const std::string& text, std::function<void()> callback);
  void showNextEpisodePrompt(const std::string& name);
  void showBufferTip(long enterType);
  void setTitle(const std::string& title);
  void setCurShowSmall(bool small);
  void disableBufferView(bool disable);

  // Inspection.
  std::shared_ptr<VmpPlayerMessageBox> messageBox() const { return m_messageBox; }
  bool showsBuffering() const { return m_bufferView && !hidden(); }
  static std::string speedText(float kb);

private:
  void removeSubViewsWithout(const platform::ui::View* keep);

  std::shared_ptr<platform::ui::View> m_logoView, m_bufferView, m_dataLackView;
  std::shared_ptr<platform::ui::Label> m_logoTitle, m_logoSpeed, m_bufferSpeed;
  std::shared_ptr<VmpLineAnimationView> m_lineAnimation;
  std::shared_ptr<VmpPlayerMessageBox> m_messageBox;
  std::shared_ptr<VmpNextEpisodePrompt> m_nextEpisodePrompt;
  std::shared_ptr<platform::runloop::Timer> m_dataLackTimer;
  bool m_isLocal = false;
  std::string m_title;
  bool m_bufferViewDisable = false;
  bool m_curShowSmall = false;
};
