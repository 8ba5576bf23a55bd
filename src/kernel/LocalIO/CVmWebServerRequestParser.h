#pragma once
// A player request head turned into named fields. Everything the parser learns
// lives in the message's one case-insensitive field collection, written in
// this order (a later write of the same name wins): the header fields of the
// head, the query pairs of the request target, "range_begin"/"range_end" from
// a "Range: bytes=a-b" field, then the path fields of a subclass. The parser
// does no percent-decoding.
//
// Not thread-safe; owned by one handler on the pool thread.

#include <string>
#include <string_view>

#include <Poco/Net/HTTPRequest.h>

class CVmWebServerRequestParser : public Poco::Net::HTTPRequest {
public:
  CVmWebServerRequestParser() = default;
  ~CVmWebServerRequestParser() override = default;

  // Reads the head at the start of `text` (bytes after its empty line are
  // ignored). 0, or -1 when the head is malformed (bad request line, field
  // limits exceeded); the fields read before the fault may remain.
  virtual int parse(const std::string& text);

  // Stores the name=value pairs of `query`; answers how many.
  int parse_query(std::string_view query);
  // Derives range_begin/range_end from a Range value; -1 (and the Range field
  // erased) when it is not of the form "bytes=a-b".
  int parse_range(const std::string& value);

  // The field's value, or the empty text when the request lacks it.
  std::string field(const std::string& name) const;
  bool has_field(const std::string& name) const { return has(name); }
  // "Connection" other than "Close" (any case); without it, HTTP/1.1 only.
  bool keep_alive_state() const;
};
