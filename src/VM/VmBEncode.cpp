/*
 * Decodes bencoded bytes by recursive descent into a tree of values that point back into the
 * input. decode() walks the top-level values; parse_value() picks a parser by the first byte, and
 * the list and dictionary parsers call back into it for their contents. A parser first hands its
 * new node to the caller's vector, then fills it and ends in finish(), which sets the length the
 * caller uses to step forward. A failed node stops the enclosing loops, so the error climbs to the
 * top while the partial tree stays readable.
 */
#include "VM/VmBEncode.h"

#include <limits>

#include "foundation/VmUtf.h"

namespace {

// More digits would overflow the 64-bit number (undefined behaviour, a wrong
// length read as a small one).
constexpr int kMaxDigits = 19;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

} // namespace

bool CBEncodeString::to_wstring(std::wstring& out) const {
  if (m_error != 0 || m_data == nullptr) return false;
  out = m_size == 0 ? std::wstring()
                    : string_to_wstring(std::string_view(reinterpret_cast<const char*>(m_data),
                                                         static_cast<size_t>(m_size)));
  return true;
}

std::string CBEncodeString::bytes() const {
  if (m_data == nullptr || m_size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(m_data), static_cast<size_t>(m_size));
}

CBEncodeObjectBase* CBEncodeDict::find(const std::string& key) const {
  auto it = m_index.find(key);
  return it == m_index.end() ? nullptr : it->second;
}

void CBEncode::clear() {
  m_values.clear();
  // m_last points into the tree just freed, so it has to be reset together with it.
  m_last = nullptr;
  m_failure = Failure::kNone;
  m_failure_offset = 0;
}

const char* CBEncode::describe(Failure failure) {
  switch (failure) {
  case Failure::kNone:
    return "no fault";
  case Failure::kTruncated:
    return "truncated";
  case Failure::kNegativeInteger:
    return "negative integer";
  case Failure::kBadInteger:
    return "malformed integer";
  case Failure::kBadString:
    return "malformed string length";
  case Failure::kTooDeep:
    return "nesting too deep";
  }
  return "malformed";
}

void CBEncode::fail(Failure failure, int64_t at) {
  // The innermost value reports first; containers that call fail() on the way out must not replace
  // its cause with their own kTruncated.
  if (m_failure != Failure::kNone) return;
  m_failure = failure;
  m_failure_offset = at;
}

bool CBEncode::decode(const uint8_t* buffer, int64_t size) {
  // These inputs return before clear(), so the values and failure of an earlier decode remain in
  // place.
  if (buffer == nullptr || size <= 0 || buffer[0] == 0) return false;
  clear();
  // Lengths are 32-bit: larger inputs are refused rather than miscounted.
  if (size > std::numeric_limits<int32_t>::max()) return false;
  m_input = buffer;
  m_input_size = size;
  int64_t offset = 0;
  while (offset < size) {
    CBEncodeObjectBase* value = parse_value(offset, m_values, 0);
    if (value->m_error != 0) break;
    offset += value->m_length;
  }
  // A container finishes after its contents, so m_last is the last top-level value here, not
  // something nested in it.
  return m_last != nullptr && m_last->m_error == 0;
}

CBEncodeObjectBase* CBEncode::finish(CBEncodeObjectBase* value, int64_t offset, int64_t end,
                                     bool ok) {
  value->m_length = static_cast<int32_t>(end - offset);
  // The error is the node's own kind: in a list with a bad integer, the integer carries 2 and the
  // list 3.
  value->m_error = ok ? 0 : value->m_kind;
  m_last = value;
  return value;
}

CBEncodeObjectBase* CBEncode::parse_value(int64_t offset, value_list& into, int depth) {
  switch (m_input[offset]) {
  case 'i':
    return parse_integer(offset, into);
  case 'l':
    return parse_list(offset, into, depth + 1);
  case 'd':
    return parse_dictionary(offset, into, depth + 1);
  // Whatever is not "i", "l" or "d" is tried as a string, so a stray byte, or an "e" where a value
  // should be, ends as kBadString.
  default:
    return parse_string(offset, into);
  }
}

CBEncodeObjectBase* CBEncode::parse_integer(int64_t offset, value_list& into) {
  auto owned = std::make_unique<CBEncodeInt>();
  CBEncodeInt* value = owned.get();
  // The raw pointer stays valid: a growing vector moves the unique_ptr, not the node it owns.
  into.push_back(std::move(owned));
  value->m_start = m_input + offset;
  int64_t pos = offset + 1;
  uint64_t number = 0;
  int digits = 0;
  // The bounds test must come before the read. A 20th digit stays unread and then fails the test
  // for "e".
  while (pos < m_input_size && digits < kMaxDigits && is_digit(m_input[pos])) {
    number = number * 10 + (m_input[pos] - '0');
    ++pos;
    ++digits;
  }
  // A value beyond the signed 64-bit range is malformed like a missing "e".
  const bool ok = pos < m_input_size && m_input[pos] == 'e' &&
                  number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!ok) {
    if (pos >= m_input_size)
      fail(Failure::kTruncated, pos);
    else if (pos == offset + 1 && m_input[pos] == '-')
      fail(Failure::kNegativeInteger, offset);
    else
      fail(Failure::kBadInteger, offset);
    return finish(value, offset, pos, false);
  }
  value->m_value = static_cast<int64_t>(number);
  return finish(value, offset, pos + 1, true);
}

CBEncodeObjectBase* CBEncode::parse_string(int64_t offset, value_list& into) {
  auto owned = std::make_unique<CBEncodeString>();
  CBEncodeString* value = owned.get();
  into.push_back(std::move(owned));
  value->m_start = m_input + offset;
  int64_t pos = offset;
  uint64_t n = 0; // 19 digits always fit
  int digits = 0;
  while (pos < m_input_size && digits < kMaxDigits && is_digit(m_input[pos])) {
    n = n * 10 + (m_input[pos] - '0');
    ++pos;
    ++digits;
  }
  // The last test leaves room for the colon and n bytes: in "4:spam" pos is 1 and 1 < 6 - 4 holds,
  // while "5:spam" gives 1 < 6 - 5 and fails. The range test before it keeps the cast of n in
  // bounds.
  const bool ok = pos < m_input_size && m_input[pos] == ':' &&
                  n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) &&
                  pos < m_input_size - static_cast<int64_t>(n);
  if (!ok) {
    // A usable length whose bytes run past the end is truncation, reported at the end of the
    // input; other faults are reported where the string starts.
    const bool cut = pos >= m_input_size ||
                     (m_input[pos] == ':' && digits > 0 &&
                      n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
    fail(cut ? Failure::kTruncated : Failure::kBadString, cut ? m_input_size : offset);
    return finish(value, offset, pos, false);
  }
  value->m_data = m_input + pos + 1;
  value->m_size = static_cast<int32_t>(n);
  return finish(value, offset, pos + 1 + static_cast<int64_t>(n), true);
}

CBEncodeObjectBase* CBEncode::parse_list(int64_t offset, value_list& into, int depth) {
  auto owned = std::make_unique<CBEncodeList>();
  CBEncodeList* value = owned.get();
  into.push_back(std::move(owned));
  value->m_start = m_input + offset;
  // The outermost container has depth 1, so 256 levels pass and the 257th fails before it
  // recurses.
  if (depth > kMaxDepth) {
    fail(Failure::kTooDeep, offset);
    return finish(value, offset, offset + 1, false);
  }
  int64_t pos = offset + 1;
  bool failed = false;
  while (pos < m_input_size && m_input[pos] != 'e') {
    CBEncodeObjectBase* element = parse_value(pos, value->m_elements, depth);
    pos += element->m_length;
    if (element->m_error != 0) {
      failed = true;
      break;
    }
  }
  if (failed || pos >= m_input_size) {
    // This only takes effect when the list itself ran out of input; after a failed element the
    // cause is already recorded.
    fail(Failure::kTruncated, pos);
    return finish(value, offset, pos, false);
  }
  return finish(value, offset, pos + 1, true);
}

CBEncodeObjectBase* CBEncode::parse_dictionary(int64_t offset, value_list& into, int depth) {
  auto owned = std::make_unique<CBEncodeDict>();
  CBEncodeDict* value = owned.get();
  into.push_back(std::move(owned));
  value->m_start = m_input + offset;
  if (depth > kMaxDepth) {
    fail(Failure::kTooDeep, offset);
    return finish(value, offset, offset + 1, false);
  }
  int64_t pos = offset + 1;
  bool failed = false;
  while (pos < m_input_size && m_input[pos] != 'e') {
    // Calling parse_string directly makes a key of another kind fail, and makes the cast valid
    // because that parser creates only CBEncodeString nodes.
    auto* key = static_cast<CBEncodeString*>(parse_string(pos, value->m_items));
    pos += key->m_length;
    if (key->m_error != 0 || pos >= m_input_size) {
      failed = true;
      break;
    }
    CBEncodeObjectBase* item = parse_value(pos, value->m_items, depth);
    pos += item->m_length;
    if (item->m_error != 0) {
      failed = true;
      break;
    }
    // emplace leaves an existing entry alone, so find() answers the first value; later duplicates
    // are still owned by m_items.
    if (!value->m_index.emplace(key->bytes(), item).second && !value->m_repeated_key)
      value->m_repeated_key = key->bytes();
  }
  if (failed || pos >= m_input_size) {
    fail(Failure::kTruncated, pos);
    return finish(value, offset, pos, false);
  }
  return finish(value, offset, pos + 1, true);
}
