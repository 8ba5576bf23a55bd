#pragma once
// The user's login for the whole application: the saved record (property
// list "login" in the caches folder, mirrored in memory), the password login
// (request key 40), the callback URL of another platform's login page,
// logout, and the user id that comments, reports and ads attach. Class
// operations only; the login screens call them on the main thread, and both
// requests' completions are moved to the main queue. The password is never
// stored; only its Base64 text travels in the request.

#include "app/Utility/VMEntityBase.h"
#include "app/Utility/VmpWebApiPort.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The saved login record.
struct LoginInfoEntity {
  bool isloginState = false;
  std::optional<std::string> sso_token;
  std::optional<std::string> username;
  std::optional<std::string> userid;
  std::optional<std::string> nickname;
  std::optional<std::string> userpic;
  std::optional<std::string> plat_type;
};

// The password-login reply (request key 40): "token", "uid", "uname", "uicon".
class VmpLoginEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLoginEntity)
  std::optional<std::string> token;
  std::optional<std::string> uid;
  std::optional<std::string> uname;
  std::optional<std::string> uicon;
  static VmpLoginEntity fromDictionary(const pf::Value& dict);
};

class VMLoginUtility {
public:
  static constexpr std::uint64_t kPlatformsRequestKey = 39;
  static constexpr std::uint64_t kLoginRequestKey = 40;
  static constexpr const char* kLoginCode = "730594";
  static constexpr const char* kRememberedNameKey = "VelmorinLastLoginName";

  static std::shared_ptr<LoginInfoEntity> getLoginInfo();
  // The logged-in user's id, or the empty text.
  static std::string getUid();
  static void saveLoginInfomationWithEntity(const std::shared_ptr<LoginInfoEntity>& entity);
  static void quitLogin();
  static void saveVelmorinInfo(const VmpLoginEntity& entity, const std::string& userName);
  // True, and saved, when the callback URL carries a non-empty token.
  static bool saveThirdPartyInfo(const std::string& callbackUrl);

  using Completion = std::function<void(const VmpApiResult&)>;
  static void getPlatforms(Completion completion);
  static void loginWithName(const std::string& name, const std::string& password, Completion callback);

  static std::string getBase64String(std::string_view text);
  // The value after "<needle>=" (where the needle starts a parameter), up to
  // the next "&", percent-unescaped as UTF-8 ("+" stays); nullopt when
  // absent or when the value has a bad escape.
  static std::optional<std::string> getStringFromUrl(std::string_view url, std::string_view needle);
  static std::string getStringFromUrl(std::string_view url, std::string_view removeStr, std::string_view replaceStr);
  // Caches + "/loginImage/" + name; the empty text for a name that is not a
  // plain file name.
  static std::string getOpenIDImageListPath(const std::string& name);
  static std::string getVelOldUserName();
  static void saveVelUserName(const std::string& name);

  static std::string getLoginInfomaitonSavePath();
};
