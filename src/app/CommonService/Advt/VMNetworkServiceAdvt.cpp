/*
 * Turns the raw body of an ad request into an entity and hands the response on. Both services go
 * through parseBody(), which deals with failed runs and unreadable bodies; the first then accepts
 * only an object, while the second wraps whatever it got under "list". Each path calls
 * requestReturn() exactly once.
 */
#include "app/CommonService/Advt/VMNetworkServiceAdvt.h"

#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/CommonService/Advt/VmpAdTBAliMMData.h"
#include "app/Utility/SafeParser.h"

namespace {

// Steps shared by both services: marks the answer as coming from the network
// and parses the body; nullopt when the run already failed (handed on) or
// the body is not JSON (failed and handed on).
std::optional<pf::Value> parseBody(const std::shared_ptr<VMRequestEntity>& request) {
  // On nullopt requestReturn() has already been called, so a caller must leave at once or the
  // request would be answered twice.
  auto& response = *request->responseEntity;
  response.requestDesc = VMResponseEntity::kFromNet;
  if (response.requestState != 0) {
    request->requestReturn(request->responseEntity);
    return std::nullopt;
  }
  auto parsed = request->responseString ? SafeParser::JSONObjectWithString(*request->responseString) : std::nullopt;
  if (!parsed || parsed->is_nil()) {
    response.requestState = 1;
    response.error = VmpError{VMNetworkServiceAdvt::kParseErrorDomain, 0, {}};
    request->requestReturn(request->responseEntity);
    return std::nullopt;
  }
  return parsed;
}

} // namespace

void VMNetworkServiceAdvt::registerClasses() {
  VmpAdConfigFile::entityClass();
  VmpAdPlacementList::entityClass();
  VmpAdTBAliMMData::entityClass();
  VMNetWorkServiceBase::registerClass("VMNetworkServiceAdvt", [] { return std::make_shared<VMNetworkServiceAdvt>(); });
  VMNetWorkServiceBase::registerClass("VMNetworkServiceAdvtDeliver",
                                      [] { return std::make_shared<VMNetworkServiceAdvtDeliver>(); });
}

void VMNetworkServiceAdvt::NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) {
  const auto parsed = parseBody(request);
  if (!parsed) return;
  auto& response = *request->responseEntity;
  if (const auto* dict = parsed->if_dictionary()) {
    // A null entity sets no error here, so receivers have to check returnObj as well as the state.
    auto entity = VMNetWorkServiceBase::createEntityByRequestEntity(*parsed, request->returnClass);
    cacheIfNeeded(*request, entity);
    response.returnObj = entity;
    // dict points into parsed, which is still alive here; the response gets its own copy.
    response.originData = *dict;
  } else {
    response.requestState = 1;
    response.error = VmpError{kParseErrorDomain, 0, {}};
  }
  request->requestReturn(request->responseEntity);
}

VMEntityRef VMNetworkServiceAdvtDeliver::createEntityByRequestEntity(const pf::Value& dict, const VMEntityClass* cls,
                                                                     std::int64_t apType) {
  if (cls == nullptr) return nullptr;
  // A placement list needs its code at construction, and cls->make() takes no argument to carry
  // it, so this kind is built directly. Other classes take the generic path, where apType is
  // unused.
  if (cls->isKindOf(VmpAdPlacementList::entityClass())) {
    auto list = std::make_shared<VmpAdPlacementList>(apType);
    list->loadFromDic(dict);
    return list;
  }
  auto entity = cls->make();
  if (entity) entity->loadFromDic(dict);
  return entity;
}

void VMNetworkServiceAdvtDeliver::NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) {
  auto parsed = parseBody(request);
  if (!parsed) return;
  auto& response = *request->responseEntity;
  pf::Value list = *parsed;
  // A single placement becomes a list of one, so the entity sees one shape: {"a":1} ends up as
  // {"list":[{"a":1}]}, and [{"a":1}] gives the same.
  if (list.if_dictionary() != nullptr) list = pf::Value(pf::Array{std::move(list)});
  pf::Dictionary wrapper;
  wrapper["list"] = std::move(list);
  const pf::Value& token = response.assistantObj;
  // The placement code may come bare or inside a dictionary: 5 and {"assistantObj": 5} both yield
  // 5, which createEntityByRequestEntity() passes to the list.
  const pf::Value& code = token.if_dictionary() != nullptr ? token["assistantObj"] : token;
  auto entity = createEntityByRequestEntity(pf::Value(wrapper), request->returnClass, code.to_int());
  cacheIfNeeded(*request, entity);
  response.returnObj = entity;
  request->requestReturn(request->responseEntity);
}
