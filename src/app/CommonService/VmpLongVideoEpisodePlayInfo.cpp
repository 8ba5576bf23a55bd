/*
 * Describes an episode's play information to the entity framework. The id comes from "episode",
 * while "mp4" and "ts" go through clarityProperty, which builds a VmpPlayClarityList instead of
 * plain text.
 */
#include "app/CommonService/VmpLongVideoEpisodePlayInfo.h"

const VMEntityClass& VmpLongVideoEpisodePlayInfo::entityClass() {
  using T = VmpLongVideoEpisodePlayInfo;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpLongVideoEpisodePlayInfo", &VMEntityBase::entityClass(),
                               {P::text("episodeId", &T::episodeId, "episode"),
                                VmpPlayClarityList::clarityProperty<T>("mp4", &T::mp4),
                                VmpPlayClarityList::clarityProperty<T>("ts", &T::ts)});
  return c;
}
