#pragma once
// The keyed archive: one self-describing, versioned format for value trees
// and the application objects inside them (entities, records), used by the
// HTTP cache, the pasteboard copy of the device identifier and a few stores.
//
// Format (UTF-8 JSON): {"format": "velmorin.keyed-archive", "version": 1,
// "root": node}. A node is null, true/false, a string, an integer (int64), an
// array of nodes, or an object with exactly one tag:
//   {"real": "<shortest text>"}  {"data": "<base64>"}
//   {"date": "<seconds since 1970>"}  {"dict": {key: node, ...}}
//   {"object": {"class": "<class name>", "fields": {key: node, ...}}}
// Tags keep every kind apart (1, 1.0 and true stay distinct) and let
// dictionary keys be any text.
//
// Objects: archived through Object::encode; read back by the factory
// registered under their class name, then Object::decode. Reading an unknown
// class, a newer version or malformed bytes is an error, never a crash.
// Nesting is capped at kMaxDepth both ways (which also stops cycles).

#include "platform/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class KeyedArchive {
public:
  static constexpr const char* kFormat = "velmorin.keyed-archive";
  static constexpr int kVersion = 1;
  static constexpr size_t kMaxDepth = 256;

  using Factory = std::function<std::shared_ptr<Object>()>;

  // Registers how to make a fresh instance of `class_name` when reading.
  // Registering a name again replaces its factory. Thread-safe.
  static void register_class(const std::string& class_name, Factory factory);
  template <class T>
  static void register_class(const std::string& class_name) {
    register_class(class_name, [] { return std::make_shared<T>(); });
  }

  static std::optional<Data> archive(const Value& root, std::string* error = nullptr);
  static std::optional<Value> unarchive(std::string_view bytes, std::string* error = nullptr);
  static std::optional<Value> unarchive(const Data& bytes, std::string* error = nullptr) {
    return unarchive(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  }

  // Atomic write; the previous file stays whole when it fails.
  static bool archive_to_file(const std::string& path, const Value& root, std::string* error = nullptr);
  static std::optional<Value> unarchive_file(const std::string& path, std::string* error = nullptr);
};

} // namespace platform::foundation
