#pragma once
// The task URL model: the records a task URL is parsed into and the parser.
//
// A task URL is "vmp://<40 hex>" followed by "|key=value" tokens, e.g.
//   vmp://<hash>|auto=4|vt=0|c=|m=<mid>|ts=<n>|sz=<n>[,<n>...]|td=0|crt=0|torrent=null.vmp|mn=<name>
//   vmp://<channel>|vt=2|mn=<name>
// A value ends at the next "=" or "|", so names are percent-escaped by the
// builder; the parser never decodes them. URLs longer than 1,023 characters
// are refused. Stateless and thread-safe (the key table is built once).

#include <cstdint>
#include <list>
#include <string>

#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/common/VmPeer.h"

namespace url_def {

inline constexpr size_t kMaxUrlLength = 1023;

// The raw texts of one parse, in key-table order.
struct CVmUrlField {
  std::wstring hash_text, auto_text, vt, c, m, ts, crt, torrent, mn, fn, sz, idx, jm, jv, dur, cn,
      abi, utc, vc, br;
};

class CVmUrlCommon {
public:
  virtual ~CVmUrlCommon() = default;
  virtual bool is_valid() const = 0;

  VM::peer hash;
  int32_t vt = 0; // 0 on-demand, 1 episode of a father, 2 live
  std::wstring m; // media id
  int32_t vc = 0;
};

class CVmUrlBoot {
public:
  virtual ~CVmUrlBoot() = default;

  int32_t auto_value = 0;
  std::wstring c;
  int64_t total_size = 0; // sum of the "sz" sizes
  int32_t crt = 0;        // copyright flag
  std::wstring torrent;   // metafile URL, "null.vmp" for none
};

class CVmUrlVirtual {
public:
  virtual ~CVmUrlVirtual() = default;

  std::wstring mn; // task (display) name, may be percent-encoded UTF-8
  std::wstring fn; // father name
  int32_t idx = 0; // episode index
  std::wstring jv; // description version
  std::wstring jm; // father key
  std::list<uint64_t> sizes;
};

class CVmUrlLive {
public:
  virtual ~CVmUrlLive() = default;

  std::wstring cn;
  int32_t dur = 0, br = 0, abi = 0, utc = 0;
};

// The complete parse of a URL; never valid as a task description itself.
class CVmTaskParam : public CVmUrlCommon, public CVmUrlBoot, public CVmUrlVirtual, public CVmUrlLive {
public:
  bool is_valid() const override { return false; }
};

// What a virtual task is made from.
class CVmVirtualTaskParam : public CVmUrlCommon, public CVmUrlBoot, public CVmUrlVirtual {
public:
  CVmVirtualTaskParam() = default;
  // Copies the common, boot and virtual parts (the source keeps its sizes).
  explicit CVmVirtualTaskParam(const CVmTaskParam& source);
  // Valid: hash set, m, torrent and mn not empty, total size > 0, and vt 0,
  // or vt 1 with fn, jv and jm not empty.
  bool is_valid() const override;
};

struct st_live_task {
  VM::peer hash;
  std::wstring name;
  int32_t values[5] = {0, 0, 0, 0, 0};
};

// Boot-task description read from a URL.
struct boot_task_desc {
  VM::peer hash;
  VM::peer mid_id;
  std::wstring torrent;
  std::wstring metadata_address;
  int64_t total_size = 0;
};

} // namespace url_def

// Fills all twenty texts (defaults where absent). Throws exp_bufferoverflow
// for more than 1,023 characters.
void url_parser(const std::wstring& url, url_def::CVmUrlField& out);
// Parses and converts. Throws CVmExpBadurl 0 (no "sz"), 1 (bad "sz" item) or
// exp_bufferoverflow.
void parse_task_param(const std::wstring& url, url_def::CVmTaskParam& out);
// Moves the common, boot and virtual parts across (the source's size list
// ends empty) and validates: true, or CVmExpBadurl 2.
bool to_virtual_task_param(url_def::CVmTaskParam& source, url_def::CVmVirtualTaskParam& out);
// 0 with hash and name ("cn", falling back to "mn"), or -1.
int32_t parse_live_task_url(const std::wstring& url, url_def::st_live_task& out);
// 0 or -1.
int32_t parse_boot_task_url(const std::wstring& url, bool need_metadata, url_def::boot_task_desc& out);
// "vmp://m=<mid>|pid=<a>,<b>": 0, or -1 past 1,023 characters.
int32_t parse_mid_and_pids(const std::wstring& text, std::wstring& mid, std::list<std::wstring>& pids);
// True when the URL holds both "|mn=" and "|sz=".
bool has_name_and_size(const std::wstring& url);
// "<base>/api/torrents_long/<mid>/<hash>"; -1 when either text is empty.
int32_t build_torrent_list_address(const std::wstring& mid, const std::wstring& hash_text,
                                   std::wstring& address);
