/*
 * Describes the three configuration texts to the entity base, once, as properties named "uc",
 * "play" and "download".
 */
#include "app/Utility/VMUseLocateEntity.h"

const VMEntityClass& VMUseLocateEntity::entityClass() {
  using T = VMUseLocateEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMUseLocateEntity", &VMEntityBase::entityClass(),
      {P::text("uc", &T::uc), P::text("play", &T::play), P::text("download", &T::download)});
  return c;
}
