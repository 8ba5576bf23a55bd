/*
 * Maps an episode list reply to entities: the outer table holds the texts of the reply and makes
 * one item entity per element of "episodes". Both tables are function statics, built on first use.
 */
#include "app/CommonService/VMEntityAggregateMediaEpisode.h"

const VMEntityClass& VMEntityAggregateMediaEpisodeItem::entityClass() {
  using T = VMEntityAggregateMediaEpisodeItem;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityAggregateMediaEpisodeItem", &VMEntityBase::entityClass(),
      {P::text("eid", &T::eid), P::text("num", &T::num), P::text("name", &T::name)});
  return c;
}

const VMEntityClass& VMEntityAggregateMediaEpisode::entityClass() {
  using T = VMEntityAggregateMediaEpisode;
  using P = VMProps<T>;
  // The JSON key "template" is a C++ keyword and cannot name a member, so the row binds it to
  // mtemplate.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityAggregateMediaEpisode", &VMEntityBase::entityClass(),
      {P::text("mtemplate", &T::mtemplate, "template"), P::text("total", &T::total),
       P::list<VMEntityAggregateMediaEpisodeItem>("episodes", &T::episodes)});
  return c;
}
