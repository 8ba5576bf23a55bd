#pragma once
// The upgrade check (request key 130): the reply entity, the reminder
// record, the request the distribute class builds, the bare-answer service
// step, and the decision of whether to show the prompt.
//
// The record ("UpgradeDate" in Documents, a keyed archive) keeps an offered
// upgrade from being shown more than once in three days per application
// version; a forced upgrade and the About screen always show.

#include "app/Utility/VMEntityBase.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Date.h"
#include "platform/Object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The reply: "version", "url" (percent-escaped), "flag" ("prompt" offered,
// "force" required, else none), "info" (release notes).
class VMUpGradeEntity : public VMEntityBase {
public:
  VM_ENTITY(VMUpGradeEntity)
  std::optional<std::string> version;
  std::optional<std::string> url;
  std::optional<std::string> flag;
  std::optional<std::string> info;
  static VMUpGradeEntity fromDictionary(const pf::Value& dict);
};

// The reminder record, archived by class name "VMUpGradeData".
class VMUpGradeData : public pf::Object {
public:
  static constexpr const char* kClassName = "VMUpGradeData";
  // Registers the class with the keyed archive (idempotent).
  static void registerClass();

  std::string class_name() const override { return kClassName; }
  bool encode(pf::Dictionary& fields) const override;
  void decode(const pf::Dictionary& fields) override;

  std::optional<pf::Date> remindDate;
  std::optional<std::string> currentAppVersion;

  static std::shared_ptr<VMUpGradeData> load(const std::string& path);
  bool save(const std::string& path) const;
};

class VMUpGradeDistribute {
public:
  static constexpr std::uint64_t kRequestKey = 130;
  // The answer is a bare JSON object (no envelope): this service reads it.
  static constexpr const char* kServiceClass = "VMUpGradeNetWorkService";
  // The common parameters without "ve" and "cl" ("si", "uc"), plus "uid" (the
  // MAC address text, empty when unknown), "v" (the application version),
  // "id" (empty), "client" ("ipad") and "os_ver" (the system version).
  static pf::Dictionary requestParameters();
  // `baseUrl` is the key's table URL, ending in "/update/check_ios.php?".
  static std::string requestUrl(const std::string& baseUrl);
  static void asynSendRequest(VmpWebApiPort::Completion completion);
};

class VMUpGradeNetWorkService {
public:
  // The reply has no envelope: a JSON object becomes the return object; any
  // other text leaves it nil without an error. A failed run is unchanged.
  static VmpServiceReturn NetworkReturn(int requestState, std::string_view responseString);
};

// What the upgrade screen logic decides with an answer.
class VmpUpgradePrompt {
public:
  static constexpr double kRemindInterval = 259200.0; // three days

  struct Decision {
    bool show = false;
    bool forced = false;
    std::string url; // percent-unescaped; empty when it has a bad escape
    std::string info;
    std::string version;
  };
  // From the About screen an upgrade always shows; at launch a forced one
  // always, an offered one when there is no record, the record belongs to
  // another version (it is then deleted) or three days have passed. A
  // launch-time prompt writes a new record (now, this version).
  static Decision evaluate(const std::optional<VMUpGradeEntity>& answer, bool fromAbout);
};
