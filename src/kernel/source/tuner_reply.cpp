/*
 * Walks the JSON stored by set_body() from the outside in, checking each level's type before
 * reading into it. URLs are resolved and added to the shared table one at a time, so a late bad
 * entry returns kUnreadable with earlier ones kept.
 */
#include "kernel/source/tuner_reply.h"

#include <arpa/inet.h>
#include <json/json.h>

#include <Poco/URI.h>

#include <memory>

#include "kernel/common/VmNet.h"
#include "kernel/source/tuner_ms_table.h"

int tuner_reply::parse(const std::string& hash) const {
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    // Nesting past the stack limit throws rather than failing the parse.
    if (!reader->parse(m_body.data(), m_body.data() + m_body.size(), &root, &errors)) return kUnreadable;
  } catch (const Json::Exception&) {
    return kUnreadable;
  }
  // A keyed lookup on an array or string would throw, and no try block covers these lines. A
  // missing key reads as null and fails the next check.
  if (!root.isObject()) return kUnreadable;
  const Json::Value& result = root["return"];
  if (!result.isString()) return kUnreadable;
  if (result.asString() == "error") return kError;
  if (result.asString() != "succ") return kUnreadable;
  const Json::Value& playlist = root["playlist"];
  if (!playlist.isArray() || playlist.empty()) return kUnreadable;
  const Json::Value& first = playlist[0];
  if (!first.isObject()) return kUnreadable;
  const Json::Value& urls = first["urls"];
  if (!urls.isArray()) return kUnreadable;
  try {
    Json::ArrayIndex n = 0;
    for (const Json::Value& url : urls) {
      // Entry 65 ends the loop unchecked, still with kOk; an empty list also gives kOk.
      if (n++ >= kMaxUrls) break;
      if (!url.isString()) return kUnreadable;
      const Poco::URI uri(url.asString());
      if (uri.getHost().empty()) return kUnreadable;
      // The address comes in network byte order; the table takes host order.
      const uint32_t ip = resolve_host(uri.getHost());
      if (ip == 0) return kUnreadable;
      // Only the host and port count: whatever its scheme, a media server
      // is one media server, spoken to as the task's kind needs.
      tuner_ms_table::instance().add(hash, ntohl(ip), uri.getPort() == 0 ? 80 : uri.getPort());
    }
  } catch (const std::exception&) {
    return kUnreadable;
  }
  return kOk;
}
