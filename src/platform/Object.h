#pragma once
// The base of application objects that travel inside a Value: an entity in a
// notification's object or user info, a list of entities in an archive.
// Owned by shared_ptr; a Value holding one compares by identity.
//
// Archiving: an object that the keyed archive should store fills `fields`
// with its state by name in encode() and reads it back in decode(); its class
// registers a factory under class_name() (KeyedArchive::register_class) so the
// archive can make a fresh instance when reading. Classes that never travel
// through an archive keep the defaults.

#include <map>
#include <string>

namespace platform::foundation {

class Value;
using Dictionary = std::map<std::string, Value, std::less<>>;

class Object {
public:
  virtual ~Object() = default;

  // The stable name the archive records for this class.
  virtual std::string class_name() const = 0;
  // Fills `fields`; false when this class is not archivable.
  virtual bool encode(Dictionary& fields) const;
  // Restores state from `fields` on a fresh instance made by the registered
  // factory. A missing field leaves its property at the constructor's value.
  virtual void decode(const Dictionary& fields);
};

} // namespace platform::foundation
