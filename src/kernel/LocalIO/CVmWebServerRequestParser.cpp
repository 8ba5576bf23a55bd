/*
 * Lets Poco read the head, then adds query pairs and range ends to the same field collection
 * through set(), which replaces an earlier value. Subclasses call parse() first and add their path
 * fields only when it returns 0.
 */
#include "kernel/LocalIO/CVmWebServerRequestParser.h"

#include <sstream>

#include <Poco/Exception.h>
#include <Poco/String.h>

#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kWebServerRequestParserDumpCategory = 27;
}

int CVmWebServerRequestParser::parse(const std::string& text) {
  // Poco reports a malformed head by throwing; callers get -1 instead.
  try {
    std::istringstream in(text);
    read(in);
  } catch (const Poco::Exception&) {
    return -1;
  } catch (const std::exception&) {
    return -1;
  }
  const std::string& target = getURI();
  const auto question = target.find('?');
  if (question != std::string::npos) parse_query(std::string_view(target).substr(question + 1));
  // Runs after the query pairs are stored, so a pair named Range is what gets split.
  if (has("Range")) parse_range(get("Range"));
  return 0;
}

int CVmWebServerRequestParser::parse_query(std::string_view q) {
  int count = 0;
  size_t start = 0;
  size_t eq = q.find('=');
  // An empty name ends the whole scan, not just its pair. For "a=1&b=", eq goes 1 then 5; the
  // second value would start at 6, the text's end, so it is stored empty.
  while (eq != std::string_view::npos && eq > start) {
    const std::string name(q.substr(start, eq - start));
    const size_t v = eq + 1;
    std::string value;
    bool last = false;
    if (v >= q.size()) {
      last = true;
    } else {
      const size_t amp = q.find('&', v);
      if (amp == std::string_view::npos) {
        value = std::string(q.substr(v));
        last = true;
      } else {
        value = std::string(q.substr(v, amp - v));
        start = amp + 1;
      }
    }
    set(name, value);
    ++count;
    if (last) break;
    eq = q.find('=', start);
  }
  return count;
}

int CVmWebServerRequestParser::parse_range(const std::string& value) {
  static const std::string kPrefix = "bytes=";
  const auto b = value.find(kPrefix);
  if (b == std::string::npos) {
    // parse() passes a reference to this very field, so value must not be read after the erase.
    erase("Range");
    return -1;
  }
  const std::string rest = value.substr(b + kPrefix.size());
  const auto d = rest.find('-');
  if (d == std::string::npos) {
    erase("Range");
    return -1;
  }
  std::string begin = rest.substr(0, d);
  std::string end = rest.substr(d + 1);
  if (begin.empty()) begin = "0";
  // Both ends stay text, unchecked as numbers: "bytes=100-" stores "100" and "0".
  if (end.empty()) end = "0";
  set("range_begin", begin);
  set("range_end", end);
  if (log_enabled(1301)) log_write(1301, VM::format("%1%|%2%", begin, end));
  if (dump_enabled(kWebServerRequestParserDumpCategory))
    dump_write(kWebServerRequestParserDumpCategory,
               VM::format("|request parser|begin=%1%|end=%2%|", begin, end));
  return 0;
}

std::string CVmWebServerRequestParser::field(const std::string& name) const {
  // Poco's get() throws for a missing name, hence the has() test.
  return has(name) ? get(name) : std::string();
}

bool CVmWebServerRequestParser::keep_alive_state() const {
  if (has("Connection")) return Poco::icompare(get("Connection"), std::string("Close")) != 0;
  return getVersion() == HTTP_1_1;
}
