#pragma once
// The query-string builder behind every web-API and statistics URL, and two
// small edits of query strings. Stateless; any thread.
//
// Query rule: keys in ascending, case-sensitive order ("Z" before "a"), the
// first pair joined with "?" unless the URL already holds a "?", the rest
// with "&"; keys are written as they are, values as their text (numbers in
// decimal) escaped by urlArgs_stringByEscapingForURLArgument.

#include "app/Utility/VmpFoundation.h"

#include <optional>
#include <string>
#include <string_view>

class VMUtility_UrlString {
public:
  static std::string urlWithJointUrl(std::string_view url, const pf::Dictionary& params);

  // Sets one parameter in `url` in place and returns it. The first rule that
  // applies wins: no "?" appends ?K=V; a trailing "?" appends K=V; a URL that
  // ends with "?K=" or "&K=" gets V; an empty "&K=" / "?K=" in the middle
  // ("&K=&") gets V after its "="; a parameter that already has a value keeps
  // it; otherwise K=V is appended after "&" (one is added when missing). An
  // empty key leaves the URL unchanged.
  static std::string& addKeyValueToURL(std::string_view key, std::string_view value, std::string& url);

  // The raw (still escaped) value of `key`; nullopt when the key is absent
  // or appears more than once.
  static std::optional<std::string> getURLParamValueWithKey(std::string_view url, std::string_view key);

  // The text a value contributes to a query: strings as they are, integers
  // and reals in shortest decimal form, booleans as 1 or 0; other kinds as
  // their description.
  static std::string textOfValue(const pf::Value& value);
  // A text field of a reply record, read as the entity model reads a text
  // property: a text trimmed of spaces and tabs at both ends, a number or
  // boolean as its decimal text (10001 "10001", true "1"); nullopt for null,
  // lists and objects.
  static std::optional<std::string> entityTextOfValue(const pf::Value& value);
};
