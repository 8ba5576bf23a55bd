#pragma once
// The server-configured rating rules (request key 61): when to prompt
// (popup times 0 after the rules arrive at launch, 1 when a play finishes,
// 2 on return to the foreground), under which conditions, and with which
// buttons. Loaded from the answer's "popupTimes" and "buttonsStyle". Each
// list is filled once: a list that is already set, or a value that is not a
// list, changes nothing; dictionaries become entities in order.

#include "app/Utility/VMEntityBase.h"
#include "app/Utility/VmpWebApiPort.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VmpPopupButtonStyle {
  std::optional<std::int64_t> buttonCode; // 0 refuse, 1 rate, 2 later
  std::optional<std::string> buttonText;
  static VmpPopupButtonStyle loadFromDic(const pf::Value& dict);
};

struct VmpPopupCondition {
  std::optional<std::int64_t> actionCode; // the last answer it applies to, -1 none yet
  std::optional<std::string> timeDuration; // "[start,end]" hours
  std::optional<std::int64_t> appStartCount;
  std::optional<std::int64_t> curWatchDuration;
  std::optional<std::int64_t> totalWatchDuration;
  std::optional<std::int64_t> sinceFirstInstallTime;
  std::optional<std::int64_t> sinceLastPopupTime;
  std::optional<std::int64_t> curVerPopupCount;
  std::optional<std::int64_t> allVerPopupCount;
  static VmpPopupCondition loadFromDic(const pf::Value& dict);
};

struct VmpPopupTime {
  std::optional<std::int64_t> timeCode;
  std::optional<std::vector<VmpPopupCondition>> conditions;
  void setConditions(const pf::Value& list);
  static VmpPopupTime loadFromDic(const pf::Value& dict);
};

class VmpMarkConfigDelegate {
public:
  virtual ~VmpMarkConfigDelegate() = default;
  virtual void downloadConfigSucess() = 0;
};

// An entity of the web-API road: key 61's reply loads into it by name.
class VmpMarkConfig : public VMEntityBase, public std::enable_shared_from_this<VmpMarkConfig> {
public:
  VM_ENTITY(VmpMarkConfig)
  static constexpr std::uint64_t kRequestKey = 61;

  void setButtonsStyle(const pf::Value& list);
  void setPopupTimes(const pf::Value& list);
  const std::optional<std::vector<VmpPopupButtonStyle>>& buttonsStyle() const { return m_buttonsStyle; }
  const std::optional<std::vector<VmpPopupTime>>& popupTimes() const { return m_popupTimes; }
  void loadFromDic(const pf::Value& dict);

  void setDelegate(std::weak_ptr<VmpMarkConfigDelegate> delegate) { m_delegate = std::move(delegate); }
  // Sends key 61; the result is parsed on the main queue.
  void downloadConfig();
  // Only an answer from the network (data source 2) with a return object
  // replaces the rules, then tells the delegate; cached answers are ignored.
  void parseConfig(const VmpApiResult& result);
  // The first condition for the answer code among the popup times of that
  // time code, in order; nullptr when there is none.
  const VmpPopupCondition* getConditionsWithPopupTime(std::int64_t timeCode, std::int64_t actionCode) const;

private:
  std::optional<std::vector<VmpPopupButtonStyle>> m_buttonsStyle;
  std::optional<std::vector<VmpPopupTime>> m_popupTimes;
  pf::Value m_buttonsStyleList, m_popupTimesList; // the lists as they came
  std::weak_ptr<VmpMarkConfigDelegate> m_delegate;
};

// The configured prompt: evaluates the rules against the counters of
// VmpMarkParam at the three moments and shows the configured buttons. The
// application does not create it at present. Main thread.
class VmpMarkManager : public VmpMarkConfigDelegate, public std::enable_shared_from_this<VmpMarkManager> {
public:
  static std::shared_ptr<VmpMarkManager> sharedInstance();
  // A manager of its own (tests); downloads its rules like the shared one.
  static std::shared_ptr<VmpMarkManager> create();

  void downloadConfigSucess() override;
  void popupWhilePlayFinished();
  void popupWhileAppEnterForground();
  static bool isNeedPopupMark(const VmpPopupCondition& condition);
  void popupMark();
  std::int64_t getBtnCodeWithBtnIndex(size_t index) const;
  void runActionWithCode(std::int64_t code);
  void doMark();
  void refuseMark();
  void delayMark();
  void openWebSite();

  std::shared_ptr<VmpMarkConfig> config() const { return m_config; }

private:
  VmpMarkManager() = default;
  void popupAt(std::int64_t timeCode);

  std::shared_ptr<VmpMarkConfig> m_config;
  std::string m_appID; // the application's store identifier, for openWebSite
};
