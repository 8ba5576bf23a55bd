// The ad server's answers as the advertising services read them. Byte 0
// picks the answer (mod 3: the ad configuration file, a delivery answer, the
// e-commerce network's answer) and, for a delivery, the placement code
// ((byte 0 / 3) mod 10, 9 being none of ours); the rest is the body. The
// body is parsed as the services do, a delivery answer wrapped as
// {"list": [...]}, then loaded into its entity, every rule of the entity
// run, and the entity archived and read back as the HTTP cache does.
// Checks: every key of the configuration file has its field; a placement
// lists no empty entry; the chosen promotion is valid and from an answer of
// status 1.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/CommonService/Advt/VmpAdTBAliMMData.h"
#include "app/Utility/SafeParser.h"
#include "platform/KeyedArchive.h"

namespace {

std::shared_ptr<VMEntityBase> config_file(const pf::Value& parsed) {
  if (parsed.if_dictionary() == nullptr) return nullptr; // the service fails a non-dictionary
  auto file = std::make_shared<VmpAdConfigFile>();
  file->loadFromDic(parsed);
  for (std::int64_t ap = -1; ap <= 9; ++ap) (void)file->urlForPlacement(ap);
  for (const char* key : VmpAdConfigFile::keys())
    if (file->field(key) == nullptr) std::abort();
  return file;
}

std::shared_ptr<VMEntityBase> delivery(const pf::Value& parsed, std::int64_t ap) {
  pf::Value list = parsed;
  if (list.if_dictionary() != nullptr) list = pf::Value(pf::Array{std::move(list)});
  pf::Dictionary wrapper;
  wrapper["list"] = std::move(list);
  auto placements = std::make_shared<VmpAdPlacementList>(ap);
  placements->loadFromDic(pf::Value(wrapper));
  if (placements->advtPlacements) {
    for (const auto& placement : *placements->advtPlacements) {
      if (!placement || !placement->ad_list) continue;
      for (const auto& entry : *placement->ad_list) {
        if (!entry) std::abort();
        (void)entry->isValid();
        (void)entry->adOpenType();
      }
    }
  }
  return placements;
}

std::shared_ptr<VMEntityBase> ecommerce(const pf::Value& parsed) {
  if (parsed.if_dictionary() == nullptr) return nullptr;
  auto answer = std::make_shared<VmpAdTBAliMMData>();
  answer->loadFromDic(parsed);
  if (answer->promoters) {
    for (const auto& promoter : *answer->promoters) {
      if (!promoter) continue;
      (void)promoter->isValid();
      (void)promoter->getPromoterLandType();
    }
  }
  if (const auto chosen = answer->firstValidPromoter()) {
    if (!chosen->isValid() || answer->status.to_int() != 1) std::abort();
  }
  return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto parsed = SafeParser::JSONObjectWithString(body);
  if (!parsed || parsed->is_nil()) return 0;
  std::shared_ptr<VMEntityBase> entity;
  switch (data[0] % 3) {
  case 0:
    entity = config_file(*parsed);
    break;
  case 1:
    entity = delivery(*parsed, (data[0] / 3) % 10);
    break;
  default:
    entity = ecommerce(*parsed);
    break;
  }
  if (!entity) return 0;
  (void)entity->toValue(VMEntityBase::Keys::kJsonKeys);
  if (auto bytes = pf::KeyedArchive::archive(pf::Value(pf::ObjectRef(entity)))) (void)pf::KeyedArchive::unarchive(*bytes);
  return 0;
}
