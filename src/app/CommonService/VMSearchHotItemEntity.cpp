/*
 * Describes a flat entity in which every property is text, so a whole number in the reply is kept
 * as its decimal text and code that calculates with it must convert it first.
 */
#include "app/CommonService/VMSearchHotItemEntity.h"

const VMEntityClass& VMSearchHotItemEntity::entityClass() {
  using T = VMSearchHotItemEntity;
  using P = VMProps<T>;
  // The static outlives the call, so callers may keep the address, as the returnClass pointer of a
  // request does.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMSearchHotItemEntity", &VMEntityBase::entityClass(),
      {P::text("media_id", &T::media_id), P::text("media_type", &T::media_type),
       P::text("name_cn", &T::name_cn), P::text("program_type", &T::program_type),
       P::text("coverpic_url_c", &T::coverpic_url_c), P::text("coverpic_url_s", &T::coverpic_url_s),
       P::text("coverpic_url_l", &T::coverpic_url_l), P::text("poster_url_l", &T::poster_url_l),
       P::text("poster_url_m", &T::poster_url_m), P::text("poster_url_s", &T::poster_url_s),
       P::text("score", &T::score), P::text("countries", &T::countries),
       P::text("r_time", &T::r_time), P::text("r_country", &T::r_country),
       P::text("adword", &T::adword), P::text("tv_station", &T::tv_station),
       P::text("torrent_desc", &T::torrent_desc)});
  return c;
}
