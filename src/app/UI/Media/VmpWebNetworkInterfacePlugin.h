#pragma once
// Plug-ins of the in-app web page (see VmpWebPluginBridge).
//
// VmpWebNetworkInterfacePlugin ("webFetchData"): runs one of the page's
// eight data requests, named by type ("mediaProfile" 138 ... "videoProfile"
// 145), with the call's GET, POST and other parameters, and answers the
// call with a copy of its argument plus "result": {"state": "finish" |
// "cancel" | "fail", "data": the reply's payload when there is one}.
//
// VmpWebPluginUtilities: readers of call arguments. Main thread.

#include "app/UI/Media/VmpWebPluginBridge.h"

#include <cstdint>
#include <optional>
#include <string>

class VMDisToUIDelegateEntity;

class VmpWebPluginUtilities {
public:
  static VmpWebPluginUtilities& sharedInstance();
  bool isNullValue(const platform::foundation::Value* v) const { return !v || v->is_nil(); }
  // Element `index` of the arguments when it is a dictionary, else nullptr.
  const platform::foundation::Dictionary* objectArgumentAtIndex(std::size_t index,
                                                                const platform::foundation::Array& args) const;
  // The integer of a number or number text under `key`; -1 otherwise.
  std::int64_t intergerValueForKey(const std::string& key, const platform::foundation::Dictionary* dic) const;
  // The text under `key`, or nothing.
  std::optional<std::string> stringValueForKey(const std::string& key,
                                               const platform::foundation::Dictionary* dic) const;
};

class VmpWebNetworkInterfacePlugin : public VmpWebPlugin {
public:
  static constexpr const char* kErrorArgument = "缺少参数,或参数类型错误，必须是Object";
  static constexpr const char* kErrorType = "请求type消息错误";

  bool execute(const VmpWebCommand& command) override;
  // The request key of a page type; 0 for an unknown one.
  static std::uint64_t keyOfType(const std::optional<std::string>& type);
  // The call's argument plus its "result".
  static platform::foundation::Dictionary answerOf(const platform::foundation::Dictionary& argument,
                                                   const VMDisToUIDelegateEntity& reply);

protected:
  virtual void webFetchData(const VmpWebCommand& command);
  // Argument 0 and its key, or an error answered (false).
  bool checkArgument(const VmpWebCommand& command, const platform::foundation::Dictionary*& arg, std::uint64_t& key);
};
