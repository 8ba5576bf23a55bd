/*
 * Reads, flattens, edits and writes the JSON descriptions of tasks. An edit loads the whole file
 * into a tree, changes it and hands the new text to one writer, which replaces the file by a
 * rename. Loading turns a missing, oversized or malformed file into the same failure, so an edit
 * stops before it writes. Nothing locks the file between load and rename, so two edits of one file
 * at the same time can lose a change.
 */
#include "kernel/Task/VmTaskJson.h"

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "kernel/common/VmFile.h"
#include "foundation/VmUtf.h"

namespace {

// Descriptions are small; anything larger is not ours, and it would be read
// into memory whole.
constexpr std::streamoff kMaxDescriptionBytes = 16 << 20;

// The reader's error text is dropped; callers learn only that there is no usable tree.
bool parse(const std::string& text, Json::Value& root) {
  if (text.empty())
    return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const Json::Exception&) {
    return false; // nesting past the reader's stack limit throws instead of failing
  }
}

std::string number_text(const char* format, auto value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Walks depth first and adds the key or index to the path on the way down: {"a":[1,2.5]} from "."
// gives ".a[0]" = "1" and ".a[1]" = "2.5". emplace does not overwrite, so entries already in the
// map survive; clear it before reusing it for another text.
void flatten(const Json::Value& v, const std::string& path, json_flat_map& out) {
  switch (v.type()) {
  case Json::intValue:
    out.emplace(path, v.isInt() ? number_text("%d", v.asInt()) : number_text("%lld", static_cast<long long>(v.asInt64())));
    break;
  case Json::uintValue:
    out.emplace(path, v.isUInt() ? number_text("%u", v.asUInt())
                                 : number_text("%llu", static_cast<unsigned long long>(v.asUInt64())));
    break;
  case Json::realValue: out.emplace(path, number_text("%.16g", v.asDouble())); break;
  case Json::stringValue: out.emplace(path, v.asString()); break;
  case Json::booleanValue: out.emplace(path, v.asBool() ? "true" : "false"); break;
  case Json::nullValue: out.emplace(path, "null"); break;
  case Json::arrayValue:
    for (Json::ArrayIndex i = 0; i < v.size(); ++i)
      flatten(v[i], path + "[" + std::to_string(i) + "]", out);
    break;
  case Json::objectValue: {
    // The root path is already ".", so a second dot is left out: ".ret", then ".ret.mid".
    const char* sep = (!path.empty() && path.back() == '.') ? "" : ".";
    for (const auto& name : v.getMemberNames())
      flatten(v[name], path + sep + name, out);
    break;
  }
  }
}

std::string fast_text(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

std::string styled_text(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  return Json::writeString(builder, root) + "\n";
}

bool read_json_file(const std::wstring& path, Json::Value& root) {
  return parse(task_read_text_file(path), root);
}

} // namespace

std::string task_read_text_file(const std::wstring& path) {
  std::ifstream in(wstring_to_string(path), std::ios::binary);
  if (!in)
    return {};
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // A failed tellg gives -1 and lands here too. The limit is 16,777,216 bytes; a larger file reads
  // as empty, which the JSON functions answer with -1.
  if (size <= 0 || size > kMaxDescriptionBytes)
    return {};
  in.seekg(0);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), size))
    return {};
  return text;
}

int32_t task_write_text_file(const std::wstring& path, const std::string& text) {
  std::string target = wstring_to_string(path);
  // The temporary file lies beside the target, so the rename stays within one folder. Its name is
  // fixed, so two writers of the same target would share it.
  std::string temp = target + ".tmp";
  {
    VM::UniqueFile f = fopen_wide(string_to_wstring(temp), "wb");
    if (!f)
      return -1;
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || std::fflush(f.get()) != 0) {
      f.reset();
      file_remove_narrow(temp);
      return -1;
    }
    // release() hands over the handle so that the result of fclose can be checked and the file is
    // not closed twice. Buffered data may fail to reach the file only at this point.
    if (std::fclose(f.release()) != 0) {
      file_remove_narrow(temp);
      return -1;
    }
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    file_remove_narrow(temp);
    return -1;
  }
  return 0;
}

int32_t json_flatten_text(const std::string& text, json_flat_map& out) {
  Json::Value root;
  if (!parse(text, root))
    return -1;
  flatten(root, ".", out);
  return 0;
}

int32_t json_flatten_file(const std::wstring& path, json_flat_map& out) {
  return json_flatten_text(task_read_text_file(path), out);
}

int32_t json_file_set_ret_value(const std::wstring& path, const std::string& key, const std::string& value) {
  if (key.empty())
    return -1;
  Json::Value root;
  if (!read_json_file(path, root) || !root.isObject())
    return -1;
  // A "ret" that is missing or of another type is replaced by an empty object, since a key cannot
  // be set on a string or an array.
  if (!root["ret"].isObject())
    root["ret"] = Json::Value(Json::objectValue);
  root["ret"][key] = value;
  return task_write_text_file(path, fast_text(root));
}

int32_t json_combine_task_file(const std::wstring& path_a, const std::wstring& path_b,
                               std::map<int32_t, std::string>& entries, int32_t keep_path) {
  Json::Value a, b;
  if (!read_json_file(path_a, a) || !read_json_file(path_b, b) || !a.isObject() || !b.isObject())
    return -1;
  const Json::Value& ret = a["ret"];
  if (ret.isObject()) {
    // asUInt throws on a value it cannot convert, such as text or a negative number, so those
    // count as 0 episodes.
    Json::UInt tornum = ret["tornum"].isConvertibleTo(Json::uintValue) ? ret["tornum"].asUInt() : 0;
    const Json::Value& tors = ret["tors"];
    // Bounded by both the stated count and the real array: tornum 5 with 3 elements visits 3. Null
    // gaps are skipped, and the keys stay array positions, so they may not be consecutive.
    for (Json::UInt i = 0; i < tornum && tors.isArray() && i < tors.size(); ++i) {
      const Json::Value& t = tors[i];
      if (!t.isObject())
        continue;
      // A field that is missing or not a string becomes empty text, so the four separators are
      // still written.
      auto text = [&](const char* k) { return t[k].isString() ? t[k].asString() : std::string(); };
      entries[static_cast<int32_t>(i)] =
          text("fsize") + "&&" + text("vmp") + "&&" + text("hashid") + "&&" + text("name") + "&&";
    }
  }
  std::string b_path = b["ret"].isObject() && b["ret"]["path"].isString() ? b["ret"]["path"].asString() : "";
  if (task_write_text_file(path_b, fast_text(a)) != 0)
    return -1;
  // B now holds A's text, path included, so a second rewrite puts back the path taken from B's
  // tree; if B had none, it becomes empty.
  if (!keep_path)
    json_file_set_ret_value(path_b, "path", b_path);
  return 0;
}

int32_t json_write_task_info(const std::wstring& path, const std::string& name, const std::string& mid,
                             const std::string& save_path) {
  Json::Value root(Json::objectValue);
  root["resp"] = "succ";
  Json::Value& ret = root["ret"];
  ret["filename"] = name;
  ret["isall"] = 0;
  ret["mid"] = mid;
  ret["name"] = name;
  ret["size"] = 0;
  ret["tornum"] = 0;
  ret["path"] = save_path;
  ret["ver"] = "0";
  return task_write_text_file(path, styled_text(root));
}

int32_t json_write_task_torrents(const std::wstring& path, int32_t index, const std::string& hashid,
                                 const std::string& filename, const std::string& fsize,
                                 const std::string& vmp) {
  // The upper bound limits how far one call can stretch the array, because indexing past the end
  // extends it.
  if (index < 0 || index > 100000)
    return -1;
  Json::Value root;
  if (!read_json_file(path, root) || !root.isObject())
    return -1;
  Json::Value& ret = root["ret"];
  if (!ret.isObject())
    ret = Json::Value(Json::objectValue);
  Json::Value& tors = ret["tors"];
  if (!tors.isArray())
    tors = Json::Value(Json::arrayValue);
  Json::ArrayIndex i = static_cast<Json::ArrayIndex>(index);
  if (i < tors.size() && tors[i].isObject() && tors[i]["hashid"].isString() &&
      tors[i]["hashid"].asString() == hashid)
    return 0;
  // Writing index 2 when only 0 exists leaves null at 1 and makes tornum 3. tornum is thus the
  // array's length, not the number of filled episodes. An element with a different hashid is
  // replaced whole.
  Json::Value& t = tors[i];
  t = Json::Value(Json::objectValue);
  t["filename"] = filename;
  t["fsize"] = fsize;
  t["vmp"] = vmp;
  t["hashid"] = hashid;
  t["name"] = filename;
  ret["tornum"] = tors.size();
  return task_write_text_file(path, styled_text(root));
}
