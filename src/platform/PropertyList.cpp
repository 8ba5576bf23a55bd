/*
 * Turns XML property lists into Value trees and back. For reading, a Reader moves one position
 * forward through the text; element() picks the conversion by tag name, and dict() and array()
 * call it again one level deeper. A failure travels up as nullopt while its message waits in the
 * reader. For writing, write_value() walks the tree and appends indented text. The file functions
 * put AtomicFile around these two paths, and both recursions are bounded by kMaxDepth.
 */
#include "platform/PropertyList.h"

#include "foundation/VmUtf.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform::foundation {
namespace {

// The four characters XML counts as white space. Unlike std::isspace, this does not depend on the
// locale and is defined for negative char values, which UTF-8 bytes can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void append_utf8(std::string& out, uint32_t cp) {
  out += VM::utf32_to_utf8(std::wstring(1, static_cast<wchar_t>(cp)));
}

// A recursive-descent reader of the property-list subset of XML.
class Reader {
public:
  // Only a view is kept, so the text must outlive the reader; parse() meets this with a local
  // reader.
  explicit Reader(std::string_view text) : m_text(text) {}

  // Takes a root with or without the plist wrapper. element() consumes the end tag of whatever it
  // reads, so only the wrapper's own end tag is closed here. Depth starts at 1 inside plist and at
  // 0 for a bare root.
  std::optional<Value> document() {
    // A UTF-8 byte order mark is stepped over; otherwise open_tag() would find it where '<' must
    // stand.
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;
    if (!skip_misc()) return std::nullopt;
    std::string name;
    bool empty = false;
    if (!open_tag(name, empty)) return std::nullopt;
    std::optional<Value> root;
    if (name == "plist") {
      if (empty) return fail("empty plist element");
      if (!skip_misc()) return std::nullopt;
      if (looking_at("</")) {
        root = Value(Dictionary{}); // an empty plist reads as an empty dictionary
      } else {
        std::string inner;
        bool inner_empty = false;
        if (!open_tag(inner, inner_empty)) return std::nullopt;
        root = element(inner, inner_empty, 1);
        if (!root) return std::nullopt;
        if (!skip_misc()) return std::nullopt;
      }
      if (!close_tag("plist")) return std::nullopt;
    } else {
      root = element(name, empty, 0);
      if (!root) return std::nullopt;
    }
    if (!skip_misc()) return std::nullopt;
    if (m_pos != m_text.size()) return fail("text after the root element");
    return root;
  }

  const std::string& error() const { return m_error; }

private:
  // The first failure wins, so callers on the way up can just return nullopt. The offset is where
  // reading had got to, not where the bad text begins: "<plist><integer>12abc</integer></plist>"
  // reports offset 31, just after </integer>.
  std::nullopt_t fail(const std::string& message) {
    if (m_error.empty()) m_error = message + " at offset " + std::to_string(m_pos);
    return std::nullopt;
  }

  // substr() shortens the piece near the end of the text, so the comparison is then false rather
  // than out of bounds. It needs m_pos to be at most the text's size, which the methods here keep.
  bool looking_at(std::string_view s) const { return m_text.substr(m_pos, s.size()) == s; }

  bool skip_until(std::string_view end) {
    const size_t at = m_text.find(end, m_pos);
    if (at == std::string_view::npos) {
      fail("unterminated construct");
      return false;
    }
    m_pos = at + end.size();
    return true;
  }

  // White space, processing instructions, comments and a document type.
  bool skip_misc() {
    // Loops because these constructs may follow each other in any number and order. It stops with
    // true at the first thing that is none of them, the end of the text included, and leaves the
    // judgement to the caller.
    for (;;) {
      while (m_pos < m_text.size() && is_space(m_text[m_pos])) ++m_pos;
      if (looking_at("<?")) {
        if (!skip_until("?>")) return false;
      } else if (looking_at("<!--")) {
        if (!skip_until("-->")) return false;
      } else if (looking_at("<!DOCTYPE")) {
        // Skip to the closing '>', past an internal subset in brackets.
        int bracket = 0;
        for (;; ++m_pos) {
          if (m_pos >= m_text.size()) {
            fail("unterminated document type");
            return false;
          }
          const char c = m_text[m_pos];
          if (c == '[') ++bracket;
          if (c == ']') --bracket;
          // In <!DOCTYPE plist [<!ENTITY a "b">]> the first '>' comes while bracket is 1 and is
          // passed over; only the last one, back at 0, ends the skip.
          if (c == '>' && bracket <= 0) {
            ++m_pos;
            break;
          }
        }
      } else {
        return true;
      }
    }
  }

  // Reads "<name attr='v' ...>" or "<name .../>".
  bool open_tag(std::string& name, bool& empty) {
    // An end tag is refused as well, so a place that needs a value, such as after a key, fails on
    // </dict>.
    if (!looking_at("<") || looking_at("</")) {
      fail("expected an element");
      return false;
    }
    ++m_pos;
    const size_t start = m_pos;
    while (m_pos < m_text.size() && !is_space(m_text[m_pos]) && m_text[m_pos] != '>' && m_text[m_pos] != '/') ++m_pos;
    name = std::string(m_text.substr(start, m_pos - start));
    if (name.empty()) {
      fail("element without a name");
      return false;
    }
    for (;;) {
      if (m_pos >= m_text.size()) {
        fail("unterminated tag");
        return false;
      }
      const char c = m_text[m_pos];
      // A quoted value is jumped over whole, so a '>' or "/>" inside it does not end the tag.
      // Attributes are not kept.
      if (c == '"' || c == '\'') {
        const size_t end = m_text.find(c, m_pos + 1);
        if (end == std::string_view::npos) {
          fail("unterminated attribute");
          return false;
        }
        m_pos = end + 1;
      } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '>') {
        m_pos += 2;
        empty = true;
        return true;
      } else if (c == '>') {
        ++m_pos;
        empty = false;
        return true;
      } else {
        ++m_pos;
      }
    }
  }

  bool close_tag(std::string_view name) {
    while (m_pos < m_text.size() && is_space(m_text[m_pos])) ++m_pos;
    if (!looking_at("</")) {
      fail("expected </" + std::string(name) + ">");
      return false;
    }
    m_pos += 2;
    if (m_text.substr(m_pos, name.size()) != name) {
      fail("mismatched end tag, expected </" + std::string(name) + ">");
      return false;
    }
    m_pos += name.size();
    while (m_pos < m_text.size() && is_space(m_text[m_pos])) ++m_pos;
    // The comparison above covers only the first characters of the name; requiring '>' here, after
    // optional white space, is what rejects </dictx> for dict.
    if (!looking_at(">")) {
      fail("malformed end tag");
      return false;
    }
    ++m_pos;
    return true;
  }

  // Character content up to the next element or end tag, with references
  // decoded, CDATA taken as is and comments dropped.
  std::optional<std::string> text() {
    std::string out;
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      if (c == '<') {
        if (looking_at("<![CDATA[")) {
          // Nine is the length of the opening <![CDATA[ and the three below that of ]]>. Nothing
          // in between is decoded, so & and < stay as written.
          m_pos += 9;
          const size_t end = m_text.find("]]>", m_pos);
          if (end == std::string_view::npos) return fail("unterminated CDATA");
          out.append(m_text.substr(m_pos, end - m_pos));
          m_pos = end + 3;
          continue;
        }
        if (looking_at("<!--")) {
          if (!skip_until("-->")) return std::nullopt;
          continue;
        }
        // m_pos stays on the '<' for close_tag() to read. A child element inside a string
        // therefore fails there with "expected </string>".
        return out;
      }
      if (c == '&') {
        const size_t end = m_text.find(';', m_pos);
        // Distance from '&' to ';', which leaves up to 11 characters for the name. The longest
        // code point, #x10FFFF, needs 8, so a stray '&' with a ';' far down the text is reported
        // here.
        if (end == std::string_view::npos || end - m_pos > 12) return fail("malformed reference");
        const std::string_view ref = m_text.substr(m_pos + 1, end - m_pos - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
          uint32_t cp = 0;
          const bool hex = ref[1] == 'x' || ref[1] == 'X';
          const std::string_view digits = ref.substr(hex ? 2 : 1);
          auto res = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
          // Besides digits that are missing, followed by other characters or too large, this
          // refuses zero, surrogates and values past the end of Unicode. For &#x4E2D; the "#x" is
          // cut and 4E2D read in base 16; for &#25991; only the '#' is cut and base 10 is used.
          if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() || cp == 0 ||
              cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return fail("bad character reference");
          append_utf8(out, cp);
        } else {
          return fail("unknown entity &" + std::string(ref) + ";");
        }
        m_pos = end + 1;
        continue;
      }
      out += c;
      ++m_pos;
    }
    return fail("unexpected end of input");
  }

  // A self-closing tag has no end tag to look for, so it gives an empty string at once. <string/>
  // is then valid, while <integer/> fails later for want of digits.
  std::optional<std::string> simple_content(const std::string& name, bool empty) {
    if (empty) return std::string();
    auto t = text();
    if (!t) return std::nullopt;
    if (!close_tag(name)) return std::nullopt;
    return t;
  }

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
  }

  // Reads one value whose opening tag has already been consumed, up to and including its end tag.
  // Scalars share one path: take the text, then convert it by tag name.
  std::optional<Value> element(const std::string& name, bool empty, size_t depth) {
    // Tested before going down, which bounds the stack used by hostile nesting. With a bare root
    // at depth 0, the 258th nested <array> has depth 257 and is the first one refused.
    if (depth > PropertyList::kMaxDepth) return fail("nesting deeper than " + std::to_string(PropertyList::kMaxDepth));
    if (name == "dict") return dict(empty, depth);
    if (name == "array") return array(empty, depth);
    if (name == "true" || name == "false") {
      // The long form <true></true> is taken too, with nothing but white space between the tags.
      if (!empty && !close_tag(name)) return std::nullopt;
      return Value(name == "true");
    }
    auto content = simple_content(name, empty);
    if (!content) return std::nullopt;
    // Returned before the trim below, because white space belongs to a string; for the other kinds
    // it is only layout, so " 3 " reads as the integer 3.
    if (name == "string") return Value(std::move(*content));
    const std::string_view t = trim(*content);
    if (name == "integer") {
      int64_t n = 0;
      std::string_view digits = t;
      // from_chars accepts a minus sign but no plus, so the plus is removed first.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // The end pointer must reach the end of the digits: for 12abc the conversion succeeds with
      // 12 but stops early. 9223372036854775808, one above the int64 maximum, fails through
      // res.ec.
      if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return fail("bad integer \"" + std::string(t) + "\"");
      return Value(n);
    }
    if (name == "real") {
      // write_value() produces "nan", "+infinity" and "-infinity"; the shorter spellings are taken
      // only when reading.
      if (t == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
      if (t == "+infinity" || t == "inf" || t == "+inf") return Value(std::numeric_limits<double>::infinity());
      if (t == "-infinity" || t == "-inf") return Value(-std::numeric_limits<double>::infinity());
      double d = 0;
      std::string_view digits = t;
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), d);
      if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return fail("bad real \"" + std::string(t) + "\"");
      return Value(d);
    }
    if (name == "date") {
      auto date = Date::from_iso8601(t);
      if (!date) return fail("bad date \"" + std::string(t) + "\"");
      return Value(*date);
    }
    if (name == "data") {
      auto bytes = Base64::decode(t);
      if (!bytes) return fail("bad base64 data");
      return Value(std::move(*bytes));
    }
    return fail("unknown element <" + name + ">");
  }

  // After the opening tag of a container: the next child's opening tag, or
  // false at the container's end tag (consumed).
  std::optional<bool> next_child(const char* container, std::string& name, bool& empty) {
    if (!skip_misc()) return std::nullopt;
    if (looking_at("</")) {
      // close_tag() checks the container's name, so <dict></array> is an error and does not end
      // the dictionary.
      if (!close_tag(container)) return std::nullopt;
      return false;
    }
    if (!open_tag(name, empty)) return std::nullopt;
    return true;
  }

  std::optional<Value> dict(bool empty, size_t depth) {
    Dictionary d;
    // <dict/> has no end tag, and calling next_child() would read into whatever follows it.
    if (empty) return Value(std::move(d));
    for (;;) {
      std::string name;
      bool child_empty = false;
      auto more = next_child("dict", name, child_empty);
      if (!more) return std::nullopt;
      if (!*more) return Value(std::move(d));
      if (name != "key") return fail("expected <key> in dict, found <" + name + ">");
      auto key = simple_content("key", child_empty);
      if (!key) return std::nullopt;
      // Comments and white space may stand between a key and its value.
      if (!skip_misc()) return std::nullopt;
      std::string value_name;
      bool value_empty = false;
      if (!open_tag(value_name, value_empty)) return std::nullopt;
      auto value = element(value_name, value_empty, depth + 1);
      if (!value) return std::nullopt;
      d.insert_or_assign(std::move(*key), std::move(*value)); // a repeated key: the last one wins
    }
  }

  // The same loop as dict() without the keys; the elements keep the order of the document.
  std::optional<Value> array(bool empty, size_t depth) {
    Array a;
    if (empty) return Value(std::move(a));
    for (;;) {
      std::string name;
      bool child_empty = false;
      auto more = next_child("array", name, child_empty);
      if (!more) return std::nullopt;
      if (!*more) return Value(std::move(a));
      auto value = element(name, child_empty, depth + 1);
      if (!value) return std::nullopt;
      a.push_back(std::move(*value));
    }
  }

  std::string_view m_text;
  size_t m_pos = 0;
  std::string m_error;
};

// Each character is looked at once, so the & of a produced &lt; is not escaped again. Quotes can
// stay as they are because the result goes only between tags, not into attributes.
void escape_into(std::string& out, const std::string& s) {
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
    }
  }
}

// Appends one element, with a line break, at an indent of one tab per level. On false, out may end
// in the middle of the tree and must be dropped, as serialize() does.
bool write_value(std::string& out, const Value& v, size_t depth, std::string* error) {
  if (depth > PropertyList::kMaxDepth) {
    if (error) *error = "nesting deeper than " + std::to_string(PropertyList::kMaxDepth);
    return false;
  }
  const std::string indent(depth, '\t');
  out += indent;
  switch (v.kind()) {
  case Value::Kind::kNil:
    if (error) *error = "a property list cannot hold nil";
    return false;
  case Value::Kind::kObject:
    if (error) *error = "a property list cannot hold an object (" + v.description() + "); archive it first";
    return false;
  case Value::Kind::kBool: out += *v.if_bool() ? "<true/>\n" : "<false/>\n"; return true;
  case Value::Kind::kInt: out += "<integer>" + std::to_string(*v.if_int()) + "</integer>\n"; return true;
  case Value::Kind::kDouble: {
    const double d = *v.if_double();
    std::string text;
    if (std::isnan(d)) text = "nan";
    else if (std::isinf(d)) text = d > 0 ? "+infinity" : "-infinity";
    else {
      char buf[64];
      // Without a precision, to_chars gives the shortest digits that read back as the same double,
      // which fit well within the buffer. 0.1 becomes "0.1" and 1.0 becomes "1"; the real tag is
      // what keeps the latter a double.
      auto res = std::to_chars(buf, buf + sizeof buf, d);
      text.assign(buf, res.ptr);
    }
    out += "<real>" + text + "</real>\n";
    return true;
  }
  case Value::Kind::kString:
    out += "<string>";
    escape_into(out, *v.if_string());
    out += "</string>\n";
    return true;
  case Value::Kind::kData: out += "<data>" + Base64::encode(*v.if_data()) + "</data>\n"; return true;
  case Value::Kind::kDate: out += "<date>" + v.if_date()->iso8601() + "</date>\n"; return true;
  case Value::Kind::kArray: {
    if (v.if_array()->empty()) {
      out += "<array/>\n";
      return true;
    }
    out += "<array>\n";
    for (const auto& e : *v.if_array())
      if (!write_value(out, e, depth + 1, error)) return false;
    out += indent + "</array>\n";
    return true;
  }
  case Value::Kind::kDictionary: {
    if (v.if_dictionary()->empty()) {
      out += "<dict/>\n";
      return true;
    }
    out += "<dict>\n";
    for (const auto& [k, e] : *v.if_dictionary()) {
      out += indent + "\t<key>";
      escape_into(out, k);
      out += "</key>\n";
      // The value writes its own indent, and depth + 1 lines it up with the extra tab given to its
      // key above.
      if (!write_value(out, e, depth + 1, error)) return false;
    }
    out += indent + "</dict>\n";
    return true;
  }
  }
  return false;
}

} // namespace

std::optional<Value> PropertyList::parse(std::string_view xml, std::string* error) {
  Reader reader(xml);
  auto v = reader.document();
  if (!v && error) *error = reader.error();
  return v;
}

std::optional<std::string> PropertyList::serialize(const Value& root, std::string* error) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  std::string body;
  // The root is written at depth 0, so it stands unindented below the plist tag.
  if (!write_value(body, root, 0, error)) return std::nullopt;
  out += body;
  out += "</plist>\n";
  return out;
}

std::optional<Value> PropertyList::read_file(const std::string& path, std::string* error) {
  auto bytes = AtomicFile::read(path, error);
  if (!bytes) return std::nullopt;
  std::string parse_error;
  auto v = parse(*bytes, &parse_error);
  // Parse messages get the path in front; when the read itself fails, the message is the one
  // AtomicFile gave.
  if (!v && error) *error = path + ": " + parse_error;
  return v;
}

bool PropertyList::write_file(const std::string& path, const Value& root, std::string* error) {
  auto text = serialize(root, error);
  // The && keeps the file untouched when the tree cannot be serialized: write() is not reached.
  return text && AtomicFile::write(path, *text, error);
}

} // namespace platform::foundation
