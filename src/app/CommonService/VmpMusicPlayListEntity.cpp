/*
 * Describes an entity with one field, urls, an array of raw values with no element class to shape
 * them.
 */
#include "app/CommonService/VmpMusicPlayListEntity.h"

const VMEntityClass& VmpMusicPlayListEntity::entityClass() {
  using T = VmpMusicPlayListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>("VmpMusicPlayListEntity", &VMEntityBase::entityClass(),
                                                          {P::array("urls", &T::urls)});
  return c;
}
