#include "VM/VmTorrentParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <new>
#include <optional>

#include <Poco/SHA1Engine.h>

#include "VM/VmBEncode.h"
#include "foundation/VmUtf.h"

namespace VM {

namespace {

class unique_fd {
public:
  explicit unique_fd(int fd) : m_fd(fd) {}
  ~unique_fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  int get() const { return m_fd; }

private:
  int m_fd;
};

template <class T>
const T* as(const CBEncodeObjectBase* value, int32_t kind) {
  if (value == nullptr || value->m_kind != kind) return nullptr;
  return static_cast<const T*>(value);
}

const CBEncodeString* as_string(const CBEncodeObjectBase* v) {
  return as<CBEncodeString>(v, CBEncodeObjectBase::kString);
}
const CBEncodeInt* as_int(const CBEncodeObjectBase* v) {
  return as<CBEncodeInt>(v, CBEncodeObjectBase::kInteger);
}
const CBEncodeList* as_list(const CBEncodeObjectBase* v) {
  return as<CBEncodeList>(v, CBEncodeObjectBase::kList);
}
const CBEncodeDict* as_dict(const CBEncodeObjectBase* v) {
  return as<CBEncodeDict>(v, CBEncodeObjectBase::kDictionary);
}

// A file path element that would leave the torrent's folder (or name another
// place than a plain file name) is not usable.
bool safe_element(const std::wstring& element) {
  return element != L"." && element != L".." && element.find(L'/') == std::wstring::npos &&
         element.find(L'\0') == std::wstring::npos;
}

// A path or name for a message: characters outside printable ASCII as "?".
std::string ascii(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text)
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return out;
}

int64_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A key as printable text: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& key) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : key) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

// The first key repeated in `value` or in a dictionary below it; `nested`
// is set when the dictionary repeating it lies below `value`.
std::optional<std::string> repeated_key_below(const CBEncodeObjectBase* value, bool& nested,
                                              bool top = true) {
  if (const CBEncodeDict* dict = as_dict(value)) {
    if (dict->repeated_key()) {
      nested = !top;
      return dict->repeated_key();
    }
    for (size_t i = 1; i < dict->m_items.size(); i += 2)
      if (auto key = repeated_key_below(dict->m_items[i].get(), nested, false)) return key;
  } else if (const CBEncodeList* list = as_list(value)) {
    for (const auto& element : list->m_elements)
      if (auto key = repeated_key_below(element.get(), nested, false)) return key;
  }
  return std::nullopt;
}

} // namespace

torrent_file::torrent_file(const std::wstring& path) { load(path); }

torrent_file::torrent_file(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) {
    fail(kEmpty, "empty");
    return;
  }
  parse(bytes, length);
}

bool torrent_file::fail(int32_t code, std::string reason) {
  m_last_error = code;
  m_reason = std::move(reason);
  return false;
}

bool torrent_file::is_valid() const {
  bool zero_hash = true;
  for (uint8_t b : m_info_hash) zero_hash = zero_hash && b == 0;
  return !m_refused && !m_files.empty() && !zero_hash && m_piece_count != 0 &&
         m_piece_length != 0 && !m_piece_hashes.empty();
}

int64_t torrent_file::code_page_of(const std::wstring& encoding) {
  if (encoding == L"GBK") return 936;
  if (encoding == L"BIG5") return 950;
  return 65001;
}

void torrent_file::add_trackers(const std::wstring& text) {
  std::wstring piece;
  auto flush = [&] {
    if (piece.empty()) return;
    bool known = false;
    for (const auto& t : m_trackers) known = known || t == piece;
    if (!known) m_trackers.push_back(piece);
    piece.clear();
  };
  for (wchar_t c : text) {
    if (c == L';' || std::iswspace(static_cast<wint_t>(c)))
      flush();
    else
      piece.push_back(c);
  }
  flush();
}

bool torrent_file::load(const std::wstring& path) {
  const std::string narrow = wstring_to_string(path);
  if (narrow.find('\0') != std::string::npos || ::access(narrow.c_str(), R_OK) != 0)
    return fail(kNotReadable, "not readable");
  unique_fd fd(::open(narrow.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(kOpenFailed, "cannot be opened");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(kSizeFailed, "size cannot be read");
  if (st.st_size <= 0) return fail(kEmpty, "empty");
  if (st.st_size > kMaxFileSize) return fail(kNoMemory, "larger than 64 MiB");
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return fail(kNoMemory, "no memory for its bytes");
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(done));
    if (n <= 0) return fail(kShortRead, "its bytes could not all be read");
    done += static_cast<size_t>(n);
  }
  return parse(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool torrent_file::parse(const uint8_t* bytes, int32_t length) {
  CBEncode decoder;
  // The tree serves even when the result is false (trailing bytes, a broken
  // tail): keys whose values failed are simply absent.
  decoder.decode(bytes, length);
  for (const auto& value : decoder.m_values) {
    if (const CBEncodeDict* top = as_dict(value.get())) return getinfo(*top, decoder);
  }
  return fail(kNoDictionary, "not a bencoded dictionary");
}

// The metafile is read in the order it is checked: its trackers and top
// fields, the info dictionary's hash, the keys that must not repeat, the
// name and pieces, the files, and last whether the pieces cover the files.
bool torrent_file::getinfo(const CBEncodeDict& top, const CBEncode& decoder) {
  const CBEncodeObjectBase* info_value = top.find("info");
  if (info_value == nullptr) {
    // A broken top dictionary explains whatever is missing from it: say
    // where it broke rather than what went missing.
    if (top.m_error == 0 || decoder.failure() == CBEncode::Failure::kNone)
      return fail(kNoInfo, "no info dictionary");
    return fail(kNoInfo, std::string(CBEncode::describe(decoder.failure())) + " at offset " +
                             std::to_string(decoder.failure_offset()));
  }
  read_announce(top);
  if (const CBEncodeInt* date = as_int(top.find("creation date"))) m_creation_date = low32(date->m_value);
  if (const CBEncodeObjectBase* encoding = top.find("encoding")) {
    std::wstring name;
    if (const CBEncodeString* s = as_string(encoding)) s->to_wstring(name);
    m_code_page = code_page_of(name);
  }

  Poco::SHA1Engine sha1;
  sha1.update(info_value->m_start, static_cast<unsigned>(info_value->m_length));
  const Poco::DigestEngine::Digest& digest = sha1.digest();
  for (size_t i = 0; i < m_info_hash.size() && i < digest.size(); ++i) m_info_hash[i] = digest[i];

  const CBEncodeDict* info = as_dict(info_value);
  if (info == nullptr) {
    // "info" is there but is no dictionary: nothing more can be read from it.
    return fail(kInvalid, "info is not a dictionary");
  }
  if (!refuse_repeated_keys(top, *info)) return false;

  const CBEncodeObjectBase* name_value = info->find("name.utf-8");
  if (name_value == nullptr) name_value = info->find("name");
  if (const CBEncodeString* s = as_string(name_value)) s->to_wstring(m_name);
  PayloadLayout layout;
  if (const CBEncodeInt* piece_length = as_int(info->find("piece length"))) {
    layout.declared_piece_length = piece_length->m_value;
    m_piece_length = low32(piece_length->m_value);
  }
  if (const CBEncodeString* pieces = as_string(info->find("pieces"))) {
    if (pieces->m_error == 0 && pieces->m_data != nullptr) {
      layout.pieces_bytes = pieces->m_size;
      m_piece_count = static_cast<uint64_t>(pieces->m_size) / 20;
      m_piece_hashes.resize(m_piece_count);
      for (uint64_t i = 0; i < m_piece_count; ++i)
        for (size_t k = 0; k < 20; ++k) m_piece_hashes[i][k] = pieces->m_data[i * 20 + k];
    }
  }
  read_files(*info, layout);
  return check_layout(*info, layout);
}

void torrent_file::read_announce(const CBEncodeDict& top) {
  std::wstring text;
  const CBEncodeObjectBase* announce = top.find("announce");
  if (const CBEncodeString* s = as_string(announce)) {
    if (s->to_wstring(text)) add_trackers(text);
  } else if (const CBEncodeList* l = as_list(announce)) {
    if (!l->m_elements.empty())
      if (const CBEncodeString* s = as_string(l->m_elements.front().get()))
        if (s->to_wstring(text)) add_trackers(text);
  }
  if (const CBEncodeList* tiers = as_list(top.find("announce-list"))) {
    for (const auto& tier : tiers->m_elements) {
      const CBEncodeList* t = as_list(tier.get());
      if (t == nullptr || t->m_elements.empty()) continue;
      if (const CBEncodeString* s = as_string(t->m_elements.front().get()))
        if (s->to_wstring(text)) add_trackers(text);
    }
  }
}

bool torrent_file::refuse_repeated_keys(const CBEncodeDict& top, const CBEncodeDict& info) {
  // A repeated key leaves two readings of one metafile (the first value or
  // the last): refused, as is a second info value beside the hashed one.
  size_t info_keys = 0;
  for (size_t i = 0; i < top.m_items.size(); i += 2) {
    const CBEncodeString* key = as_string(top.m_items[i].get());
    if (key != nullptr && key->bytes() == "info") ++info_keys;
  }
  if (info_keys > 1) {
    m_refused = true;
    return fail(kInvalid, "duplicate key 'info' in the top-level dictionary");
  }
  bool nested = false;
  if (const auto key = repeated_key_below(&info, nested)) {
    m_refused = true;
    return fail(kInvalid, "duplicate key '" + printable(*key) + "' in " +
                              (nested ? "a dictionary inside info" : "info dictionary"));
  }
  return true;
}

void torrent_file::read_files(const CBEncodeDict& info, PayloadLayout& layout) {
  // The payload's length as the metafile declares it, files left out of the
  // list included: the piece hashes cover all of it.
  const auto count = [&](int64_t length) {
    const auto n = static_cast<uint64_t>(length);
    layout.total_overflow = layout.total_overflow || layout.total + n < layout.total;
    layout.total += n;
  };
  if (const CBEncodeInt* length = as_int(info.find("length"))) {
    count(length->m_value);
    if (!m_name.empty() && length->m_value != 0 && safe_element(m_name))
      m_files.emplace_back(m_name, length->m_value);
    else if (!m_name.empty() && length->m_value != 0) {
      m_refused_files.push_back(m_name);
      layout.refusal =
          "\"" + ascii(m_name) +
          "\" names a place outside the download folder (\"..\", \".\" or a \"/\" in one element)";
    }
    return;
  }
  const CBEncodeList* files = as_list(info.find("files"));
  if (files == nullptr) return;
  size_t index = 0;
  for (const auto& element : files->m_elements) {
    const CBEncodeDict* file = as_dict(element.get());
    if (file == nullptr) continue;
    ++index;
    const CBEncodeInt* length_value = as_int(file->find("length"));
    const int64_t length = length_value != nullptr ? length_value->m_value : 0;
    count(length);
    const CBEncodeObjectBase* path_value = file->find("path.utf-8");
    if (path_value == nullptr) path_value = file->find("path");
    std::wstring path;
    std::wstring shown; // the path as written, for a refusal's message
    bool unsafe = false;
    bool not_text = false;
    if (const CBEncodeList* parts = as_list(path_value)) {
      bool usable = true;
      for (const auto& part : parts->m_elements) {
        std::wstring piece;
        const CBEncodeString* s = as_string(part.get());
        const bool text = s != nullptr && s->to_wstring(piece);
        shown += (shown.empty() ? L"" : L"/") + (text ? piece : L"?");
        usable = usable && text && safe_element(piece);
        unsafe = unsafe || (text && !safe_element(piece));
        not_text = not_text || !text;
        if (usable) path += L"//" + piece;
      }
      if (!usable) path.clear();
    }
    const size_t first = path.find_first_not_of(L'/');
    path = first == std::wstring::npos ? std::wstring() : path.substr(first);
    if (length == 0) continue; // a file of no bytes moves nothing: left out
    if (!path.empty()) {
      m_files.emplace_back(path, length);
      continue;
    }
    // A file of some bytes that cannot be placed is refused, whatever the
    // cause: its bytes lie between its neighbours'.
    m_refused_files.push_back(shown);
    if (m_refused_files.size() > 1) continue;
    if (unsafe)
      layout.refusal = "\"" + ascii(shown) +
                       "\" names a place outside the download folder (\"..\", \".\" or a \"/\" in one "
                       "element)";
    else if (not_text)
      layout.refusal = "\"" + ascii(shown) + "\" has a path element that is not text";
    else
      layout.refusal = "file " + std::to_string(index) + " (" + std::to_string(length) + " bytes) has no path";
  }
}

bool torrent_file::check_layout(const CBEncodeDict& info, const PayloadLayout& layout) {
  // A multi-file metafile's name is the folder its files go in.
  const bool multi_file = as_int(info.find("length")) == nullptr;
  if (multi_file && !m_name.empty() && !safe_element(m_name)) {
    m_refused = true;
    return fail(kInvalid, "name \"" + ascii(m_name) +
                              "\" names a place outside the download folder (\"..\", \".\" or a \"/\")");
  }
  if (!m_refused_files.empty()) {
    // Say which path was refused and why. One refused file refuses them all:
    // the files are laid end to end, so leaving one out would put the bytes
    // of every later file in the wrong place.
    m_refused = true;
    const std::string count = m_files.empty() ? "no files: " + std::to_string(m_refused_files.size()) + " refused"
                                              : std::to_string(m_refused_files.size()) + " of " +
                                                    std::to_string(m_refused_files.size() + m_files.size()) +
                                                    " files refused";
    return fail(kInvalid, count + ", " + layout.refusal);
  }
  if (!is_valid()) {
    if (m_files.empty()) return fail(kInvalid, "no files");
    if (m_piece_length == 0) return fail(kInvalid, "no piece length");
    if (layout.pieces_bytes < 0) return fail(kInvalid, "no pieces");
    return fail(kInvalid, "no piece hashes");
  }
  if (m_piece_length != layout.declared_piece_length) {
    // Only 32 bits are kept: a larger piece length would be read as another.
    m_refused = true;
    return fail(kInvalid, "piece length " + std::to_string(layout.declared_piece_length) + " is out of range");
  }
  const auto piece = static_cast<uint64_t>(m_piece_length);
  const uint64_t needed = layout.total / piece + (layout.total % piece != 0 ? 1 : 0);
  if (layout.total_overflow || m_piece_count != needed) {
    m_refused = true;
    if (layout.total_overflow) return fail(kInvalid, "the file lengths add up past 2^64 bytes");
    return fail(kInvalid, "pieces is " + std::to_string(m_piece_count) + " hashes, the files need " +
                              std::to_string(needed));
  }
  return true;
}

} // namespace VM
