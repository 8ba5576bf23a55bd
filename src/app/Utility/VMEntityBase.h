#pragma once
// VMEntityBase: the base of every object made from the web API's JSON (reply
// entities, cache rules, service results), and the declarative property
// tables that stand in for run-time reflection.
//
// Declaring an entity class (header):
//
//   class VmpThingEntity : public VMEntityBase {
//   public:
//     VM_ENTITY(VmpThingEntity)
//     std::optional<std::string> thingId;          // text
//     VMNumber score;                              // number (nil, int, real or bool)
//     VMEntityList<VmpPartEntity> parts;           // list of entities
//     std::shared_ptr<VmpPartEntity> main;         // nested entity
//     std::int64_t localFlag = 0;                  // scalar: archived, never loaded
//   };
//
// and its table (source file):
//
//   const VMEntityClass& VmpThingEntity::entityClass() {
//     using P = VMProps<VmpThingEntity>;
//     static const VMEntityClass c = VMEntityClass::define<VmpThingEntity>(
//         "VmpThingEntity", &VMEntityBase::entityClass(),
//         {P::text("thingId", &VmpThingEntity::thingId, "id"),   // JSON "id" renamed
//          P::number("score", &VmpThingEntity::score),
//          P::list<VmpPartEntity>("parts", &VmpThingEntity::parts),
//          P::entity<VmpPartEntity>("main", &VmpThingEntity::main),
//          P::scalar("localFlag", &VmpThingEntity::localFlag)});
//     return c;
//   }
//
// A subclass names its superclass's table as `super` and inherits its
// properties, renames and nested keys. The first call of entityClass()
// registers the class by name (VMEntityRegistry, and the keyed archive's
// factory), so a class must be touched once before its name is looked up or
// an archive holding it is read: VmpEntityCatalogue does that at start-up.
//
// Loading rules (loadFromDic): an array loads its first element (an empty
// array nothing); for every key of the dictionary: null is skipped; a
// dictionary under a key registered for a nested class becomes an entity of
// that class; every other value goes through setField: the JSON key is mapped
// to a property name by the rename tables (own class first), else is the
// property name; a key without a property is ignored; texts are trimmed of
// spaces and tabs; a number reaching a text property becomes its decimal text
// (true "1", 1.5 "1.5"); a text reaching a number property is read as a
// decimal number independently of any locale, and becomes nil when it is not
// one; lists of entities follow combineArray; scalars receive nothing. A
// value of a kind the property cannot hold (an array for a text, a text for
// a dictionary) is ignored and the property keeps its value.
//
// Archiving (encode/decode through platform::foundation::KeyedArchive): every
// property by name, superclasses first, plus "externFieldDict"; a name missing
// from the archive leaves its property at the constructor's value.
//
// Threads: an entity is a plain record: fill it on one thread, then share it
// read-only. Class tables are immutable after their first use and may be read
// from any thread.

#include "app/Utility/VmpFoundation.h"
#include "platform/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class VMEntityBase;
class VMEntityClass;

using VMEntityRef = std::shared_ptr<VMEntityBase>;
// A number property: nil (absent), or an int, real or bool value.
using VMNumber = pf::Value;
template <class T>
using VMEntityList = std::optional<std::vector<std::shared_ptr<T>>>;

enum class VMPropKind {
  kText,       // std::optional<std::string>
  kNumber,     // VMNumber
  kDictionary, // std::optional<pf::Dictionary>
  kArray,      // std::optional<pf::Array>, raw JSON
  kObject,     // pf::Value: takes any value unchanged
  kEntity,     // std::shared_ptr<E>; the JSON key is registered for E
  kEntityList, // VMEntityList<E>, converted by combineArray
  kScalar,     // int64, double or bool: archived, never loaded from JSON
  kCustom,     // a setter of the class's own (an older, stricter list rule ...)
};

// One row of a class's property table.
struct VMProperty {
  std::string name;    // property name (archive key, export key)
  std::string jsonKey; // JSON key that fills it; empty: the name itself
  VMPropKind kind = VMPropKind::kObject;
  // kEntity / kEntityList: the class of the nested entity or list element.
  const VMEntityClass* (*elementClass)() = nullptr;
  // The value as the archive and the JSON export see it (nil when unset).
  std::function<pf::Value(const VMEntityBase&)> get;
  // Stores a value already converted for the kind (nil clears); values of a
  // kind the member cannot hold are ignored. Also used by decode().
  std::function<void(VMEntityBase&, const pf::Value&)> set;
  // kCustom only: receives the raw JSON value (already trimmed when a text).
  std::function<void(VMEntityBase&, const pf::Value&)> load;

  const std::string& effectiveJsonKey() const { return jsonKey.empty() ? name : jsonKey; }
};

// The table of one entity class: name, superclass, properties.
class VMEntityClass {
public:
  using Factory = std::function<std::shared_ptr<VMEntityBase>()>;

  VMEntityClass(std::string name, const VMEntityClass* super, Factory factory, std::vector<VMProperty> properties);
  VMEntityClass(const VMEntityClass&) = delete;
  VMEntityClass& operator=(const VMEntityClass&) = delete;

  // Builds the table of T and registers it (by name, and with the keyed
  // archive). Use it to initialise a function-local static: the table is
  // registered at its final address (the returned value is never moved).
  template <class T>
  static VMEntityClass define(std::string name, const VMEntityClass* super, std::vector<VMProperty> properties) {
    static_assert(std::is_base_of_v<VMEntityBase, T>);
    return VMEntityClass(std::move(name), super, [] { return std::make_shared<T>(); }, std::move(properties));
  }

  const std::string& name() const { return m_name; }
  const VMEntityClass* superclass() const { return m_super; }
  // True when this class is `other` or derives from it.
  bool isKindOf(const VMEntityClass& other) const;
  std::shared_ptr<VMEntityBase> make() const;

  // The property named `name`, own class first, then the superclasses.
  const VMProperty* property(std::string_view name) const;
  // The property name a JSON key fills: a rename of this class or a
  // superclass (own first), else the key itself.
  std::string propertyNameForJsonKey(std::string_view key) const;
  // The nested entity class registered for a JSON key (a superclass's
  // registration stands over a subclass's), or nullptr.
  const VMEntityClass* nestedClassForJsonKey(std::string_view key) const;
  // Every property, superclasses first, in declaration order.
  std::vector<const VMProperty*> allProperties() const;

private:
  void registerSelf() const;

  std::string m_name;
  const VMEntityClass* m_super = nullptr;
  Factory m_factory;
  std::vector<VMProperty> m_properties;
};

// Entity classes by name (the request-key table and the archive name them).
class VMEntityRegistry {
public:
  static void add(const VMEntityClass& cls);
  // nullptr when no class of that name has been touched yet.
  static const VMEntityClass* find(std::string_view name);
};

#define VM_ENTITY(Class)                                                                                               \
  static const VMEntityClass& entityClass();                                                                           \
  const VMEntityClass& entityClassInfo() const override { return Class::entityClass(); }

class VMEntityBase : public pf::Object {
public:
  VMEntityBase() = default;
  ~VMEntityBase() override = default;

  // The table of VMEntityBase itself: no properties.
  static const VMEntityClass& entityClass();
  virtual const VMEntityClass& entityClassInfo() const { return entityClass(); }

  // Fills the entity from a dictionary or an array (its first element) and
  // returns it. Never fails; see the header comment for the rules.
  VMEntityBase& loadFromDic(const pf::Value& input);
  // Converts and stores one value under a JSON key.
  void setField(const pf::Value& value, std::string_view jsonKey);
  std::string getParmeFromDic(std::string_view jsonKey) const;
  // The name of the nested class registered for the key, or nullopt.
  std::optional<std::string> getClassNameFromDic(std::string_view jsonKey) const;
  // Every property name, superclasses first.
  std::vector<std::string> getAllPropertyArray() const;
  // The names of the properties `cls` declares in its table: its
  // superclasses' first (the most basic first), then its own, each in
  // declaration order. The tables stand in for the run time's property lists.
  static std::vector<std::string> getPropertiesOfClass(const VMEntityClass& cls);

  // The list rule: nullopt when `value` is not an array or `cls` is null; an
  // empty array stays empty; when its first element already is an entity of
  // `cls` the entities are kept; when the first element is not a dictionary,
  // nullopt; else one new entity of `cls` per element, loaded from it (an
  // element that is not a dictionary gives an entity with nothing loaded).
  static std::optional<pf::Array> combineArray(const pf::Value& value, const VMEntityClass* cls);

  enum class Keys { kPropertyNames, kJsonKeys };
  // Property values as plain values (entities as dictionaries), for printing,
  // tests and callers that want a dictionary, keyed by property name or by
  // the JSON key that fills each property; nil properties are left out.
  pf::Value toValue(Keys keys = Keys::kPropertyNames) const;

  // Archived with the entity; not read otherwise.
  pf::Dictionary externFieldDict;

  // pf::Object
  std::string class_name() const override { return entityClassInfo().name(); }
  bool encode(pf::Dictionary& fields) const override;
  void decode(const pf::Dictionary& fields) override;
};

// Reads a decimal number as the device's decimal style does: optional sign,
// digits grouped by thousands with "," or not, optional fraction ("12",
// "1,234", "-3.5", ".5"). Integers that fit become int64, others reals.
// nullopt for anything else (empty, "1e3", "1,5", "12,34", "abc").
std::optional<pf::Value> vmParseDecimalNumber(std::string_view text);
// Trims spaces and tabs at both ends; line breaks stay.
std::string vmTrimSpacesAndTabs(std::string_view text);

// Property-table builders for entity class T (see the header comment).
template <class T>
class VMProps {
public:
  static VMProperty text(std::string name, std::optional<std::string> T::*m, std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kText);
    p.get = [m](const VMEntityBase& e) { const auto& v = self(e).*m; return v ? pf::Value(*v) : pf::Value(); };
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      if (v.is_nil()) self(e).*m = std::nullopt;
      else if (const auto* s = v.if_string()) self(e).*m = *s;
    };
    return p;
  }
  static VMProperty number(std::string name, VMNumber T::*m, std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kNumber);
    p.get = [m](const VMEntityBase& e) { return self(e).*m; };
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      if (v.is_nil() || v.is_number()) self(e).*m = v;
    };
    return p;
  }
  static VMProperty dictionary(std::string name, std::optional<pf::Dictionary> T::*m, std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kDictionary);
    p.get = [m](const VMEntityBase& e) { const auto& v = self(e).*m; return v ? pf::Value(*v) : pf::Value(); };
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      if (v.is_nil()) self(e).*m = std::nullopt;
      else if (const auto* d = v.if_dictionary()) self(e).*m = *d;
    };
    return p;
  }
  static VMProperty array(std::string name, std::optional<pf::Array> T::*m, std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kArray);
    p.get = [m](const VMEntityBase& e) { const auto& v = self(e).*m; return v ? pf::Value(*v) : pf::Value(); };
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      if (v.is_nil()) self(e).*m = std::nullopt;
      else if (const auto* a = v.if_array()) self(e).*m = *a;
    };
    return p;
  }
  static VMProperty object(std::string name, pf::Value T::*m, std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kObject);
    p.get = [m](const VMEntityBase& e) { return self(e).*m; };
    p.set = [m](VMEntityBase& e, const pf::Value& v) { self(e).*m = v; };
    return p;
  }
  template <class E>
  static VMProperty entity(std::string name, std::shared_ptr<E> T::*m, std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kEntity);
    p.elementClass = [] { return &E::entityClass(); };
    p.get = [m](const VMEntityBase& e) { const auto& v = self(e).*m; return v ? pf::Value(pf::ObjectRef(v)) : pf::Value(); };
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      if (v.is_nil()) self(e).*m = nullptr;
      else if (auto obj = v.template object_as<E>()) self(e).*m = std::move(obj);
    };
    return p;
  }
  template <class E>
  static VMProperty list(std::string name, VMEntityList<E> T::*m, std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kEntityList);
    p.elementClass = [] { return &E::entityClass(); };
    p.get = [m](const VMEntityBase& e) {
      const auto& v = self(e).*m;
      if (!v) return pf::Value();
      pf::Array out;
      out.reserve(v->size());
      for (const auto& item : *v) out.emplace_back(item ? pf::Value(pf::ObjectRef(item)) : pf::Value());
      return pf::Value(std::move(out));
    };
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      const auto* a = v.if_array();
      if (a == nullptr) {
        if (v.is_nil()) self(e).*m = std::nullopt;
        return;
      }
      std::vector<std::shared_ptr<E>> out;
      out.reserve(a->size());
      for (const auto& item : *a)
        if (auto obj = item.template object_as<E>()) out.push_back(std::move(obj));
      self(e).*m = std::move(out);
    };
    return p;
  }
  template <class S>
    requires(std::is_same_v<S, std::int64_t> || std::is_same_v<S, double> || std::is_same_v<S, bool>)
  static VMProperty scalar(std::string name, S T::*m) {
    VMProperty p = row(std::move(name), {}, VMPropKind::kScalar);
    p.get = [m](const VMEntityBase& e) { return pf::Value(self(e).*m); };
    p.set = [m](VMEntityBase& e, const pf::Value& v) {
      if (!v.is_number()) return;
      if constexpr (std::is_same_v<S, bool>) self(e).*m = v.to_bool();
      else if constexpr (std::is_same_v<S, double>) self(e).*m = v.to_double();
      else self(e).*m = v.to_int();
    };
    return p;
  }
  // A property whose JSON value goes to `load` unconverted (texts trimmed);
  // get/set give it archiving.
  static VMProperty custom(std::string name, std::function<void(T&, const pf::Value&)> load,
                           std::function<pf::Value(const T&)> get, std::function<void(T&, const pf::Value&)> set,
                           std::string json = {}) {
    VMProperty p = row(std::move(name), std::move(json), VMPropKind::kCustom);
    p.load = [load = std::move(load)](VMEntityBase& e, const pf::Value& v) { load(self(e), v); };
    p.get = [get = std::move(get)](const VMEntityBase& e) { return get(self(e)); };
    p.set = [set = std::move(set)](VMEntityBase& e, const pf::Value& v) { set(self(e), v); };
    return p;
  }

private:
  static VMProperty row(std::string name, std::string json, VMPropKind kind) {
    VMProperty p;
    p.name = std::move(name);
    p.jsonKey = std::move(json);
    p.kind = kind;
    return p;
  }
  // A table of T is only applied to instances of T or its subclasses.
  static T& self(VMEntityBase& e) { return static_cast<T&>(e); }
  static const T& self(const VMEntityBase& e) { return static_cast<const T&>(e); }
};
