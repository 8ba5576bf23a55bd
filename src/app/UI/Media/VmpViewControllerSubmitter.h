#pragma once
// Publishes the comment typed in the score panel for the media (request key
// 147) or short video (148) of the open page: the login's user id and token,
// the text and the device id. On success it posts
// "ScoreOperationSucceedNotification" with {"comment": text}, shows "发布成功，
// 审核中..." and closes the panel 2 s later; an expired login (retcode 401, or
// none at all) asks through an alert whether to log in again, which logs out,
// posts "UserToLoginAgain" and closes the panel 0.3 s later; any other
// failure keeps the panel open with a network toast. Main thread.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "platform/ui/AlertController.h"

#include <memory>
#include <string>

class VMViewControllerScore;

class VmpViewControllerSubmitter : public std::enable_shared_from_this<VmpViewControllerSubmitter> {
public:
  static constexpr const char* kAlertTitle = "温馨提示";
  static constexpr const char* kAlertMessage = "登录已过期，无法发布评论，请重新登录";
  static constexpr const char* kCancel = "取消";
  static constexpr const char* kLoginAgain = "重新登录";
  static constexpr double kSuccessDismissDelay = 2.0;
  static constexpr double kReloginDismissDelay = 0.3;

  VmpViewControllerSubmitter(std::string mediaId, int type) : m_mediaId(std::move(mediaId)), m_type(type) {}
  ~VmpViewControllerSubmitter();

  void submitComment();
  void onCommentCompleted(const VMDisToUIDelegateEntity& result);
  void publishSucess(const VMDisToUIDelegateEntity& result);
  void showLoginOutOfDataAlert();
  void userToLoginAgain();
  void delayToDismiss();

  const std::string& mediaId() const { return m_mediaId; }
  int type() const { return m_type; }
  std::weak_ptr<VMViewControllerScore> hostViewController;
  // The alert shown last.
  const std::shared_ptr<platform::ui::AlertController>& alert() const { return m_alert; }

private:
  std::string text() const;

  std::string m_mediaId;
  int m_type = 0;
  std::shared_ptr<platform::ui::AlertController> m_alert;
};
