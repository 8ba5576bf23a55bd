#pragma once
// What the end-to-end tests read back from the processes they run: a file
// whole (a kernel's output, a stored chunk, a film) and a JSON object (a
// vmkctl --json reply, a stand-in's state).

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vm_e2e {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JSON object `text` holds; null when it holds none (no reply, an error text).
inline Poco::JSON::Object::Ptr parse_object(const std::string& text) {
  try {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
  } catch (const Poco::Exception&) {
    return nullptr;
  }
}

} // namespace vm_e2e
