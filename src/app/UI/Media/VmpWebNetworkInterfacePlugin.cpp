/*
 * Carries a data request from the page's script to the shared network interface and the reply back
 * to the page. execute takes a single action and hands it to the virtual webFetchData, which lets
 * checkArgument find the argument and its request key before anything is sent. The reply arrives
 * in a closure holding copies of what the answer needs, and answerOf builds that answer on the
 * main queue. The utilities keep no state and check a value's type before reading it.
 */
#include "app/UI/Media/VmpWebNetworkInterfacePlugin.h"

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "platform/Dispatch.h"

#include <cstdlib>
#include <map>

namespace pfd = platform::foundation;

VmpWebPluginUtilities& VmpWebPluginUtilities::sharedInstance() {
  static VmpWebPluginUtilities s_utilities;
  return s_utilities;
}

const pfd::Dictionary* VmpWebPluginUtilities::objectArgumentAtIndex(std::size_t index, const pfd::Array& args) const {
  return index < args.size() ? args[index].if_dictionary() : nullptr;
}

std::int64_t VmpWebPluginUtilities::intergerValueForKey(const std::string& key, const pfd::Dictionary* dic) const {
  if (!dic || key.empty()) return -1;
  auto it = dic->find(key);
  if (it == dic->end()) return -1;
  const auto& v = it->second;
  if (const auto* i = v.if_int()) return *i;
  if (const auto* d = v.if_double()) return static_cast<std::int64_t>(*d);
  if (const auto* s = v.if_string()) {
    char* end = nullptr;
    const long long n = std::strtoll(s->c_str(), &end, 10);
    return end == s->c_str() ? -1 : n;
  }
  return -1;
}

std::optional<std::string> VmpWebPluginUtilities::stringValueForKey(const std::string& key,
                                                                    const pfd::Dictionary* dic) const {
  if (!dic) return std::nullopt;
  auto it = dic->find(key);
  if (it == dic->end()) return std::nullopt;
  if (const auto* s = it->second.if_string()) return *s;
  return std::nullopt;
}

// 0 can mean no match because no entry of the table uses it; checkArgument relies on this.
std::uint64_t VmpWebNetworkInterfacePlugin::keyOfType(const std::optional<std::string>& type) {
  static const std::map<std::string, std::uint64_t> kTypes = {
      {"mediaProfile", 138}, {"mediaEpisodes", 139}, {"mediaAdvance", 140}, {"mediaRelate", 141},
      {"mediaComments", 142}, {"videoComments", 143}, {"videoRelate", 144}, {"videoProfile", 145}};
  if (!type) return 0;
  auto it = kTypes.find(*type);
  return it == kTypes.end() ? 0 : it->second;
}

// A "result" the page had put in its own argument is replaced in the copy. Any returnType other
// than 0 and 2 reads as "fail".
pfd::Dictionary VmpWebNetworkInterfacePlugin::answerOf(const pfd::Dictionary& argument,
                                                       const VMDisToUIDelegateEntity& reply) {
  pfd::Dictionary result{{"state", pfd::Value(std::string(reply.returnType == 0   ? "finish"
                                                          : reply.returnType == 2 ? "cancel"
                                                                                  : "fail"))}};
  if (reply.originData) result["data"] = pfd::Value(*reply.originData);
  pfd::Dictionary answer = argument;
  answer["result"] = pfd::Value(std::move(result));
  return answer;
}

// On false the page already has its error, so the caller just returns. On true arg points into
// command.arguments and is valid only as long as that command.
bool VmpWebNetworkInterfacePlugin::checkArgument(const VmpWebCommand& command, const pfd::Dictionary*& arg,
                                                 std::uint64_t& key) {
  const auto& u = VmpWebPluginUtilities::sharedInstance();
  arg = u.objectArgumentAtIndex(0, command.arguments);
  if (!arg) {
    sendError(command.callbackId, kErrorArgument);
    return false;
  }
  key = keyOfType(u.stringValueForKey("type", arg));
  if (key == 0) {
    sendError(command.callbackId, kErrorType);
    return false;
  }
  return true;
}

bool VmpWebNetworkInterfacePlugin::execute(const VmpWebCommand& command) {
  if (command.action != "webFetchData") return false;
  webFetchData(command);
  return true;
}

void VmpWebNetworkInterfacePlugin::webFetchData(const VmpWebCommand& command) {
  const pfd::Dictionary* arg = nullptr;
  std::uint64_t key = 0;
  if (!checkArgument(command, arg, key)) return;
  const auto dictionary = [&](const char* name) -> std::optional<pfd::Dictionary> {
    auto it = arg->find(name);
    if (it == arg->end()) return std::nullopt;
    if (const auto* d = it->second.if_dictionary()) return *d;
    return std::nullopt;
  };
  // The reply may come after command is gone, so the closure takes copies instead of arg. The
  // plug-in is held weakly, so a pending request does not keep it alive.
  std::weak_ptr<VmpWebPlugin> weak = shared_from_this();
  const pfd::Dictionary argument = *arg;
  const std::string callbackId = command.callbackId;
  VmpNetworkInterface::sharedInstance()->asynRequestData(
      key, dictionary("request"), dictionary("post"), dictionary("other"),
      [weak, argument, callbackId](const VMDisToUIDelegateEntity& reply) {
        // Failed and cancelled replies also go out through sendSuccess with status "ok"; the page
        // tells them apart by result.state. The lock is taken inside the queued block, so the
        // answer is dropped if the plug-in has gone by then.
        platform::dispatch::main_queue()->async([weak, argument, callbackId, reply] {
          if (auto self = weak.lock()) self->sendSuccess(callbackId, answerOf(argument, reply));
        });
      });
}
