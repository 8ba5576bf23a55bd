/*
 * Turns a caller's loose dictionaries into one request entity and hands it on.
 * asynSendRequestByParaments creates the request from the query and post parameters, in one of two
 * ways chosen at construction. combineParamentsAndRequest then adds what the "other" dictionary
 * says about service, result class, address, cookie and timeout. Options of the wrong type are
 * treated like absent ones, because nearly every entry is taken only if it is a string.
 */
#include "app/CommonService/VmpCommonDistribute.h"

#include "app/CommonService/VmpNetWorkServiceV5.h"
#include "app/Utility/VMUtility_UrlString.h"

#include <algorithm>
#include <cctype>

namespace {

// An absent key reads as nil, so callers can ask for a string straight away without a lookup test.
const pf::Value& entry(const pf::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? pf::Value::nil() : it->second;
}

std::string upper(std::string text) {
  // Goes through unsigned char because toupper is undefined for negative values, which bytes above
  // 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

} // namespace

void VmpCommonDistribute::registerClasses() {
  VMDistributeBase::registerClass("VmpCommonDistribute", [] { return std::make_shared<VmpCommonDistribute>(); });
  // The same class under a second name; kOwn makes it build the request itself instead of through
  // initWithParaments.
  VMDistributeBase::registerClass("VMUpGradeDistribute",
                                  [] { return std::make_shared<VmpCommonDistribute>(Parameters::kOwn); });
}

void VmpCommonDistribute::asynSendRequestByParaments(uint64_t key, const std::optional<pf::Dictionary>& query,
                                                     const std::optional<pf::Dictionary>& post,
                                                     const pf::Dictionary& other) {
  std::shared_ptr<VMBaseRequestEntity> request;
  if (m_parameters == Parameters::kOwn) {
    request = std::make_shared<VMBaseRequestEntity>();
    if (query) request->requestParams = *query;
    // An empty post dictionary counts as none, so the request keeps its default method.
    if (post && !post->empty()) {
      request->postParams = *post;
      request->requestMethod = VMBaseRequestEntity::kMethodPost;
    }
  } else {
    request = VMBaseRequestEntity::initWithParaments(query, post);
  }
  if (const auto* absolute = entry(other, "absoluteUrl").if_string()) {
    // The query is joined to the absolute address here; without a query an empty dictionary is
    // joined.
    request->absoluteUrl = VMUtility_UrlString::urlWithJointUrl(*absolute, query.value_or(pf::Dictionary{}));
  }
  combineParamentsAndRequest(request, key, other);
}

void VmpCommonDistribute::combineParamentsAndRequest(const std::shared_ptr<VMBaseRequestEntity>& request, uint64_t key,
                                                     const pf::Dictionary& other) {
  request->requestType = key;
  const auto* service = entry(other, "serviceClass").if_string();
  // Without a "serviceClass" string the request goes to the V5 service.
  request->serviceClass = service ? *service : VmpNetWorkServiceV5::kClassName;
  if (const auto* cls = entry(other, "returnClass").if_string()) request->returnClass = VMEntityRegistry::find(*cls);
  if (const auto* url = entry(other, "requestUrl").if_string()) request->requestUrl = *url;
  // The token has "requestKey" even when its value is nil, whereas "assistantObj" is added only if
  // the caller gave one.
  pf::Dictionary token{{"requestKey", entry(other, "requestKey")}};
  if (const pf::Value& caller = entry(other, "assistantObj"); !caller.is_nil()) token["assistantObj"] = caller;
  request->assistantObj = std::move(token);
  // Compares without regard to case, so "yes" and "Yes" switch it on; a boolean or a number does
  // not.
  if (const auto* cookie = entry(other, "useCookie").if_string(); cookie && upper(*cookie) == "YES") {
    request->useCookiePersistence = true;
  }
  if (const auto* timeout = entry(other, "timeout").if_string(); timeout && !timeout->empty()) {
    // The timeout comes as text, for example "15" for 15 seconds; an empty text leaves the default
    // in place.
    request->timeoutSeconds = pf::Value(*timeout).to_double(0);
  }
  // Comes last, since the request must have its service class, address and token before it is
  // passed on.
  askInfoWithRequestEntity(request);
}
