#pragma once
// The score panel: the sheet in which a logged-in user writes a comment on
// the open media or short video ("点评", cancel, publish, a typing area with
// a placeholder and a counter of the characters left out of 140). It slides
// up over a darkened backdrop on the page on top of the root navigation;
// cancelling, touching the backdrop or a publication slides it away and
// lets the player go on. The view builder makes and animates the views and
// keeps the counter; the submitter (VmpViewControllerSubmitter) publishes.
// Main thread; std::make_shared.

#include "app/UI/Media/VmpViewControllerSubmitter.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

#include <cstdint>
#include <memory>
#include <string>

class VMViewControllerScore;

class VMViewControllerScoreUIViews : public std::enable_shared_from_this<VMViewControllerScoreUIViews> {
public:
  static constexpr int kMaxLength = 140; // UTF-16 code units
  static constexpr double kAnimation = 0.3;
  static constexpr const char* kPublishEnabled = "publish_btn_enable_img.png";
  static constexpr const char* kPublishDisabled = "publish_btn_disable_img.png";
  static constexpr const char* kPlaceholder = "我来说两句...";

  void createViews();
  void showUserCenterShadowView();
  void hideUserCenterView();
  std::string commentText() const;
  void textViewResignFirstResponder();
  void setNaviRightButtonImageName(const std::string& name);
  void shadowViewTouched() { hideUserCenterView(); }
  void cancelBtnTouched() { hideUserCenterView(); }
  void rightBarButtonPressed();
  // A change is refused when it is a single line break (the return key),
  // which ends editing instead.
  bool textViewShouldChangeText(const std::string& replacement);
  void textViewDidChange();

  std::weak_ptr<VMViewControllerScore> hostViewController;
  std::shared_ptr<platform::ui::Button> shadowView, naviRightButton;
  std::shared_ptr<platform::ui::TextField> commentTextView;
  std::shared_ptr<platform::ui::Label> commentTextLeftWordsLabel, commentPlaceHolderView;
};

class VMViewControllerScore : public VMUITableBaseViewController {
public:
  static constexpr double kX = 292;
  static constexpr double kShownY = 109;
  static constexpr double kHiddenY = 1318;
  static constexpr double kWidth = 440;
  static constexpr double kHeight = 550;

  VMViewControllerScore(std::string mid, int type);
  std::string class_name() const override { return "VMViewControllerScore"; }

  void showUserCenterView();
  // Made on first use (they need the panel's own pointer).
  const std::shared_ptr<VMViewControllerScoreUIViews>& uiCreater();
  const std::shared_ptr<VmpViewControllerSubmitter>& submitter();

protected:
  void view_did_load() override;

private:
  std::string m_mid;
  int m_type = 0;
  std::shared_ptr<VMViewControllerScoreUIViews> m_ui;
  std::shared_ptr<VmpViewControllerSubmitter> m_submitter;
};

// Length of UTF-8 `text` in UTF-16 code units.
std::size_t VmpUtf16Length(const std::string& text);
