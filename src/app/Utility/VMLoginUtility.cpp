/*
 * Keeps the login record in two places, a property list file and a pointer in the shared state,
 * and fills it from a password reply or a callback URL. Both ways of logging in build a
 * LoginInfoEntity and end in saveLoginInfomationWithEntity(), which writes the file and then
 * replaces the pointer. getLoginInfo() answers from memory and turns to the file only while the
 * pointer is null; getUid() and quitLogin() start from its answer. The mutex covers the path and
 * the pointer, not the file reads and writes.
 */
#include "app/Utility/VMLoginUtility.h"

#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMURLArgs.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpUtilityRunState.h"
#include "platform/Base64.h"
#include "platform/Dispatch.h"
#include "platform/PropertyList.h"

#include <cctype>
#include <mutex>

// Allocated once and never destroyed, so code that still runs while the process exits finds a live
// mutex and record.
vmp_utility_state::LoginUtilityState& vmp_utility_state::login_utility_state() {
  static auto* s = new LoginUtilityState();
  return *s;
}

using vmp_utility_state::login_utility_state;

namespace {

// Read as the entity model reads text: a reply whose "uid" is the number
// 10001 saved an empty user id when only texts were kept, and the user then
// showed as logged in while comments, reports and ads went out without one.
std::optional<std::string> text_in(const pf::Value& dict, const char* key) {
  return VMUtility_UrlString::entityTextOfValue(dict[key]);
}

// The result is copied into the block, since the caller's reference may be gone by the time the
// main queue runs it. An empty completion queues nothing.
void deliver_on_main(VMLoginUtility::Completion completion, const VmpApiResult& result) {
  if (!completion) return;
  platform::dispatch::main_queue()->async([completion = std::move(completion), result] { completion(result); });
}

} // namespace

VmpLoginEntity VmpLoginEntity::fromDictionary(const pf::Value& dict) {
  VmpLoginEntity entity;
  entity.loadFromDic(dict);
  return entity;
}

const VMEntityClass& VmpLoginEntity::entityClass() {
  using T = VmpLoginEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpLoginEntity", &VMEntityBase::entityClass(),
      {P::text("token", &T::token), P::text("uid", &T::uid), P::text("uname", &T::uname), P::text("uicon", &T::uicon)});
  return c;
}

// Takes the state's mutex itself, so it must not be called with that mutex held; the callers here
// fetch the path before they lock.
std::string VMLoginUtility::getLoginInfomaitonSavePath() {
  auto& s = login_utility_state();
  std::lock_guard lock(s.mutex);
  if (s.path.empty()) s.path = VMUtility_File::iOSCacheDirectory() + "/login";
  return s.path;
}

// Gives out the shared record itself, not a copy: a change made through the pointer is seen by
// every other holder. Null means that memory has no record and the file holds no readable
// dictionary.
std::shared_ptr<LoginInfoEntity> VMLoginUtility::getLoginInfo() {
  {
    auto& s = login_utility_state();
    std::lock_guard lock(s.mutex);
    if (s.login) return s.login;
  }
  const auto file = pf::PropertyList::read_file(getLoginInfomaitonSavePath());
  if (!file || !file->if_dictionary()) return nullptr;
  auto login = std::make_shared<LoginInfoEntity>();
  login->sso_token = text_in(*file, "sso_token");
  login->username = text_in(*file, "username");
  login->plat_type = text_in(*file, "plat_type");
  login->userid = text_in(*file, "userid");
  login->nickname = text_in(*file, "nickname");
  login->userpic = text_in(*file, "userpic");
  // Only the text "1" counts as logged in; a missing key compares unequal and leaves the user
  // logged out.
  login->isloginState = text_in(*file, "isLoginState") == "1";
  auto& s = login_utility_state();
  std::lock_guard lock(s.mutex);
  // The lock was released during the file read, so another thread may have loaded or saved a
  // record meanwhile. That one wins, and this call's copy is dropped.
  if (!s.login) s.login = login;
  return s.login;
}

// The flag is checked as well as the record, because logging out keeps the user id in it.
std::string VMLoginUtility::getUid() {
  const auto login = getLoginInfo();
  return login && login->isloginState ? login->userid.value_or("") : std::string();
}

void VMLoginUtility::saveLoginInfomationWithEntity(const std::shared_ptr<LoginInfoEntity>& entity) {
  if (!entity) return;
  const std::string path = getLoginInfomaitonSavePath();
  auto file = pf::PropertyList::read_file(path);
  // Starts from what the file already holds, so keys that this function does not write survive the
  // save.
  pf::Dictionary dict = file && file->if_dictionary() ? *file->if_dictionary() : pf::Dictionary{};
  dict["isLoginState"] = entity->isloginState ? "1" : "0";
  const std::pair<const char*, std::optional<std::string>*> fields[] = {
      {"sso_token", &entity->sso_token}, {"username", &entity->username}, {"plat_type", &entity->plat_type},
      {"userid", &entity->userid},       {"nickname", &entity->nickname}, {"userpic", &entity->userpic}};
  for (const auto& [key, field] : fields) {
    // Fills the gap in the caller's own entity, not just in the file, and guarantees the value
    // that the next line dereferences.
    if (!*field) *field = std::string();
    dict[key] = **field;
  }
  pf::PropertyList::write_file(path, pf::Value(std::move(dict)));
  auto& s = login_utility_state();
  std::lock_guard lock(s.mutex);
  // The caller's object becomes the shared record, so its later changes show in memory at once but
  // reach the file only with another save.
  s.login = entity;
}

void VMLoginUtility::quitLogin() {
  if (auto login = getLoginInfo()) {
    login->isloginState = false;
    saveLoginInfomationWithEntity(login);
    return;
  }
  // Reached when there is no record to change. The file is still given a logged-out state, and
  // with no earlier dictionary that is its only key.
  const std::string path = getLoginInfomaitonSavePath();
  auto file = pf::PropertyList::read_file(path);
  pf::Dictionary dict = file && file->if_dictionary() ? *file->if_dictionary() : pf::Dictionary{};
  dict["isLoginState"] = "0";
  pf::PropertyList::write_file(path, pf::Value(std::move(dict)));
  auto& s = login_utility_state();
  std::lock_guard lock(s.mutex);
  s.login.reset();
}

void VMLoginUtility::saveVelmorinInfo(const VmpLoginEntity& entity, const std::string& userName) {
  auto login = std::make_shared<LoginInfoEntity>();
  login->sso_token = entity.token;
  login->userid = entity.uid;
  login->nickname = entity.uname;
  login->plat_type = "velmorin";
  login->userpic = entity.uicon;
  // The name typed at login is kept apart from the reply's "uname", which becomes the nickname.
  login->username = userName;
  login->isloginState = true;
  saveLoginInfomationWithEntity(login);
}

bool VMLoginUtility::saveThirdPartyInfo(const std::string& callbackUrl) {
  auto login = std::make_shared<LoginInfoEntity>();
  login->sso_token = getStringFromUrl(callbackUrl, "token");
  login->username = std::string();
  login->nickname = getStringFromUrl(callbackUrl, "uname");
  login->plat_type = getStringFromUrl(callbackUrl, "plattype");
  login->userid = getStringFromUrl(callbackUrl, "uid");
  login->userpic = getStringFromUrl(callbackUrl, "uicon");
  login->isloginState = true;
  // Checked before anything is saved, so a callback without a usable token leaves the present
  // login as it was.
  if (!login->sso_token || login->sso_token->empty()) return false;
  if (!login->plat_type) login->plat_type = std::string();
  saveLoginInfomationWithEntity(login);
  return true;
}

void VMLoginUtility::getPlatforms(Completion completion) {
  VmpApiRequest request;
  request.requestKey = kPlatformsRequestKey;
  request.requestParaments = {{"fudid", VMUtility_UDID::udid()}};
  VmpWebApiPort::asynRequestData(std::move(request), [completion = std::move(completion)](const VmpApiResult& result) {
    deliver_on_main(completion, result);
  });
}

void VMLoginUtility::loginWithName(const std::string& name, const std::string& password, Completion callback) {
  VmpApiRequest request;
  request.requestKey = kLoginRequestKey;
  // Each part is encoded before joining. Base64 text has no ":", so the separator stays unique
  // even when the name contains one: "a:b" with "c" gives "YTpi:Yw==".
  request.requestParaments = {{"up", getBase64String(name) + ":" + getBase64String(password)},
                              {"plattype", "velmorin"},
                              {"code", kLoginCode},
                              {"fudid", VMUtility_UDID::udid()}};
  VmpWebApiPort::asynRequestData(std::move(request), [name, callback = std::move(callback)](const VmpApiResult& result) {
    // Saving and the callback share one main-queue block, in that order, so after a successful
    // reply the callback already finds the new record. A failed login saves nothing but still
    // reports its result.
    platform::dispatch::main_queue()->async([name, callback, result] {
      if (result.returnType == 0) {
        saveVelmorinInfo(VmpLoginEntity::fromDictionary(result.returnObj), name);
        saveVelUserName(name);
      }
      if (callback) callback(result);
    });
  });
}

std::string VMLoginUtility::getBase64String(std::string_view text) {
  return platform::foundation::Base64::encode(pf::Data(text.begin(), text.end()));
}

std::optional<std::string> VMLoginUtility::getStringFromUrl(std::string_view url, std::string_view needle) {
  if (needle.empty()) return std::nullopt;
  const std::string key = std::string(needle) + "=";
  // The name must start a parameter: a callback "...?ssotoken=A&token=B"
  // would otherwise log in with the token A, the other parameter's value.
  for (size_t at = url.find(key); at != std::string_view::npos; at = url.find(key, at + 1)) {
    // A match at the very start of the text has no character before it and is accepted.
    if (at > 0) {
      const unsigned char before = static_cast<unsigned char>(url[at - 1]);
      if (std::isalnum(before) || before == '_') continue;
    }
    const size_t start = at + key.size();
    // The first accepted match decides, even with nothing after the "=": that gives empty text,
    // not nullopt.
    const size_t end = url.find('&', start);
    const std::string_view raw = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Percent escapes only: a "+" is the token's own character (read as a
    // space, a token "ab+cd" was saved as "ab cd" and every signed-in
    // request carried a token the server never issued). A bad escape gives
    // no value rather than the raw text.
    return urlArgs_stringByRemovingPercentEscapes(raw);
  }
  return std::nullopt;
}

// Replaces removeStr and all that follows it up to the next "&". With "p?a=1&b=2", "a=" and "a=9",
// the match is at 2 and the "&" at 5, so the result is "p?a=9&b=2". With no later "&" the tail is
// dropped; an empty or absent removeStr returns the URL unchanged.
std::string VMLoginUtility::getStringFromUrl(std::string_view url, std::string_view removeStr,
                                             std::string_view replaceStr) {
  const size_t at = removeStr.empty() ? std::string_view::npos : url.find(removeStr);
  if (at == std::string_view::npos) return std::string(url);
  const size_t amp = url.find('&', at + removeStr.size());
  std::string out(url.substr(0, at));
  out += replaceStr;
  if (amp != std::string_view::npos) out += url.substr(amp);
  return out;
}

// The path of the first call's name, for every later call whatever its name.
// A name that would leave the folder gives none and fixes nothing.
std::string VMLoginUtility::getOpenIDImageListPath(const std::string& name) {
  static std::mutex s_mutex;
  static std::optional<std::string> s_path;
  std::lock_guard lock(s_mutex);
  if (!s_path) {
    if (!VMLocalFilePathManager::isPlainFileName(name)) return {};
    s_path = VMUtility_File::iOSCacheDirectory() + "/loginImage/" + name;
  }
  return *s_path;
}

std::string VMLoginUtility::getVelOldUserName() {
  return VmpAppStores::defaults().string_for_key(kRememberedNameKey).value_or("");
}

void VMLoginUtility::saveVelUserName(const std::string& name) { VmpAppStores::defaults().set(kRememberedNameKey, name); }
