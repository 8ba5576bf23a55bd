/*
 * Describes the entity's properties in one static table, built on first use; the custom entry for
 * urls writes through setUrls.
 */
#include "app/CommonService/playlistEntity.h"

const VMEntityClass& playlistEntity::entityClass() {
  using T = playlistEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "playlistEntity", &VMEntityBase::entityClass(),
      {P::text("bits", &T::bits), P::text("tname", &T::tname), P::text("size", &T::size),
       P::custom(
           "urls",
           // A value that is not a list leaves urls as it was.
           [](T& e, const pf::Value& v) {
             if (const auto* a = v.if_array()) e.setUrls(*a);
           },
           [](const T& e) { return e.urls ? pf::Value(*e.urls) : pf::Value(); },
           [](T& e, const pf::Value& v) {
             // Nil empties the list here, while any other value that is not a list changes
             // nothing.
             if (v.is_nil())
               e.setUrls(std::nullopt);
             else if (const auto* a = v.if_array())
               e.setUrls(*a);
           })});
  return c;
}

// After a call urls holds a value even for nil, so the getter gives an empty array then; it gives
// nil only while urls is unset.
void playlistEntity::setUrls(std::optional<pf::Array> value) {
  urls = value ? std::move(*value) : pf::Array{};
}
