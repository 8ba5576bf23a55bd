/*
 * Describes a media profile, a source site and the reply that holds both as tables of properties.
 * Each entityClass() builds its table once, on its first call, and then returns the same object,
 * so callers may keep the reference. The reply's table names the other two entity types, so
 * loading one reply also builds the nested profile and the sites.
 */
#include "app/CommonService/VMEntityAggregateMediaDetails.h"

const VMEntityClass& VMEntityAggregateMediaDetail::entityClass() {
  using T = VMEntityAggregateMediaDetail;
  using P = VMProps<T>;
  // The optional third argument is the JSON key when it differs from the member's name: "id" fills
  // mid, "release" fills releaseData and "description" fills mediaDescription.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityAggregateMediaDetail", &VMEntityBase::entityClass(),
      {P::text("mid", &T::mid, "id"), P::text("name", &T::name), P::text("channel", &T::channel),
       P::text("still", &T::still), P::text("poster", &T::poster),
       P::text("releaseData", &T::releaseData, "release"), P::text("score", &T::score),
       P::text("director", &T::director), P::text("actor", &T::actor),
       P::text("category", &T::category), P::text("area", &T::area), P::text("aword", &T::aword),
       P::text("mediaDescription", &T::mediaDescription, "description"),
       P::text("update", &T::update), P::text("isend", &T::isend)});
  return c;
}

const VMEntityClass& VMEntityAggregateMediaSource::entityClass() {
  using T = VMEntityAggregateMediaSource;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityAggregateMediaSource", &VMEntityBase::entityClass(),
      {P::text("site_id", &T::site_id), P::text("name", &T::name), P::text("icon", &T::icon)});
  return c;
}

const VMEntityClass& VMEntityAggregateMediaDetails::entityClass() {
  using T = VMEntityAggregateMediaDetails;
  using P = VMProps<T>;
  // A "sites" value that is not an array sets the list to nil, while an empty array gives an empty
  // list.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMEntityAggregateMediaDetails", &VMEntityBase::entityClass(),
                               {P::entity<VMEntityAggregateMediaDetail>("detail", &T::detail),
                                P::list<VMEntityAggregateMediaSource>("sites", &T::sites)});
  return c;
}
