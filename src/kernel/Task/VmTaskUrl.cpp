/*
 * Turns a task URL into typed task descriptions in two stages. url_parser splits the URL on "|"
 * and stores the raw texts in a CVmUrlField through the key table; the functions built on it then
 * convert those texts for a virtual, live or boot task. parse_task_param and to_virtual_task_param
 * run in that order and report bad input by throwing, while the live and boot parsers turn any
 * exception into -1. No state is kept between calls apart from the constant key table.
 */
#include "kernel/Task/VmTaskUrl.h"

#include <cstdint>
#include <cwchar>
#include <map>
#include <string_view>

#include "foundation/VmSettings.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

enum class UrlField {
  kNone, kAuto, kAbi, kBr, kC, kCn, kCrt, kDur, kFn, kIdx, kJv, kM, kMn, kSz, kTorrent, kTs, kUtc,
  kVc, kVt, kJm
};

// What a key leads to: the field that receives its value, and the label that names it in the dump
// line only.
struct KeyInfo {
  UrlField field;
  const char* label;
};

// Built once and only read afterwards, so concurrent parses need no lock.
const std::map<std::wstring, KeyInfo, std::less<>>& key_table() {
  // std::less<> lets url_parser look up a wstring_view directly, without building a wstring for
  // each token.
  static const std::map<std::wstring, KeyInfo, std::less<>> table = {
      {L"auto", {UrlField::kAuto, "auto"}},     {L"abi", {UrlField::kAbi, "abi"}},
      {L"br", {UrlField::kBr, "br"}},           {L"c", {UrlField::kC, "c"}},
      {L"cn", {UrlField::kCn, "cn"}},           {L"crt", {UrlField::kCrt, "crt"}},
      {L"dur", {UrlField::kDur, "dur"}},        {L"fn", {UrlField::kFn, "father name"}},
      {L"idx", {UrlField::kIdx, "index"}},      {L"jv", {UrlField::kJv, "json ver"}},
      {L"m", {UrlField::kM, "mid"}},            {L"mn", {UrlField::kMn, "task name"}},
      {L"sz", {UrlField::kSz, "sub file size"}}, {L"torrent", {UrlField::kTorrent, "vmp url"}},
      {L"ts", {UrlField::kTs, "vmp url"}},      {L"utc", {UrlField::kUtc, "utc"}},
      {L"vc", {UrlField::kVc, "vc"}},           {L"vt", {UrlField::kVt, "vt"}},
      {L"jm", {UrlField::kJm, "jm"}},
  };
  return table;
}

// Maps a field code to its text in f. No key_table entry uses kNone, so url_parser dereferences
// the result without a null test; a new key needs both a table entry and a case here.
std::wstring* field_text(url_def::CVmUrlField& f, UrlField field) {
  switch (field) {
  case UrlField::kAuto: return &f.auto_text;
  case UrlField::kAbi: return &f.abi;
  case UrlField::kBr: return &f.br;
  case UrlField::kC: return &f.c;
  case UrlField::kCn: return &f.cn;
  case UrlField::kCrt: return &f.crt;
  case UrlField::kDur: return &f.dur;
  case UrlField::kFn: return &f.fn;
  case UrlField::kIdx: return &f.idx;
  case UrlField::kJv: return &f.jv;
  case UrlField::kM: return &f.m;
  case UrlField::kMn: return &f.mn;
  case UrlField::kSz: return &f.sz;
  case UrlField::kTorrent: return &f.torrent;
  case UrlField::kTs: return &f.ts;
  case UrlField::kUtc: return &f.utc;
  case UrlField::kVc: return &f.vc;
  case UrlField::kVt: return &f.vt;
  case UrlField::kJm: return &f.jm;
  case UrlField::kNone: break;
  }
  return nullptr;
}

// C-library decimal conversion: optional sign, leading digits, else 0.
int32_t to_int32(const std::wstring& text) { return static_cast<int32_t>(std::wcstol(text.c_str(), nullptr, 10)); }

// Splits on `sep`, dropping empty tokens (consecutive separators count as one).
template <typename F> void for_each_token(std::wstring_view text, wchar_t sep, F&& f) {
  size_t pos = 0;
  // For "a,b" pos goes 0, 2, 4 and the loop ends, since the last token sets end to the text's
  // size. An empty text makes one pass without calling f.
  while (pos <= text.size()) {
    size_t end = text.find(sep, pos);
    if (end == std::wstring_view::npos)
      end = text.size();
    if (end > pos)
      f(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// Fills out with the comma-separated sizes. A bad item throws at once, so the items before it are
// already in out: "1,-2" leaves 1 there.
void parse_sizes(const std::wstring& sz, const std::wstring& hash_text, std::list<uint64_t>& out) {
  out.clear();
  for_each_token(sz, L',', [&](std::wstring_view token) {
    bool digits = true;
    // Signs and spaces fail this test too, which matters because wcstoull would accept both.
    for (wchar_t ch : token)
      digits = digits && ch >= L'0' && ch <= L'9';
    // 20 digits can overflow 64 bits: such an item is as malformed as a letter.
    if (!digits || token.size() > 19) {
      if (log_enabled(453))
        log_write(453, "sz_err|" + wstring_to_string(hash_text) + "|" + wstring_to_string(token));
      throw CVmExpBadurl(1, hash_text, std::wstring(token));
    }
    // The token is copied because a view has no terminator and wcstoull would read on into the
    // text after it. At most 19 digits get here, and nineteen nines are still below 2^64, so the
    // conversion cannot overflow.
    out.push_back(std::wcstoull(std::wstring(token).c_str(), nullptr, 10));
  });
}

// A text of any other length, such as a channel name, gives the zero id instead of an error; for
// virtual tasks is_valid refuses that id later.
VM::peer hash_of(const std::wstring& hash_text) {
  return hash_text.size() == VM::peer::kHexSize ? peer_from_hex_wide(hash_text) : VM::peer();
}

} // namespace

namespace url_def {

CVmVirtualTaskParam::CVmVirtualTaskParam(const CVmTaskParam& s) {
  hash = s.hash;
  vt = s.vt;
  m = s.m;
  vc = s.vc;
  auto_value = s.auto_value;
  c = s.c;
  total_size = s.total_size;
  crt = s.crt;
  torrent = s.torrent;
  mn = s.mn;
  fn = s.fn;
  idx = s.idx;
  jv = s.jv;
  jm = s.jm;
  sizes = s.sizes;
}

bool CVmVirtualTaskParam::is_valid() const {
  if (hash.is_zero() || m.empty() || total_size <= 0 || torrent.empty() || mn.empty())
    return false;
  if (vt == 0)
    return true;
  // The tests above apply to both kinds; every vt other than 0 and 1 ends as invalid here, so a
  // live URL with vt=2 never makes a virtual task.
  return vt == 1 && !fn.empty() && !jv.empty() && !jm.empty();
}

} // namespace url_def

void url_parser(const std::wstring& url, url_def::CVmUrlField& out) {
  if (dump_enabled(8))
    dump_write(8, "parse url=" + wstring_to_string(url) + "|");
  if (url.size() > url_def::kMaxUrlLength)
    throw exp_bufferoverflow();
  // Parsing fills a local record that is moved to out at the end, so the length exception leaves
  // out as it was.
  url_def::CVmUrlField f;
  // Only these texts default to "0". sz stays empty when absent, which is how parse_task_param
  // notices that it is missing.
  f.auto_text = f.abi = f.br = f.crt = f.dur = f.idx = f.ts = f.utc = f.vc = f.vt = L"0";
  const auto& table = key_table();
  for_each_token(url, L'|', [&](std::wstring_view token) {
    if (token.find(L"vmp://") != std::wstring_view::npos) {
      f.hash_text = std::wstring(token.size() > 6 ? token.substr(6) : std::wstring_view());
      return;
    }
    // for_each_token passes no empty token, so back() has a character to read. A later "mn=" does
    // not clear an earlier "mn=x".
    if (token.back() == L'=')
      return; // no value: the field keeps its default
    size_t eq = token.find(L'=');
    if (eq == std::wstring_view::npos)
      return;
    auto it = table.find(token.substr(0, eq));
    if (it == table.end())
      return;
    std::wstring_view value = token.substr(eq + 1);
    // Without a second "=", find returns npos and substr keeps the whole value; "mn=a=b" stores
    // "a". A repeated key overwrites the earlier value.
    value = value.substr(0, value.find(L'='));
    *field_text(f, it->second.field) = std::wstring(value);
    if (dump_enabled(8))
      dump_write(8, std::string("[url_parser]parse of ") + it->second.label + "|" +
                        wstring_to_string(value) + "|");
  });
  out = std::move(f);
}

void parse_task_param(const std::wstring& url, url_def::CVmTaskParam& out) {
  url_def::CVmUrlField f;
  url_parser(url, f);
  if (f.sz.empty())
    throw CVmExpBadurl(0, f.hash_text);
  parse_sizes(f.sz, f.hash_text, out.sizes);
  out.hash = hash_of(f.hash_text);
  out.abi = to_int32(f.abi);
  out.auto_value = to_int32(f.auto_text);
  out.br = to_int32(f.br);
  out.vt = to_int32(f.vt);
  out.crt = to_int32(f.crt);
  out.idx = to_int32(f.idx);
  out.dur = to_int32(f.dur);
  out.vc = to_int32(f.vc);
  out.utc = to_int32(f.utc);
  // ts is not converted here; the total is summed from the sz items below.
  out.m = f.m;
  out.torrent = f.torrent;
  out.mn = f.mn;
  out.fn = f.fn;
  out.c = f.c;
  out.jv = f.jv;
  out.cn = f.cn;
  out.jm = f.jm;
  // The total is signed: sizes that do not fit it are as malformed as letters.
  for (uint64_t size : out.sizes) {
    // Compares with the room left instead of adding first, since a signed overflow is undefined.
    // For "9223372036854775807,1" the room is 0 at the second item and 1 is refused. The sum
    // starts from out.total_size, so out must come in with 0, as a new CVmTaskParam does.
    if (size > static_cast<uint64_t>(INT64_MAX - out.total_size)) {
      if (log_enabled(453))
        log_write(453, "sz_err|" + wstring_to_string(f.hash_text) + "|" + std::to_string(size));
      throw CVmExpBadurl(1, f.hash_text, std::to_wstring(size));
    }
    out.total_size += static_cast<int64_t>(size);
  }
}

bool to_virtual_task_param(url_def::CVmTaskParam& s, url_def::CVmVirtualTaskParam& out) {
  out.hash = s.hash;
  out.vt = s.vt;
  out.m = s.m;
  out.vc = s.vc;
  out.total_size = s.total_size;
  out.crt = s.crt;
  out.torrent = s.torrent;
  out.mn = s.mn;
  out.fn = s.fn;
  out.idx = s.idx;
  out.jv = s.jv;
  out.jm = s.jm;
  // Sizes are appended to whatever out already holds, so out should start empty. They leave s
  // before the validation below, and a refused task does not get them back.
  while (!s.sizes.empty()) {
    out.sizes.push_back(s.sizes.front());
    s.sizes.pop_front();
  }
  if (!out.is_valid())
    throw CVmExpBadurl(2, out.hash.to_hex_wide());
  return true;
}

int32_t parse_live_task_url(const std::wstring& url, url_def::st_live_task& out) {
  try {
    url_def::CVmUrlField f;
    url_parser(url, f);
    // Only a missing hash text is refused. One that is not 40 characters long still returns 0,
    // with a zero hash.
    if (f.hash_text.empty()) return -1;
    // The application writes the live name as "mn" and never "cn": reading
    // "cn" alone would leave every live task it starts without a name in the
    // task lists and reports. "cn" still wins when present.
    out.name = !f.cn.empty() ? f.cn : f.mn;
    out.hash = hash_of(f.hash_text);
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t build_torrent_list_address(const std::wstring& mid, const std::wstring& hash_text,
                                   std::wstring& address) {
  if (mid.empty() || hash_text.empty())
    return -1;
  address = string_to_wstring(VM::setting_string("metadata_url_base")) + L"/api/torrents_long/" + mid +
            L"/" + hash_text;
  return 0;
}

int32_t parse_boot_task_url(const std::wstring& url, bool need_metadata, url_def::boot_task_desc& out) {
  try {
    url_def::CVmUrlField f;
    url_parser(url, f);
    std::wstring address;
    // An absent vt has the default "0", so it counts as zero and no metadata address is built.
    bool vt_zero = f.vt == L"0";
    if (!vt_zero && need_metadata) {
      // An empty id stays zero (a zero length would mean a whole 20-byte id).
      std::string mid = wstring_to_string(f.m);
      // At most 20 bytes of the id are used, the full size of a peer id. The id is stored before
      // the address is built, so it may be set even when the call returns -1.
      if (!mid.empty())
        out.mid_id = VM::peer(mid.data(), mid.size() < 20 ? mid.size() : 20);
      if (build_torrent_list_address(f.m, f.hash_text, address) != 0)
        return -1;
    }
    out.hash = hash_of(f.hash_text);
    out.torrent = f.torrent;
    out.metadata_address = address;
    // The size comes from ts, so a boot URL needs no sz.
    out.total_size = to_int32(f.ts);
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t parse_mid_and_pids(const std::wstring& text, std::wstring& mid, std::list<std::wstring>& pids) {
  if (text.size() > url_def::kMaxUrlLength)
    return -1;
  std::wstring pid_text;
  for_each_token(text, L'|', [&](std::wstring_view token) {
    if (token.find(L"vmp://m=") != std::wstring_view::npos)
      mid = std::wstring(token.size() > 8 ? token.substr(8) : std::wstring_view());
    else if (token.find(L"pid=") != std::wstring_view::npos)
      pid_text = std::wstring(token.size() > 4 ? token.substr(4) : std::wstring_view());
  });
  for_each_token(pid_text, L',', [&](std::wstring_view token) { pids.emplace_back(token); });
  return 0;
}

// A plain text search without parsing: each key must follow a "|", and a key with an empty value
// counts as present.
bool has_name_and_size(const std::wstring& url) {
  return url.find(L"|mn=") != std::wstring::npos && url.find(L"|sz=") != std::wstring::npos;
}
