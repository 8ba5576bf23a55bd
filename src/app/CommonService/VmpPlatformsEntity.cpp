/*
 * Describes the login platforms to the entity loader: the outer class maps the reply's "platforms"
 * list, and its table names the item class used for the elements.
 */
#include "app/CommonService/VmpPlatformsEntity.h"

const VMEntityClass& VmpPlatformItemEntity::entityClass() {
  using T = VmpPlatformItemEntity;
  using P = VMProps<T>;
  // A function-local static, so first use from several threads still builds a single definition.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpPlatformItemEntity", &VMEntityBase::entityClass(),
      {P::text("type", &T::type), P::text("name", &T::name), P::text("cas", &T::cas),
       P::text("icon1", &T::icon1), P::text("icon2", &T::icon2)});
  return c;
}

const VMEntityClass& VmpPlatformsEntity::entityClass() {
  using T = VmpPlatformsEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpPlatformsEntity", &VMEntityBase::entityClass(),
                               {P::list<VmpPlatformItemEntity>("platforms", &T::platforms)});
  return c;
}
