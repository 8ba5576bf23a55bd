#pragma once
// Property rows whose setters follow a rule of their own, for the reply
// entities that do not take the plain list rule or the plain text setter of
// VMProps, and two helpers that set properties by name.
//
//   strictList   an older list rule: a value that is not an array leaves the
//                list as it was; an empty array is stored; an array whose
//                first element is an entity of the element class is copied;
//                one whose first element is a JSON object becomes one loaded
//                entity per element; any other first element clears the list
//                (Miss::kClear) or leaves it as it was (Miss::kKeep).
//   listOrEmpty  the plain list rule, but where that rule gives nothing the
//                property becomes an empty list.
//   emptyText    a text whose setter stores "" when it is given nil; loading
//                never gives nil (null and absent keys are skipped), so only
//                code and archive restores (with vmDecodeMissingAsNil) do.
//
// Rows are built once per class, like every property table; the closures
// hold member pointers only.

#include "app/Utility/VMEntityBase.h"

#include <string>
#include <string_view>

template <class T> class VmpEntityRules {
public:
  enum class Miss { kClear, kKeep };

  template <class E>
  static VMProperty strictList(std::string name, VMEntityList<E> T::*m, std::string json = {},
                               Miss miss = Miss::kClear) {
    VMProperty p = VMProps<T>::template list<E>(std::move(name), m, std::move(json));
    p.kind = VMPropKind::kCustom;
    p.load = [m, miss](VMEntityBase& e, const pf::Value& v) {
      if (v.if_array() == nullptr) return;
      auto converted = VMEntityBase::combineArray(v, &E::entityClass());
      if (converted) {
        static_cast<T&>(e).*m = entities<E>(*converted);
      } else if (miss == Miss::kClear) {
        static_cast<T&>(e).*m = std::nullopt;
      }
    };
    if (miss == Miss::kKeep) {
      // nil from an archive leaves the list as it was, like a value of the wrong kind.
      p.set = [set = p.set](VMEntityBase& e, const pf::Value& v) {
        if (!v.is_nil()) set(e, v);
      };
    }
    return p;
  }

  template <class E>
  static VMProperty listOrEmpty(std::string name, VMEntityList<E> T::*m, std::string json = {}) {
    VMProperty p = VMProps<T>::template list<E>(std::move(name), m, std::move(json));
    p.kind = VMPropKind::kCustom;
    p.load = [m](VMEntityBase& e, const pf::Value& v) {
      auto converted = VMEntityBase::combineArray(v, &E::entityClass());
      static_cast<T&>(e).*m =
          converted ? entities<E>(*converted) : std::vector<std::shared_ptr<E>>{};
    };
    return p;
  }

  static VMProperty emptyText(std::string name, std::optional<std::string> T::*m,
                              std::string json = {}) {
    VMProperty p = VMProps<T>::text(std::move(name), m, std::move(json));
    p.set = [set = p.set](VMEntityBase& e, const pf::Value& v) {
      set(e, v.is_nil() ? pf::Value(std::string()) : v);
    };
    return p;
  }

  // The entities of class E in `array`, in order (other elements dropped).
  template <class E> static std::vector<std::shared_ptr<E>> entities(const pf::Array& array) {
    std::vector<std::shared_ptr<E>> out;
    out.reserve(array.size());
    for (const auto& item : array)
      if (auto obj = item.template object_as<E>()) out.push_back(std::move(obj));
    return out;
  }
};

// Sets the property `name` of `entity` through its row's setter, as code and
// the stores do (an empty-text property given nil becomes ""). False when
// the class has no such property.
bool vmSetProperty(VMEntityBase& entity, std::string_view name, const pf::Value& value);

// For a decode() override: gives nil to the setter of every property that
// `fields` (an archive's fields) does not hold, so that setters with a rule
// for nil (empty-text setters) apply it, as when every name is read back.
void vmDecodeMissingAsNil(VMEntityBase& entity, const pf::Dictionary& fields);
