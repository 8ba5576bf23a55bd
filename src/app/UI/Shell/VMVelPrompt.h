#pragma once
// The application's one toast facility. Screens ask for a prompt by type;
// requests queue and one is on screen at a time. Each timed prompt hides
// itself after its display time (2 s unless given), and the waiting spinner
// (type 0, requested without offset) stays until hidePromptWithType(0).
// Every show also schedules one timed hide, and any timed hide that fires
// ends whatever prompt is on screen then; each end removes the head of the
// queue and shows the next head on its own view, without offset.
//
// The look of every type (text, picture, box, margin) is fixed here. The
// prompt draws through one VMProgressHUD inside a transparent mask view
// that is hidden with a zero frame whenever nothing is shown.
//
// Single instance (sharedInstance / releaseInstance, creation locked);
// every other call on the main thread. It observes "_NotifyHaveNotDiskSpace_"
// and then shows type 9 on the window's root view.

#include "app/UI/Shell/VMProgressHUD.h"
#include "app/UI/Shell/VMPromptEntity.h"
#include "platform/NotificationCenter.h"

#include <deque>
#include <memory>
#include <optional>

class VMVelPrompt : public VMProgressHUDDelegate, public std::enable_shared_from_this<VMVelPrompt> {
public:
  static constexpr const char* kNoDiskSpaceNotification = "_NotifyHaveNotDiskSpace_";
  static constexpr double kDefaultTime = 2.0;
  // 2^63 s: the waiting spinner's "until hidden".
  static constexpr double kWaitingTime = 9223372036854775808.0;

  static std::shared_ptr<VMVelPrompt> sharedInstance();
  static void releaseInstance();

  // On the root view of the application delegate's window.
  void showPromptWithType(std::int32_t type, VMPromptSubInfo subInfo = {});
  void showPromptWithType(std::int32_t type, VMPromptSubInfo subInfo, std::shared_ptr<platform::ui::View> superView);
  // Always 2 s, type 0 included.
  void showPromptWithType(std::int32_t type, VMPromptSubInfo subInfo, std::shared_ptr<platform::ui::View> superView,
                          float offset);
  void showPromptWithType(std::int32_t type, double forTime, VMPromptSubInfo subInfo,
                          std::shared_ptr<platform::ui::View> superView, float offset = 0);
  // Hides the prompt on screen when it has `type`; a queued one stays.
  void hidePromptWithType(std::int32_t type);
  // Whether any queued entry (the one on screen included) has `type`.
  bool isPromptInfoInWaittingList(std::int32_t type) const;

  void hudWasHidden(VMProgressHUD& hud) override;

  const std::deque<VMPromptEntity>& promptWaitingList() const { return m_queue; }
  const std::optional<VMPromptEntity>& currentPromptInfo() const { return m_current; }
  const std::shared_ptr<VMProgressHUD>& hud() const { return m_hud; }
  const std::shared_ptr<platform::ui::View>& maskView() const { return m_mask; }

  // The box of `size` centred on the window's root view (origin rounded
  // down to whole points; axes swapped below system type 8), moved down by
  // `down`.
  platform::ui::Rect frameWithSize(platform::ui::Size size, double down = 0) const;

private:
  VMVelPrompt() = default;
  void init();
  void showFirstWaitingPrompt(const std::shared_ptr<platform::ui::View>& view, float offset);
  void prepare(std::int32_t type, const VMPromptSubInfo& subInfo);
  void resetView();
  std::shared_ptr<platform::ui::View> rootView() const;

  void onlyLineTextPrompt(const std::string& text, float margin);
  void twoLinesPrompt(const std::string& text, float margin);
  void imagePrompt(const std::string& text, float margin, const std::string& image, double down = 0);
  void spinnerPrompt(const std::string& text, float margin);
  void setBox(const platform::ui::Rect& box);
  void waitingViewOnly();

  std::shared_ptr<VMProgressHUD> m_hud;
  std::shared_ptr<platform::ui::View> m_mask;
  std::deque<VMPromptEntity> m_queue;
  std::optional<VMPromptEntity> m_current;
};
