#pragma once
// The service's own account login: user name (or e-mail) and password,
// each at most 35 UTF-16 units (longer input is cut at a character
// boundary), the login button, "忘记密码？" and one button per other
// platform of the platform list (request key 39), which opens that
// platform's web login. The login itself is VMLoginUtility::loginWithName;
// on success the page pops itself and posts "User_Login_Success_Notify",
// on failure it shows the service's message (or "网络不可用") and keeps the
// form. The password lives only in its field: it is not kept, logged or
// drawn. Main thread; std::make_shared.

#include "app/CommonService/VmpPlatformsEntity.h"
#include "app/UI/PersonCenter/VMRegLoginController.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/ui/TextField.h"

#include <memory>
#include <string>
#include <vector>

class VMSecureTextField;

class VelmorinLoginViewController : public VMRegLoginController {
public:
  static constexpr const char* kLoginSuccessNotification = "User_Login_Success_Notify";
  static constexpr std::size_t kMaxFieldUnits = 35;

  std::string class_name() const override { return "VelmorinLoginViewController"; }
  std::string getTitleText() const override { return "Velmorin网登录"; }
  void backBtnCliecked() override;

  bool isLoginForComment() const { return m_isLoginForComment; }
  void setIsLoginForComment(bool on) { m_isLoginForComment = on; }

  void loginBtnTouched();
  void requestLoginWithName(const std::string& name, const std::string& password);
  void forgetPwdBtnTouched();
  void itemClicked(std::size_t index);
  void updateListView(const VmpApiResult& result);

  const std::shared_ptr<platform::ui::TextField>& userNameField() const { return m_userNameField; }
  const std::shared_ptr<VMSecureTextField>& passWordField() const { return m_passWordField; }

protected:
  void view_did_load() override;

private:
  void createListItems();

  bool m_isLoginForComment = false;
  std::shared_ptr<platform::ui::TextField> m_userNameField;
  std::shared_ptr<VMSecureTextField> m_passWordField;
  std::vector<std::shared_ptr<VmpPlatformItemEntity>> m_listData;
};
