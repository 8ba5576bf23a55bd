/*
 * Fills entities from JSON, exports them and archives them, driven by tables of properties instead
 * of code per class. Loading goes from loadFromDic, which builds nested entities itself, to
 * setField, which converts a value by the property's kind and stores it through the row's setter.
 * Lists of entities come back to loadFromDic through combineArray. Export and archiving read the
 * same rows through their getters. Tables are linked to their superclass's table, and a
 * mutex-guarded registry finds them by name.
 */
#include "app/Utility/VMEntityBase.h"

#include "app/Utility/VMUtility_UrlString.h"
#include "platform/KeyedArchive.h"

#include <charconv>
#include <map>
#include <mutex>

namespace {

struct EntityBaseRegistry {
  std::mutex mutex;
  // Holds bare pointers, so a registered table must stay at its address for as long as names are
  // looked up. The transparent comparator lets find() search by string_view without building a
  // string.
  std::map<std::string, const VMEntityClass*, std::less<>> classes; // guarded by mutex
};

EntityBaseRegistry& entity_base_registry() {
  // Never deleted, so the registry and its mutex can still be used while other static objects are
  // being destroyed.
  static auto* r = new EntityBaseRegistry();
  return *r;
}

// Archive key of the extra dictionary. encode writes it after the properties, so a property of
// this name would be overwritten.
constexpr const char* kExternFieldDict = "externFieldDict";

} // namespace

// --- VMEntityClass ------------------------------------------------------------

VMEntityClass::VMEntityClass(std::string name, const VMEntityClass* super, Factory factory,
                             std::vector<VMProperty> properties)
    : m_name(std::move(name)), m_super(super), m_factory(std::move(factory)), m_properties(std::move(properties)) {
  registerSelf();
}

void VMEntityClass::registerSelf() const {
  VMEntityRegistry::add(*this);
  // The archive gets its own copy of the factory and does not reach back into the table to make an
  // object.
  pf::KeyedArchive::register_class(m_name, [factory = m_factory] { return std::shared_ptr<pf::Object>(factory()); });
}

// Classes are compared by the address of their table, which works because each class has a single
// table. A class counts as a kind of itself.
bool VMEntityClass::isKindOf(const VMEntityClass& other) const {
  for (const VMEntityClass* c = this; c != nullptr; c = c->m_super)
    if (c == &other) return true;
  return false;
}

// Null when the table has no factory; callers in this code check for it before loading.
std::shared_ptr<VMEntityBase> VMEntityClass::make() const { return m_factory ? m_factory() : nullptr; }

// The first match wins, so a row in a subclass hides a superclass's row of the same name. The
// pointer stays valid as long as the table, whose rows do not change after construction.
const VMProperty* VMEntityClass::property(std::string_view name) const {
  for (const VMEntityClass* c = this; c != nullptr; c = c->m_super)
    for (const auto& p : c->m_properties)
      if (p.name == name) return &p;
  return nullptr;
}

// Only renames are searched. With a row "thingId" filled by "id", the key "id" gives "thingId",
// and the key "thingId" comes back unchanged and so reaches the same property. An unknown key also
// comes back unchanged, and the caller then finds no property for it.
std::string VMEntityClass::propertyNameForJsonKey(std::string_view key) const {
  for (const VMEntityClass* c = this; c != nullptr; c = c->m_super)
    for (const auto& p : c->m_properties)
      if (!p.jsonKey.empty() && p.jsonKey == key) return p.name;
  return std::string(key);
}

const VMEntityClass* VMEntityClass::nestedClassForJsonKey(std::string_view key) const {
  // The superclass registers first and the first registration of a key stands.
  std::vector<const VMEntityClass*> chain;
  for (const VMEntityClass* c = this; c != nullptr; c = c->m_super) chain.push_back(c);
  // Walks from the most basic class down, the opposite of property(). Only single nested entities
  // count; a list's element class is not reported here.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& p : (*it)->m_properties)
      if (p.kind == VMPropKind::kEntity && p.effectiveJsonKey() == key && p.elementClass) return p.elementClass();
  return nullptr;
}

std::vector<const VMProperty*> VMEntityClass::allProperties() const {
  std::vector<const VMEntityClass*> chain;
  for (const VMEntityClass* c = this; c != nullptr; c = c->m_super) chain.push_back(c);
  std::vector<const VMProperty*> out;
  // The chain was collected from the class upwards, so reading it backwards puts superclasses
  // first: for B derived from A, A's rows come before B's. A name declared in both appears twice.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& p : (*it)->m_properties) out.push_back(&p);
  return out;
}

void VMEntityRegistry::add(const VMEntityClass& cls) {
  auto& r = entity_base_registry();
  std::lock_guard lock(r.mutex);
  // A later class with the same name replaces the earlier one.
  r.classes[cls.name()] = &cls;
}

const VMEntityClass* VMEntityRegistry::find(std::string_view name) {
  auto& r = entity_base_registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

// --- helpers --------------------------------------------------------------------

std::string vmTrimSpacesAndTabs(std::string_view text) {
  const auto b = text.find_first_not_of(" \t");
  // Covers empty and all-blank text. Without this return, substr would be called with npos and
  // throw.
  if (b == std::string_view::npos) return {};
  const auto e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

// Works in three stages: checks the comma groups and removes them, checks that the rest is only a
// sign, digits and at most one point, then converts it. Because the characters are checked first,
// from_chars never gets to accept forms such as "1e3", "inf" or "nan".
std::optional<pf::Value> vmParseDecimalNumber(std::string_view input) {
  // The device's decimal style groups the whole part by thousands with ","
  // ("1,234" is 1234): well-formed groups are read without their commas.
  std::string ungrouped;
  if (input.find(',') != std::string_view::npos) {
    const size_t start = !input.empty() && (input[0] == '+' || input[0] == '-') ? 1 : 0;
    const size_t point = input.find('.');
    // The whole part without sign or fraction: for "-1,234.5" start is 1 and point is 6, which
    // leaves "1,234".
    const std::string_view whole = input.substr(start, point == std::string_view::npos ? input.npos : point - start);
    size_t group = 0;
    bool first = true;
    for (const char c : whole) {
      if (c == ',') {
        // The first group may have one to three digits, each later one exactly three. "1234,567"
        // fails here because its first group has four, and ",123" because its first group is
        // empty.
        if (group == 0 || (first ? group > 3 : group != 3)) return std::nullopt;
        first = false;
        group = 0;
      } else {
        ++group;
      }
    }
    // The last group has no comma after it, so it is checked here: "12,34" ends with a group of
    // two and is refused. Other characters are counted like digits in this loop and refused by the
    // digit scan below.
    if (group != 3) return std::nullopt;
    for (const char c : input)
      if (c != ',') ungrouped += c;
    // Commas in the fraction are not seen by the group check: "123.4,5" passes it with a whole
    // part of "123" and is refused here.
    if (point != std::string_view::npos && input.find(',', point) != std::string_view::npos) return std::nullopt;
  }
  const std::string_view text = ungrouped.empty() ? input : std::string_view(ungrouped);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t int_begin = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t int_digits = i - int_begin;
  size_t frac_digits = 0;
  bool has_point = false;
  if (i < text.size() && text[i] == '.') {
    has_point = true;
    ++i;
    const size_t frac_begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    frac_digits = i - frac_begin;
  }
  // Everything must have been consumed and at least one digit seen. "1e3" stops at the "e", and a
  // lone sign or point has no digits.
  if (i != text.size() || int_digits + frac_digits == 0) return std::nullopt;
  const std::string_view body = text.substr(int_begin);
  if (!has_point) {
    std::int64_t value = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    // The value was read without its sign, so it is not negative and negating it cannot overflow.
    // Text too large for int64, such as "9223372036854775808", fails here and is read as a real
    // below; the same digits with a minus also become a real.
    if (r.ec == std::errc() && r.ptr == body.data() + body.size()) return pf::Value(negative ? -value : value);
  }
  // The sign was taken above; a bare fraction (".5") gets its leading zero.
  std::string digits = (int_digits == 0 ? "0" : "") + std::string(body);
  double real = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), real);
  // A number outside the range of double is refused, not turned into infinity or zero.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return pf::Value(negative ? -real : real);
}

// --- VMEntityBase -----------------------------------------------------------------

const VMEntityClass& VMEntityBase::entityClass() {
  // The root of the class chains: its null superclass is what ends each walk up.
  static const VMEntityClass c = VMEntityClass::define<VMEntityBase>("VMEntityBase", nullptr, {});
  return c;
}

std::string VMEntityBase::getParmeFromDic(std::string_view jsonKey) const {
  return entityClassInfo().propertyNameForJsonKey(jsonKey);
}

std::optional<std::string> VMEntityBase::getClassNameFromDic(std::string_view jsonKey) const {
  const VMEntityClass* nested = entityClassInfo().nestedClassForJsonKey(jsonKey);
  if (nested == nullptr) return std::nullopt;
  return nested->name();
}

std::vector<std::string> VMEntityBase::getAllPropertyArray() const {
  return getPropertiesOfClass(entityClassInfo());
}

std::vector<std::string> VMEntityBase::getPropertiesOfClass(const VMEntityClass& cls) {
  std::vector<std::string> out;
  for (const auto* p : cls.allProperties())
    out.push_back(p->name);
  return out;
}

// Anything that is neither a dictionary nor an array starting with one leaves the entity as it
// was. Properties whose keys are absent keep their values, so loading twice merges the second
// input over the first.
VMEntityBase& VMEntityBase::loadFromDic(const pf::Value& input) {
  const pf::Value* source = &input;
  if (const auto* array = input.if_array()) {
    if (array->empty()) return *this;
    source = &array->front();
  }
  const auto* dict = source->if_dictionary();
  if (dict == nullptr) return *this;
  const VMEntityClass& cls = entityClassInfo();
  for (const auto& [key, value] : *dict) {
    if (value.is_nil()) continue;
    // A dictionary under a key without a nested class falls through to setField, where dictionary,
    // object and custom properties can take it.
    if (value.if_dictionary() != nullptr) {
      if (const VMEntityClass* nested = cls.nestedClassForJsonKey(key)) {
        auto child = nested->make();
        if (!child) continue;
        // The child is filled through its own class's table before it is stored, so deeper levels
        // are built by the same recursion.
        child->loadFromDic(value);
        if (const VMProperty* p = cls.property(cls.propertyNameForJsonKey(key)); p != nullptr && p->set) {
          p->set(*this, pf::Value(pf::ObjectRef(child)));
        }
        // The value has been dealt with, even when no property took the child, so it must not
        // reach setField as well.
        continue;
      }
    }
    setField(value, key);
  }
  return *this;
}

void VMEntityBase::setField(const pf::Value& value, std::string_view jsonKey) {
  const bool is_text = value.if_string() != nullptr;
  // Nil and entity objects stop here, so a null passed directly to setField does not clear a
  // member.
  if (!is_text && !value.is_number() && value.if_array() == nullptr && value.if_dictionary() == nullptr) return;
  const VMEntityClass& cls = entityClassInfo();
  const VMProperty* p = cls.property(cls.propertyNameForJsonKey(jsonKey));
  if (p == nullptr) return;
  // Trimmed once for all kinds, so custom loaders and object properties get trimmed text too.
  const pf::Value v = is_text ? pf::Value(vmTrimSpacesAndTabs(*value.if_string())) : value;
  // A text, number or entity member cannot hold a list or a dictionary the
  // server sent in its place: such a value is left out and the member keeps
  // what it had (readers never meet a list where they read a text).
  switch (p->kind) {
  case VMPropKind::kText:
    if (v.if_string()) p->set(*this, v);
    else if (v.is_number()) p->set(*this, pf::Value(VMUtility_UrlString::textOfValue(v)));
    break;
  case VMPropKind::kNumber:
    if (v.is_number()) {
      p->set(*this, v);
    } else if (const auto* s = v.if_string()) {
      auto number = vmParseDecimalNumber(*s);
      // Text that is no number clears the member: "1,234" stores 1234, but "abc" replaces an
      // earlier value with nil.
      p->set(*this, number ? *number : pf::Value());
    }
    break;
  case VMPropKind::kDictionary:
  case VMPropKind::kArray:
  case VMPropKind::kObject:
    // No check by kind is needed here: the dictionary and array setters ignore values of another
    // type, and object properties take whatever arrives.
    p->set(*this, v);
    break;
  case VMPropKind::kEntity:
    break; // a dictionary under its key was made an entity above; see the switch
  case VMPropKind::kEntityList: {
    auto converted = combineArray(v, p->elementClass ? p->elementClass() : nullptr);
    // When combineArray refuses the value, such as a text or a list of numbers, the list becomes
    // nil and does not keep its earlier elements. An empty array is stored as an empty list, which
    // differs from nil.
    p->set(*this, converted ? pf::Value(std::move(*converted)) : pf::Value());
    break;
  }
  case VMPropKind::kScalar:
    break;
  case VMPropKind::kCustom:
    if (p->load) p->load(*this, v);
    break;
  }
}

std::optional<pf::Array> VMEntityBase::combineArray(const pf::Value& value, const VMEntityClass* cls) {
  const auto* array = value.if_array();
  if (cls == nullptr || array == nullptr) return std::nullopt;
  if (array->empty()) return pf::Array{};
  // Only the first element is tested. If it already is a matching entity, the whole array is
  // returned as it stands, without looking at the others.
  if (auto first = array->front().object_as<VMEntityBase>(); first && first->entityClassInfo().isKindOf(*cls)) {
    return *array;
  }
  if (array->front().if_dictionary() == nullptr) return std::nullopt;
  pf::Array out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    auto entity = cls->make();
    // One failed creation gives up the whole list, so the result never has fewer elements than the
    // input.
    if (!entity) return std::nullopt;
    entity->loadFromDic(element);
    out.emplace_back(pf::ObjectRef(entity));
  }
  return out;
}

namespace {

// Turns entities into dictionaries and goes through arrays at any depth; other values,
// dictionaries included, pass unchanged. Together with toValue it recurses, so entities must not
// refer back to themselves.
pf::Value plain(const pf::Value& v, VMEntityBase::Keys keys) {
  if (auto entity = v.object_as<VMEntityBase>()) return entity->toValue(keys);
  if (const auto* a = v.if_array()) {
    pf::Array out;
    out.reserve(a->size());
    for (const auto& item : *a) out.push_back(plain(item, keys));
    return out;
  }
  return v;
}

} // namespace

pf::Value VMEntityBase::toValue(Keys keys) const {
  pf::Dictionary out;
  for (const auto* p : entityClassInfo().allProperties()) {
    pf::Value v = p->get ? p->get(*this) : pf::Value();
    // Scalars are left out under JSON keys because loading never fills them from JSON; under
    // property names they are kept.
    if (v.is_nil() || (keys == Keys::kJsonKeys && p->kind == VMPropKind::kScalar)) continue;
    out.emplace(keys == Keys::kJsonKeys ? p->effectiveJsonKey() : p->name, plain(v, keys));
  }
  return out;
}

bool VMEntityBase::encode(pf::Dictionary& fields) const {
  for (const auto* p : entityClassInfo().allProperties()) {
    pf::Value v = p->get ? p->get(*this) : pf::Value();
    // Values are stored as the getter gives them: nested entities stay objects for the archive,
    // where toValue would flatten them into dictionaries. A nil property gets no entry, so decode
    // leaves that member alone.
    if (!v.is_nil()) fields[p->name] = std::move(v);
  }
  fields[kExternFieldDict] = externFieldDict;
  return true;
}

void VMEntityBase::decode(const pf::Dictionary& fields) {
  for (const auto* p : entityClassInfo().allProperties()) {
    auto it = fields.find(p->name);
    // Stored values go straight to the setter without setField's trimming or conversion, since
    // they were already converted when the entity was loaded.
    if (it != fields.end() && p->set) p->set(*this, it->second);
  }
  // A missing entry, or one that is not a dictionary, leaves the current extra dictionary in
  // place.
  if (auto it = fields.find(kExternFieldDict); it != fields.end() && it->second.if_dictionary()) {
    externFieldDict = *it->second.if_dictionary();
  }
}
