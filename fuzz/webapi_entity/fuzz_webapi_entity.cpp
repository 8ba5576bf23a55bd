// Web-API replies as the screens' reply entity classes load them. Byte 0
// picks the class (its place in the reply catalogue, modulo the count); the
// rest is the reply body, read through the envelope as the network service
// does. A successful payload becomes a new entity of that class; the entity
// is turned into plain values both ways, copied for the cache through its
// own table, archived and read back: an entity of the same class, which
// archived and read back once more keeps its values.
//
// FUZZ_ENTITY_CLASSES=1 in the environment prints the classes in order (one
// per line, byte value first) and exits: fuzz/webapi_entity/make_seeds.py
// reads it to put the testbed's fixtures under the right byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpEntityCatalogue.h"
#include "app/CommonService/VmpReplyEntityCatalogue.h"
#include "app/CommonService/VmpReplyEnvelope.h"
#include "app/Utility/SafeParser.h"
#include "platform/KeyedArchive.h"

namespace {

// Archives the entity as the HTTP cache does and reads it back: an entity of
// the same class.
std::shared_ptr<VMEntityBase> round_trip(const std::shared_ptr<VMEntityBase>& entity, const VMEntityClass& cls) {
  const auto bytes = pf::KeyedArchive::archive(pf::Value(pf::ObjectRef(entity)));
  if (!bytes) std::abort();
  const auto root = pf::KeyedArchive::unarchive(*bytes);
  if (!root) std::abort();
  auto again = root->object_as<VMEntityBase>();
  if (!again || &again->entityClassInfo() != &cls) std::abort();
  return again;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VmpEntityCatalogue::registerAll();
  if (const char* list = std::getenv("FUZZ_ENTITY_CLASSES"); list != nullptr && *list == '1') {
    const auto& classes = VmpReplyEntityCatalogue::allClasses();
    for (size_t i = 0; i < classes.size(); ++i) std::printf("%zu %s\n", i, classes[i]->name().c_str());
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 256 * 1024) return 0;
  const auto& classes = VmpReplyEntityCatalogue::allClasses();
  const VMEntityClass& cls = *classes[data[0] % classes.size()];
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto result = VmpReplyEnvelope::read(body);
  if (result.status != VmpReplyEnvelope::Status::kSuccess) return 0;
  auto entity = cls.make();
  if (!entity || &entity->entityClassInfo() != &cls) std::abort();
  entity->loadFromDic(pf::Value(result.payload));
  (void)entity->toValue(VMEntityBase::Keys::kJsonKeys);

  // The cache's copy, made through the class's own table.
  auto copy = cls.make();
  pf::Dictionary fields;
  entity->encode(fields);
  copy->decode(fields);

  // Some classes bring a property missing from the archive back as "" rather
  // than nil, so the first read-back may hold more than the copy; from then
  // on the cache is stable: archiving what was read and reading it again
  // gives the same values.
  const auto first = round_trip(copy, cls);
  const auto second = round_trip(first, cls);
  const pf::Value once = first->toValue(VMEntityBase::Keys::kPropertyNames);
  if (const pf::Value twice = second->toValue(VMEntityBase::Keys::kPropertyNames); twice != once) {
    std::fprintf(stderr, "%s read back once:\n%s\ntwice:\n%s\n", cls.name().c_str(),
                 SafeParser::stringWithJSONObject(once).value_or("?").c_str(),
                 SafeParser::stringWithJSONObject(twice).value_or("?").c_str());
    std::abort();
  }
  return 0;
}
