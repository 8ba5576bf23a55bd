/*
 * Turns a kernel reply into a tree of Nodes and renders that tree as JSON or indented text.
 * decode_reply() walks the message's fields by protobuf reflection, then records() picks a record
 * reader by the reply's command and applies it along the payload. The record functions share one
 * Reader whose position only moves forward, so the order of their reads is the record layout
 * itself. The writers know nothing of replies; they go by each Node's value_set, array and quoted
 * flags.
 */
#include "VmkctlDecode.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <cstdint>
#include <sstream>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/VmReplyRecords.h"
#include "foundation/VmUtf.h"

namespace vmkctl {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Two lowercase digits for each byte, high half first: 0xAF gives "af". The loop variable is
// unsigned so that bytes from 0x80 up do not become negative indexes into the digits.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// value_set is what tells the writers that a node is a value and not a container; `quoted` matters
// to JSON only.
Node leaf(const std::string& key, const std::string& value, bool quoted) {
  Node n;
  n.key = key;
  n.value = value;
  n.quoted = quoted;
  n.value_set = true;
  return n;
}

Node num(const std::string& key, int64_t v) { return leaf(key, std::to_string(v), false); }
Node unum(const std::string& key, uint64_t v) { return leaf(key, std::to_string(v), false); }
Node text(const std::string& key, const std::string& v) { return leaf(key, v, true); }

// The converted text is thrown away; only the verdict is wanted.
bool valid_utf8(const std::string& s) {
  bool ok = false;
  VM::utf8_to_utf32(s, &ok);
  return ok;
}

// `index` counts only for repeated fields. Types without a case of their own, such as doubles and
// enums, come out as "?"; messages are handled by field_node() before it gets here.
Node scalar(const Message& m, const FieldDescriptor* f, int index) {
  const auto* r = m.GetReflection();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    return num(f->name(), rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
  case FieldDescriptor::CPPTYPE_INT64:
    return num(f->name(), rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
  case FieldDescriptor::CPPTYPE_UINT32:
    return unum(f->name(), rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f));
  case FieldDescriptor::CPPTYPE_UINT64:
    return unum(f->name(), rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
  case FieldDescriptor::CPPTYPE_BOOL:
    return leaf(f->name(), (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true" : "false", false);
  case FieldDescriptor::CPPTYPE_STRING: {
    // CPPTYPE_STRING covers both string and bytes fields, hence the look at type() below. Hex also
    // keeps bytes that are not UTF-8 out of the output.
    const std::string v = rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
    // Hashes travel as raw bytes, also in some string fields.
    const bool raw = f->type() == FieldDescriptor::TYPE_BYTES || !valid_utf8(v) ||
                     f->name().find("hash") != std::string::npos;
    return text(f->name(), raw ? hex(v) : v);
  }
  default:
    return text(f->name(), "?");
  }
}

// Declared ahead because field_node() and message_node() call each other for nested messages.
Node message_node(const std::string& key, const Message& m, bool skip_payload);

// Elements of a repeated field may carry a key, but the writers ignore keys inside an array.
Node field_node(const Message& m, const FieldDescriptor* f) {
  const auto* r = m.GetReflection();
  if (f->is_repeated()) {
    Node arr;
    arr.key = f->name();
    arr.array = true;
    for (int i = 0; i < r->FieldSize(m, f); ++i) {
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
        arr.children.push_back(message_node("", r->GetRepeatedMessage(m, f, i), false));
      else
        arr.children.push_back(scalar(m, f, i));
    }
    return arr;
  }
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
    return message_node(f->name(), r->GetMessage(m, f), false);
  return scalar(m, f, 0);
}

Node message_node(const std::string& key, const Message& m, bool skip_payload) {
  Node n;
  n.key = key;
  std::vector<const FieldDescriptor*> fields;
  // ListFields gives only the fields that are set, and repeated ones that are not empty, so an
  // unset field is absent from the output and not shown as zero.
  m.GetReflection()->ListFields(m, &fields);
  for (const auto* f : fields) {
    // Skipped at the top level only, where decode_reply() adds the decoded form as "records";
    // nested messages keep a field of that name.
    if (skip_payload && f->name() == "payload") continue;
    n.children.push_back(field_node(m, f));
  }
  return n;
}

// --- payload records ---

class Reader {
public:
  // Holds a reference, so the string must outlive the Reader. The reads do not check bounds
  // themselves: the caller asks has() for the whole record first.
  explicit Reader(const std::string& b) : m_b(b) {}
  bool has(size_t n) const { return m_pos + n <= m_b.size(); }
  // Lowest byte first: 01 02 read with width 2 gives 0x0201, or 513. The cast to uint8_t prevents
  // sign extension from filling the higher bits. Width may be 8 at most.
  uint64_t le(size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(m_b[m_pos + i])) << (8 * i);
    m_pos += width;
    return v;
  }
  // Narrowed to 32 bits before widening, so FF FF FF FF reads as -1 and not as 4294967295.
  int64_t i32() { return static_cast<int32_t>(le(4)); }
  std::string raw(size_t n) {
    std::string s = m_b.substr(m_pos, n);
    m_pos += n;
    return s;
  }
  // Characters take 4 bytes each. All of them are consumed even after the terminator, since the
  // field has a fixed width: 'a', 'b', 0, 'x' gives "ab" and moves on 16 bytes.
  std::string wide(size_t chars) {
    std::wstring w;
    bool ended = false;
    for (size_t i = 0; i < chars; ++i) {
      const auto c = static_cast<wchar_t>(le(4));
      if (c == 0) ended = true;
      if (!ended) w.push_back(c);
    }
    return wstring_to_string(w);
  }
  std::string narrow(size_t bytes) {
    std::string s = raw(bytes);
    // Without a terminator find() answers npos and the whole field is kept.
    return s.substr(0, s.find('\0'));
  }

private:
  const std::string& m_b;
  size_t m_pos = 0;
};

using namespace reply_record;

Node task_info(Reader& r) {
  Node n;
  n.children = {text("hashId", hex(r.raw(20)))};
  // Read and dropped: the position must pass these 20 bytes, or every later field would be read
  // from the wrong place.
  r.raw(20);
  n.children.push_back(num("status", r.i32()));
  n.children.push_back(num("errorCode", r.i32()));
  // The list order is the byte order, 4 bytes for each name, and the spellings are the keys that
  // appear in the output.
  for (const char* k : {"downloadProgress", "downloadSpeed", "uploadPeed", "needTime", "linkUsers", "tempPeers"})
    n.children.push_back(unum(k, r.le(4)));
  n.children.push_back(unum("fileSize", r.le(8)));
  n.children.push_back(unum("globlePeerNumber", r.le(4)));
  n.children.push_back(unum("globleSeedNumber", r.le(4)));
  n.children.push_back(text("fileName", r.wide(kNameChars)));
  n.children.push_back(num("mediaFileStatus", r.i32()));
  return n;
}

Node task_detail(Reader& r) {
  Node n;
  n.children.push_back(num("status", r.i32()));
  n.children.push_back(num("subFileNumber", r.i32()));
  n.children.push_back(unum("playPosition", r.le(4)));
  n.children.push_back(unum("slideWindowStart", r.le(4)));
  n.children.push_back(num("startUpTime", r.i32()));
  Node running;
  running.key = "runningStatus";
  running.array = true;
  // All 32 slots are read whatever they hold, 128 bytes in all; stopping early would shift the
  // fields that follow.
  for (int i = 0; i < 32; ++i)
    running.children.push_back(num("", r.i32()));
  n.children.push_back(running);
  for (const char* k : {"downloadProgress", "downloadSpeed", "uploadPeed", "needTime", "linkUsers", "tempPeers"})
    n.children.push_back(unum(k, r.le(4)));
  n.children.push_back(num("totalPeers", r.i32()));
  n.children.push_back(num("totalSeeds", r.i32()));
  n.children.push_back(unum("pieceSize", r.le(4)));
  n.children.push_back(unum("privilege", r.le(4)));
  n.children.push_back(unum("fileSize", r.le(8)));
  n.children.push_back(num("headPieceReady", r.i32()));
  n.children.push_back(num("tailPieceReady", r.i32()));
  // Two bytes, with the next 4-byte field read directly behind them: no padding is skipped.
  n.children.push_back(unum("group", r.le(2)));
  n.children.push_back(num("mediaFileStatus", r.i32()));
  n.children.push_back(text("url", r.wide(kUrlChars)));
  n.children.push_back(text("fileName", r.wide(kNameChars)));
  n.children.push_back(text("vmpSavingPath", r.wide(kNameChars)));
  n.children.push_back(text("fileSavingPath", r.wide(kNameChars)));
  return n;
}

Node subfile(Reader& r, bool hashed) {
  Node n;
  // The two subfile replies differ only in this leading hash, and the size chosen in records()
  // must agree with the flag.
  if (hashed) n.children.push_back(text("hash", hex(r.raw(20))));
  n.children.push_back(text("name", r.wide(kNameChars)));
  n.children.push_back(unum("length", r.le(8)));
  n.children.push_back(num("progress", r.i32()));
  return n;
}

Node peer(Reader& r) {
  Node n;
  n.children.push_back(unum("port", r.le(2)));
  const std::string ip = r.raw(4);
  n.children.push_back(text("ipAddress", std::to_string(static_cast<uint8_t>(ip[0])) + "." +
                                             std::to_string(static_cast<uint8_t>(ip[1])) + "." +
                                             std::to_string(static_cast<uint8_t>(ip[2])) + "." +
                                             std::to_string(static_cast<uint8_t>(ip[3]))));
  n.children.push_back(unum("natType", r.le(2)));
  for (const char* k : {"downloadProgress", "downloadRate", "uploadRate", "downloadedBytes", "uploadedBytes", "mode"})
    n.children.push_back(unum(k, r.le(4)));
  n.children.push_back(unum("d_interest", r.le(1)));
  n.children.push_back(unum("u_interest", r.le(1)));
  for (const char* k : {"d_unchoke", "u_unchoke", "d_reqs", "u_reqs", "vendor", "location", "masks",
                        "urgencyRequestSent", "urgencyRequestRecieved", "peerDownloadRate", "peerUploadRate"})
    n.children.push_back(unum(k, r.le(4)));
  return n;
}

Node tracker(Reader& r) {
  Node n;
  n.children.push_back(unum("retry", r.le(4)));
  n.children.push_back(unum("nextTime", r.le(4)));
  n.children.push_back(text("tracker", r.narrow(kTrackerTextBytes)));
  n.children.push_back(text("status", r.narrow(kTrackerTextBytes)));
  return n;
}

// Each case pairs a record size with the function that reads one record; the two must agree,
// because has() is asked for `size` while the function moves the position. The lambdas capture
// nothing, which lets them convert to the plain function pointer.
Node records(const PBSocketInterface::UI_MSG_RESP& reply) {
  Node arr;
  arr.key = "records";
  arr.array = true;
  const std::string& p = reply.payload();
  Reader r(p);
  size_t size = 0;
  Node (*one)(Reader&) = nullptr;
  switch (reply.command()) {
  case UI_RESP_TASK_INFO: size = kTaskInfoSize; one = task_info; break;
  case UI_RESP_TASK_DETAIL: size = kTaskDetailSize; one = task_detail; break;
  case UI_RESP_SUBFILE_INFO: size = kSubfileSize; one = [](Reader& rd) { return subfile(rd, false); }; break;
  case UI_RESP_SUBFILE_INFO_ALL: size = kHashedSubfileSize; one = [](Reader& rd) { return subfile(rd, true); }; break;
  case UI_RESP_PEER_INFO: size = kPeerInfoSize; one = peer; break;
  case UI_RESP_TRACKER: size = kTrackerInfoSize; one = tracker; break;
  case UI_RESP_LOGIN_SERVER_CMD:
    size = kServerCmdSize;
    one = [](Reader& rd) {
      Node n;
      n.children.push_back(unum("command", rd.le(4)));
      n.children.push_back(unum("value", rd.le(4)));
      return n;
    };
    break;
  case UI_RESP_MODIFY_MULTI_TASK:
    size = 20;
    // Each record is a bare hash, so the array holds strings instead of objects.
    one = [](Reader& rd) { return text("", hex(rd.raw(20))); };
    break;
  // This payload is one protobuf message and not a row of fixed records, so "records" is an object
  // here, or a text when parsing fails.
  case UI_RESP_ENUM_TASK: {
    PBSocketInterface::ENUM_INFO info;
    if (!info.ParseFromString(p)) return text("records", "(ENUM_INFO does not parse)");
    Node n = message_node("records", info, false);
    return n;
  }
  default:
    // For other commands the whole payload is shown as hex.
    return text("records", hex(p));
  }
  // Only whole records are decoded: with a size of 20, a payload of 50 bytes gives two and the
  // last 10 bytes are left out. An empty payload gives an empty array.
  while (r.has(size))
    arr.children.push_back(one(r));
  return arr;
}

std::string json_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "\\u%04x", c);
        out += buf;
      } else {
        out.push_back(c);
      }
    }
  }
  return out;
}

// A node without a value is written as a container even when it has no children, giving [] or {}.
void write_json(std::ostringstream& out, const Node& n) {
  if (n.value_set) {
    if (n.quoted) out << '"' << json_escape(n.value) << '"';
    else out << n.value;
    return;
  }
  out << (n.array ? '[' : '{');
  bool first = true;
  for (const Node& c : n.children) {
    if (!first) out << ',';
    first = false;
    if (!n.array) out << '"' << json_escape(c.key) << "\":";
    write_json(out, c);
  }
  out << (n.array ? ']' : '}');
}

// Prints the children of `n` and not `n` itself, so the root needs no key. Each depth indents by
// two spaces, and array elements are labelled by position: [0], [1].
void write_text(std::ostringstream& out, const Node& n, int depth) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  int index = 0;
  for (const Node& c : n.children) {
    const std::string key = n.array ? "[" + std::to_string(index++) + "]" : c.key;
    if (c.value_set) {
      out << pad << key << ": " << c.value << "\n";
    } else {
      // An empty container is closed on its own line, as in "key: []", since the recursive call
      // prints nothing for it.
      out << pad << key << ":" << (c.children.empty() ? (c.array ? " []" : " {}") : "") << "\n";
      write_text(out, c, depth + 1);
    }
  }
}

} // namespace

Node decode_reply(const PBSocketInterface::UI_MSG_RESP& reply) {
  Node root = message_node("", reply, true);
  // Without a payload there is no "records" key at all, which differs from a payload that is
  // present but empty.
  if (reply.has_payload()) root.children.push_back(records(reply));
  return root;
}

std::string to_json(const Node& node) {
  std::ostringstream out;
  write_json(out, node);
  return out.str();
}

std::string to_text(const Node& node) {
  std::ostringstream out;
  write_text(out, node, 0);
  return out.str();
}

} // namespace vmkctl
