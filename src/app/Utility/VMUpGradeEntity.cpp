/*
 * Carries an upgrade check from the request to the decision to prompt. VMUpGradeDistribute sends
 * the parameters and names the service class, whose NetworkReturn turns the reply text into a
 * dictionary. fromDictionary makes an entity of such a dictionary, and evaluate weighs that
 * entity. Between launches the archived VMUpGradeData record holds the state: evaluate loads it,
 * drops it when it is stale and rewrites it when a launch-time prompt is due.
 */
#include "app/Utility/VMUpGradeEntity.h"

#include "app/Utility/SafeParser.h"
#include "app/Utility/VMURLArgs.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_Upgrade.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/KeyedArchive.h"

#include <mutex>

const VMEntityClass& VMUpGradeEntity::entityClass() {
  using T = VMUpGradeEntity;
  using P = VMProps<T>;
  // Built on the first call; being static, it keeps the returned reference valid afterwards.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMUpGradeEntity", &VMEntityBase::entityClass(),
      {P::text("version", &T::version), P::text("url", &T::url), P::text("flag", &T::flag), P::text("info", &T::info)});
  return c;
}

VMUpGradeEntity VMUpGradeEntity::fromDictionary(const pf::Value& dict) {
  VMUpGradeEntity entity;
  entity.loadFromDic(dict);
  return entity;
}

void VMUpGradeData::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { pf::KeyedArchive::register_class<VMUpGradeData>(kClassName); });
}

bool VMUpGradeData::encode(pf::Dictionary& fields) const {
  // An unset field is left out of the archive, so decode leaves it unset too.
  if (remindDate) fields["remindDate"] = *remindDate;
  if (currentAppVersion) fields["currentAppVersion"] = *currentAppVersion;
  return true;
}

void VMUpGradeData::decode(const pf::Dictionary& fields) {
  // A missing field, or one of another type, leaves the member as it was instead of failing the
  // load.
  if (auto it = fields.find("remindDate"); it != fields.end() && it->second.if_date()) remindDate = *it->second.if_date();
  if (auto it = fields.find("currentAppVersion"); it != fields.end() && it->second.if_string()) {
    currentAppVersion = *it->second.if_string();
  }
}

std::shared_ptr<VMUpGradeData> VMUpGradeData::load(const std::string& path) {
  registerClass();
  const auto root = pf::KeyedArchive::unarchive_file(path);
  return root ? root->object_as<VMUpGradeData>() : nullptr;
}

bool VMUpGradeData::save(const std::string& path) const {
  registerClass();
  // The archive takes a shared object, while this one may live on the stack, as in evaluate, so a
  // copy is handed over.
  return pf::KeyedArchive::archive_to_file(path, pf::Value(std::make_shared<VMUpGradeData>(*this)));
}

pf::Dictionary VMUpGradeDistribute::requestParameters() {
  return pf::Dictionary{{"si", 0},
                        {"uc", VmpClientConfigManager::sharedInstance()->userLocate()},
                        {"uid", VMUtility_SystemInfo::macAddress().value_or("")},
                        {"v", VMUtility_SystemInfo::appVersion()},
                        {"id", ""},
                        {"client", "ipad"},
                        {"os_ver", pf::Device::current().system_version()}};
}

std::string VMUpGradeDistribute::requestUrl(const std::string& baseUrl) {
  return VMUtility_UrlString::urlWithJointUrl(baseUrl, requestParameters());
}

void VMUpGradeDistribute::asynSendRequest(VmpWebApiPort::Completion completion) {
  VmpApiRequest request;
  request.requestKey = kRequestKey;
  request.requestParaments = requestParameters();
  request.ownParameters = true;
  request.otherParaments["serviceClass"] = kServiceClass;
  VmpWebApiPort::asynRequestData(std::move(request), std::move(completion));
}

VmpServiceReturn VMUpGradeNetWorkService::NetworkReturn(int requestState, std::string_view responseString) {
  VmpServiceReturn out;
  out.requestState = requestState;
  // A failed run passes its state on and its text is not parsed.
  if (requestState != 0) return out;
  const auto parsed = SafeParser::JSONObjectWithString(responseString);
  if (parsed && parsed->if_dictionary()) out.returnObj = *parsed;
  return out;
}

VmpUpgradePrompt::Decision VmpUpgradePrompt::evaluate(const std::optional<VMUpGradeEntity>& answer, bool fromAbout) {
  Decision decision;
  // Without a version there is nothing to offer, so the default decision (show false) goes back.
  if (!answer || !answer->version) return decision;
  const std::string flag = answer->flag.value_or("");
  if (flag != "prompt" && flag != "force") return decision;
  decision.forced = flag == "force";
  decision.version = *answer->version;
  decision.info = answer->info.value_or("");
  const std::string raw_url = answer->url.value_or("");
  // Percent escapes only: a "+" of the address stays (read as a space it
  // named another page); an address with a bad escape is none.
  decision.url = urlArgs_stringByRemovingPercentEscapes(raw_url).value_or("");
  // Returns before the record is touched, so a look from the About screen does not restart the
  // three days.
  if (fromAbout) {
    decision.show = true;
    return decision;
  }
  const std::string path = VMUtility_Upgrade::upgradeFilePath();
  const std::string version = VMUtility_SystemInfo::appVersion();
  const pf::Date now = platform::Clock::current()->wall_now();
  // A forced upgrade skips reading the record but still rewrites it below.
  if (decision.forced || !VMUtility_File::fileExistsAtPath(path)) {
    decision.show = true;
  } else {
    const auto record = VMUpGradeData::load(path);
    // A record without a version compares unequal as well, so it is dropped like one written by
    // another version.
    if (!record || record->currentAppVersion != version) {
      VMUtility_File::deleteFile(path);
      decision.show = true;
    } else {
      // The comparison is strict: at exactly 259200 seconds the prompt stays hidden, at 259201 it
      // shows. A record without a date shows it at once.
      decision.show = !record->remindDate || now.seconds_since(*record->remindDate) > kRemindInterval;
    }
  }
  // The date moves only when the prompt shows; rewriting it on each launch would keep a daily user
  // below three days for good.
  if (decision.show) {
    VMUpGradeData record;
    record.remindDate = now;
    record.currentAppVersion = version;
    record.save(path);
  }
  return decision;
}
