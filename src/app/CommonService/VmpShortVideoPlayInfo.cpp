/*
 * Describes the entity once, on first use; mp4 takes its property from VmpPlayClarityList because
 * it holds a clarity list, not a text.
 */
#include "app/CommonService/VmpShortVideoPlayInfo.h"

const VMEntityClass& VmpShortVideoPlayInfo::entityClass() {
  using T = VmpShortVideoPlayInfo;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpShortVideoPlayInfo", &VMEntityBase::entityClass(),
                               {P::text("videoId", &T::videoId, "video"), P::text("name", &T::name),
                                VmpPlayClarityList::clarityProperty<T>("mp4", &T::mp4)});
  return c;
}
