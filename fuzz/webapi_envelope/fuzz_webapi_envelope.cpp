// Feeds arbitrary reply bodies to the web API's reply reading: the envelope
// (with scrambled payloads), the descrambler on its own, and the loading of a
// successful payload into an entity with every kind of property, which is
// then archived and read back as the HTTP cache does.
// The first byte picks the path: even reads an envelope, odd descrambles.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpReplyEnvelope.h"
#include "platform/KeyedArchive.h"

namespace {

class FuzzItem : public VMEntityBase {
public:
  VM_ENTITY(FuzzItem)
  std::optional<std::string> itemId;
  VMNumber num;
};

class FuzzReply : public VMEntityBase {
public:
  VM_ENTITY(FuzzReply)
  std::optional<std::string> name;
  VMNumber total;
  std::optional<pf::Dictionary> extra;
  std::optional<pf::Array> raw;
  pf::Value any;
  std::shared_ptr<FuzzItem> main;
  VMEntityList<FuzzItem> list;
};

const VMEntityClass& FuzzItem::entityClass() {
  using P = VMProps<FuzzItem>;
  static const VMEntityClass c = VMEntityClass::define<FuzzItem>(
      "FuzzItem", &VMEntityBase::entityClass(), {P::text("itemId", &FuzzItem::itemId, "id"), P::number("num", &FuzzItem::num)});
  return c;
}

const VMEntityClass& FuzzReply::entityClass() {
  using T = FuzzReply;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "FuzzReply", &VMEntityBase::entityClass(),
      {P::text("name", &T::name), P::number("total", &T::total), P::dictionary("extra", &T::extra),
       P::array("raw", &T::raw), P::object("any", &T::any), P::entity<FuzzItem>("main", &T::main),
       P::list<FuzzItem>("list", &T::list)});
  return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 1) {
    (void)VmpReplyEnvelope::descrambleText(body);
    (void)VmpReplyEnvelope::decryptData(pf::Value(std::string(body)));
    return 0;
  }
  const auto result = VmpReplyEnvelope::read(body);
  if (result.status != VmpReplyEnvelope::Status::kSuccess) return 0;
  auto reply = std::make_shared<FuzzReply>();
  reply->loadFromDic(pf::Value(result.payload));
  (void)reply->toValue(VMEntityBase::Keys::kJsonKeys);
  if (auto bytes = pf::KeyedArchive::archive(pf::Value(pf::ObjectRef(reply)))) {
    (void)pf::KeyedArchive::unarchive(*bytes);
  }
  return 0;
}
