#pragma once
// CBEncode: decodes bencoded data (integers, byte strings, lists,
// dictionaries) into a tree of values. Every value remembers where it starts
// in the input and how many bytes it spans, so callers can take the exact
// bytes of a value (the info hash of a metafile). Strings point into the
// input, which must outlive the values. Reads never leave the buffer and
// nothing throws; a malformed value keeps its error code and fails its
// containers up to the top. Nesting deeper than kMaxDepth fails the same way.
// The decoder keeps the cause and place of the failure (failure(),
// failure_offset()) so callers can say in words what is wrong; a dictionary
// keeps the first key it saw twice.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBEncodeObjectBase {
public:
  enum : int32_t { kString = 1, kInteger = 2, kList = 3, kDictionary = 4 };

  explicit CBEncodeObjectBase(int32_t kind) : m_kind(kind) {}
  virtual ~CBEncodeObjectBase() = default;
  CBEncodeObjectBase(const CBEncodeObjectBase&) = delete;
  CBEncodeObjectBase& operator=(const CBEncodeObjectBase&) = delete;

  int32_t m_kind;
  const uint8_t* m_start = nullptr; // first byte of the value
  int32_t m_length = 0;             // bytes spanned; for a failed value, the bytes read so far
  int32_t m_error = 0;              // 0, or the kind of the value that failed
};

class CBEncodeInt : public CBEncodeObjectBase {
public:
  CBEncodeInt() : CBEncodeObjectBase(kInteger) {}
  int64_t m_value = 0;
};

class CBEncodeString : public CBEncodeObjectBase {
public:
  CBEncodeString() : CBEncodeObjectBase(kString) {}
  // The text as wide characters (UTF-8 decoded leniently); false for a
  // failed string or one without data.
  bool to_wstring(std::wstring& out) const;
  std::string bytes() const;

  const uint8_t* m_data = nullptr; // first byte after the colon
  int32_t m_size = 0;
  std::string m_text; // left empty by the decoder
};

class CBEncodeList : public CBEncodeObjectBase {
public:
  CBEncodeList() : CBEncodeObjectBase(kList) {}
  std::vector<std::unique_ptr<CBEncodeObjectBase>> m_elements;
};

class CBEncodeDict : public CBEncodeObjectBase {
public:
  CBEncodeDict() : CBEncodeObjectBase(kDictionary) {}
  // The value stored under the key (the first of a repeated key), or null.
  CBEncodeObjectBase* find(const std::string& key) const;
  // The first key that appears more than once, if any.
  const std::optional<std::string>& repeated_key() const { return m_repeated_key; }

  std::map<std::string, CBEncodeObjectBase*> m_index; // not owning
  // Each key (a CBEncodeString) followed by its value, in input order.
  std::vector<std::unique_ptr<CBEncodeObjectBase>> m_items;
  std::optional<std::string> m_repeated_key;
};

class CBEncode {
public:
  // The parse recurses per nesting level: a file of nested "l"s deeper than
  // this would overflow the stack (a crash).
  static constexpr int kMaxDepth = 256;

  // Why decoding stopped; the first failure of a decode.
  enum class Failure : int32_t {
    kNone = 0,
    kTruncated,       // the input ends inside a value
    kNegativeInteger, // "i-"
    kBadInteger,      // an integer that is not digits closed by "e", or too large
    kBadString,       // a string length that is not digits and ":", or too large
    kTooDeep,         // lists and dictionaries nested deeper than kMaxDepth
  };
  static const char* describe(Failure failure);
  Failure failure() const { return m_failure; }
  // Offset in the input where the failing value's fault lies.
  int64_t failure_offset() const { return m_failure_offset; }

  // True when decoding ended with a value without error. A buffer whose
  // first byte is 0, a null buffer or a size of 0 decodes nothing. Bytes
  // after the first complete value are decoded as further top-level values,
  // so trailing bytes (a newline) make the result false while the tree stays.
  bool decode(const uint8_t* buffer, int64_t size);
  bool decode(const std::string& buffer) {
    return decode(reinterpret_cast<const uint8_t*>(buffer.data()),
                  static_cast<int64_t>(buffer.size()));
  }
  // Values point into the input: a temporary would leave them dangling.
  bool decode(std::string&&) = delete;
  void clear();

  std::vector<std::unique_ptr<CBEncodeObjectBase>> m_values;
  CBEncodeObjectBase* m_last = nullptr; // most recently completed value; not owned

private:
  using value_list = std::vector<std::unique_ptr<CBEncodeObjectBase>>;

  // Each parse appends its value to `into`, fills its length and error and
  // answers it; `offset` is where the value starts.
  CBEncodeObjectBase* parse_value(int64_t offset, value_list& into, int depth);
  CBEncodeObjectBase* parse_integer(int64_t offset, value_list& into);
  CBEncodeObjectBase* parse_string(int64_t offset, value_list& into);
  CBEncodeObjectBase* parse_list(int64_t offset, value_list& into, int depth);
  CBEncodeObjectBase* parse_dictionary(int64_t offset, value_list& into, int depth);
  CBEncodeObjectBase* finish(CBEncodeObjectBase* value, int64_t offset, int64_t end, bool ok);
  // Keeps the first failure's cause and place.
  void fail(Failure failure, int64_t at);

  const uint8_t* m_input = nullptr;
  int64_t m_input_size = 0;
  Failure m_failure = Failure::kNone;
  int64_t m_failure_offset = 0;
};
