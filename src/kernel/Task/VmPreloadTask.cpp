/*
 * Keeps one extra virtual task in a process-wide record and moves it through creation, throttling,
 * hand-over and removal. Both creation paths parse a URL into task parameters, look for the hash
 * in the container, ask the factory for a task and store it in info->task; one takes its URL from
 * the caller, the other from a series description. While the slot is occupied, both answer
 * kPreloadExists, so conversion or deletion has to empty it before another preload can be made.
 * The status field outlives a failed request and blocks preload_judge_condition until one of those
 * two steps resets it.
 */
#include "kernel/Task/VmPreloadTask.h"

#include <memory>

#include <cstdio>

#include "VM/VmTorrentParser.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskUrl.h"
#include "foundation/VmFormat.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kDump = 11;

// Callers build the text before the call, so the check here saves only the write, not the
// formatting.
void dump(const std::string& text) {
  if (dump_enabled(kDump))
    dump_write(kDump, text);
}

// Hex digits may arrive in either letter case, so "0F" and "0f" have to count as the same hash,
// which a plain == would deny.
bool same_hash(const std::string& a, const std::string& b) {
  return wstring_compare_nocase(string_to_wstring(a), string_to_wstring(b)) == 0;
}

void report_step(preload_task_info* info, int32_t step, int32_t value, bool failed, int32_t code,
                 const std::string& previous, const std::string& current, const std::wstring& url) {
  preload_task_upload_field field;
  field.step = step;
  field.value = value;
  field.failed = failed;
  field.code = code;
  field.previous_hash = previous;
  field.current_hash = current;
  field.url = url;
  preload_report(info, field);
}

// Keeps a made task as the preload task (mode 3).
void keep_task(preload_task_info* info, std::shared_ptr<CVmVirtualTask> task, const std::string& previous) {
  // Name and mode are handled before the move below empties the pointer. Storing comes last, so a
  // reader using preload_task_find_shared never gets a task that is not yet in mode 3.
  dump(VM::format("|[preload task]create|task_name=%1%|", task->get_name()));
  info->previous_hash = previous;
  task->set_virtual_type(3);
  std::atomic_store(&info->task, std::move(task));
}

} // namespace

preload_task_info* preload_task_info_instance() {
  // Built once, on the first call. As it is never destroyed, the pointer stays valid even while
  // other statics are torn down at exit.
  static preload_task_info* info = new preload_task_info(); // never freed
  return info;
}

void preload_report(preload_task_info*, const preload_task_upload_field& f) {
  if (log_enabled(459))
    log_write(459, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", f.step, f.value, f.code, f.previous_hash, f.current_hash,
                              f.url));
}

// Turns the two parser exceptions into creation codes; any other exception passes through to the
// caller. When parse_task_param throws, the out parameter is left as it came in.
int32_t preload_parse_url(preload_task_info*, const std::wstring& url, url_def::CVmVirtualTaskParam& out) {
  try {
    url_def::CVmTaskParam parsed;
    parse_task_param(url, parsed);
    to_virtual_task_param(parsed, out);
  } catch (const exp_bufferoverflow&) {
    return kPreloadUrlTooLong;
  } catch (const CVmExpBadurl&) {
    return kPreloadBadUrl;
  }
  return kPreloadMade;
}

int32_t preload_task_create_for(preload_task_info* info, const std::wstring& url, const std::wstring& save_path,
                                const std::string& previous_hash, int32_t, uint64_t available_memory) {
  // The code starts as kPreloadMade and each later stage runs only while it still has that value,
  // so the first failure decides the answer. An occupied slot therefore gives 7 even when the URL
  // is empty too.
  int32_t code = kPreloadMade;
  url_def::CVmVirtualTaskParam param;
  if (info->task)
    code = kPreloadExists;
  else if (url.empty() || save_path.empty() || available_memory == 0)
    code = kPreloadMissingArgument;
  else
    code = preload_parse_url(info, url, param);
  // The code is tested first because param.hash is filled only by a successful parse.
  if (code == kPreloadMade && CVmTaskContainer::instance().find_task(param.hash)) {
    info->status = 1;
    code = kPreloadNextIsTask;
  }
  if (code == kPreloadMade) {
    std::shared_ptr<CVmVirtualTask> task;
    // A throwing factory leaves the pointer null, so it ends in kPreloadFactoryFailed just like a
    // null result.
    try {
      task = CVmTaskFactory::instance().create_virtual_task(param, url, save_path, 0, 1, available_memory, true);
    } catch (const CVmExpTaskFail&) {
    }
    if (task)
      keep_task(info, std::move(task), previous_hash); // started by preload_regulate
    else
      code = kPreloadFactoryFailed;
  }
  dump(VM::format("|[preload task]create|status=1|previous=%1%|ret_code=%2%|", previous_hash, code));
  // A next episode that is already a task is not reported as a creation step; the dump and log 350
  // still record it.
  if (code != kPreloadNextIsTask)
    report_step(info, 1, 0, code != 0, code, info->previous_hash, info->previous_hash, url);
  if (log_enabled(350))
    log_write(350, VM::format("%1%|%2%|%3%|%4%", code, previous_hash, available_memory, url));
  return code;
}

int32_t preload_task_create_next(preload_task_info* info, const std::string& previous_hash,
                                 const std::wstring& json_path, const std::wstring& save_path) {
  int32_t code = kPreloadMade;
  std::wstring next_url, report_url;
  std::string current;
  url_def::CVmVirtualTaskParam param;
  if (info->task) {
    code = kPreloadExists;
  } else if (previous_hash.empty() || json_path.empty() || save_path.empty() ||
             same_hash(previous_hash, info->previous_hash)) {
    code = kPreloadMissingArgument;
  } else {
    // An empty answer covers an unreadable description, an unlisted hash and a last episode alike;
    // all three become kPreloadNoNextEpisode.
    next_url = preload_next_episode_url(info, json_path, previous_hash);
    if (next_url.empty()) {
      code = kPreloadNoNextEpisode;
    } else if ((code = preload_parse_url(info, next_url, param)) != kPreloadMade) {
      // Only a URL that could not be parsed goes into the report; the other outcomes send an empty
      // one.
      report_url = next_url;
    } else if (CVmTaskContainer::instance().find_task(param.hash)) {
      info->status = 1;
      code = kPreloadNextIsTask;
    } else {
      // Set before the factory runs, so a failed creation still reports which episode it was for.
      current = param.hash.to_hex();
      std::shared_ptr<CVmVirtualTask> task;
      try {
        task = CVmTaskFactory::instance().create_virtual_task(param, next_url, save_path, 0, 0, 0, false);
      } catch (const CVmExpTaskFail&) {
      }
      if (task) {
        // Passes a copy of the pointer, as the local one is still needed to start the task after
        // it has been stored.
        keep_task(info, task, previous_hash);
        task->start(1281);
      } else {
        code = kPreloadFactoryFailed;
      }
    }
  }
  dump(VM::format("|[preload task]create|status=%1%|previous=%2%|current=%3%|ret_code=%4%|", 1, previous_hash,
                  current, code));
  if (code != kPreloadNextIsTask)
    report_step(info, 1, 0, code != 0, code, previous_hash, current, report_url);
  return code;
}

// Finds the entry whose hash matches and takes the URL of the entry after it. If the hash is at
// ".ret.tors[2].hashid", the index read is 2 and the URL is looked up at ".ret.tors[3].vmp". An
// empty text means there is no such entry.
std::wstring preload_next_episode_url(preload_task_info*, const std::wstring& json_path,
                                      const std::string& current_hash) {
  json_flat_map map;
  if (json_flatten_file(json_path, map) != 0)
    return {};
  std::string key;
  // There is no early exit: if a hash is listed twice, the last match in the map's order wins.
  for (const auto& [k, v] : map)
    if (k.find(".hashid") != std::string::npos && same_hash(v, current_hash))
      key = k;
  int index = 0;
  // A matching ".hashid" key elsewhere in the document does not fit the ".ret.tors[" prefix, so no
  // number is read and the search ends empty.
  if (key.empty() || std::sscanf(key.c_str(), ".ret.tors[%d].hashid", &index) != 1 || index < 0)
    return {};
  // Ten characters before the index, up to ten digits, five after it and the terminator make 26,
  // which fits in 32.
  char next_key[32];
  std::snprintf(next_key, sizeof next_key, ".ret.tors[%d].vmp", index + 1);
  auto it = map.find(next_key);
  if (it == map.end())
    return {};
  std::string url = it->second;
  // Descriptions may hold plain or percent-encoded URLs; encoded ones need "%7C" turned back into
  // the "|" that separates the fields.
  if (url.find('%') != std::string::npos)
    url = url_decode_utf8(url);
  return string_to_wstring(url);
}

bool preload_judge_condition(preload_task_info* info, CVmVirtualTask& playing) {
  if (info->status == 1) {
    dump("|[preload task]|judge_condition|next_tv_exist|");
    return false;
  }
  int32_t state = playing.get_play_state();
  // The playing episode must be complete (1000 per mille), in play state 1 or 2, have a non-zero
  // second id, and no container task may still be downloading. The hash test refuses an episode
  // that already owns the held preload, so for that episode preload_regulate depends on the lead
  // alone.
  bool ok = playing.get_download_progress() == 1000 &&
            !same_hash(info->previous_hash, playing.get_pairid()->hash.to_hex()) && (state == 1 || state == 2) &&
            !playing.get_pairid()->second.is_zero() &&
            CVmTaskContainer::instance().count_active_unfinished() == 0;
  if (ok)
    dump("|[preload task]|judge_condition|satify|");
  return ok;
}

uint32_t preload_lead_per_mille(preload_task_info*, CVmVirtualTask& playing) {
  uint32_t r = playing.get_read_pos();
  // Total and count both come from this one copy, so pieces arriving meanwhile cannot make them
  // disagree.
  CVpBitField bits = playing.copy_bitfield();
  uint32_t n = bits.bit_total();
  // Also covers an empty bit field, and keeps the divisor below from being zero.
  if (r >= n)
    return 0;
  // With 200 pieces, reading at 100 and 90 stored from there on, the result is 90 * 1000 / 100 =
  // 900. Division rounds down, so 1000 is reached only when nothing ahead is missing.
  return bits.count_range(r, n) * 1000u / (n - r);
}

void preload_regulate(preload_task_info* info, CVmVirtualTask& playing) {
  CVmVirtualTask* task = info->task.get();
  if (!task)
    return;
  // A preload with a cycle cache is switched both ways: it runs (1281) only while the playing
  // episode is well supplied and its own progress is below the limit, and otherwise goes to 1282.
  if (task->has_cycle_cache()) {
    int32_t wanted = 1282;
    uint32_t lead = preload_lead_per_mille(info, playing);
    if ((preload_judge_condition(info, playing) || lead == 1000) &&
        task->get_download_progress() < kPreloadMaxProgress)
      wanted = 1281;
    // Acts only on a change, so repeated calls neither restart the task nor fill the log.
    if (task->get_state() != wanted) {
      if (log_enabled(351))
        log_write(351, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", info->previous_hash, task->get_hash().to_hex(), wanted,
                                  task->get_download_progress(), playing.get_read_pos(), lead));
      task->start(wanted);
    }
  }
  // This limit holds with or without a cycle cache. It is strict: 50 per mille keeps running, 51
  // stops. A converted task is in mode 2 and no longer matches.
  if (task->get_virtual_type() == 3 && task->get_download_progress() > kPreloadMaxProgress &&
      task->get_state() == 1281) {
    dump("|[preload task]|reach_download_max_value|");
    task->stop();
  }
}

bool preload_task_check_hitted(preload_task_info* info, const std::wstring& url) {
  if (!info->task) {
    dump("|[preload task]check_hitted|not hitted|no preload|");
    return false;
  }
  url_def::CVmTaskParam parsed;
  try {
    // An unreadable URL is simply a miss here, so the exception does not reach the caller.
    parse_task_param(url, parsed);
  } catch (const std::exception&) {
    dump("|[preload task]check_hitted|not hitted|url_parse_error|");
    return false;
  }
  if (same_hash(parsed.hash.to_hex(), info->task->get_hash().to_hex())) {
    dump(VM::format("|[preload task]check_hitted|hitted|task_name=%1%", info->task->get_name()));
    return true;
  }
  dump("|[preload task]check_hitted|not hitted|differ hashid|");
  return false;
}

std::shared_ptr<CVmVirtualTask> preload_task_convert(preload_task_info* info, int32_t store_type,
                                                     uint64_t available_memory) {
  // This reference keeps the task alive once the slot is emptied below.
  std::shared_ptr<CVmVirtualTask> task = info->task;
  if (!task)
    return nullptr;
  VM::peer hash = task->get_hash();
  uint32_t progress = task->get_download_progress();
  // A non-zero store type keeps the cycle cache and only gives it a new total size; zero moves the
  // task to persistent storage.
  if (store_type != 0) {
    if (task->has_cycle_cache()) {
      if (log_enabled(353))
        log_write(353, VM::format("%1%|%2%|%3%|%4%", hash.to_hex(), info->previous_hash, available_memory, progress));
      file_system_set_cycle_cache_total_size(hash, available_memory);
    }
  } else {
    task->make_persistent();
    if (task->has_cycle_cache()) {
      if (log_enabled(352))
        log_write(352, VM::format("%1%|%2%|%3%", info->previous_hash, hash.to_hex(), progress));
      file_system_clear_media_cache(hash);
      if (!info->seed.empty()) {
        // The metafile has to be on disk first, because the torrent is parsed from that same path
        // and then used to open the task's files.
        std::wstring path = task->get_seed_file_name();
        write_seed_file(path, info->seed.data(), info->seed.size());
        VM::torrent_file torrent(path);
        file_system_open_task_files(hash, path, &torrent);
        task->set_vmp_path(path);
      }
    }
  }
  // Leaving mode 3 frees the task from the preload limit; emptying the slot lets a new preload be
  // created.
  task->set_virtual_type(2);
  std::atomic_store(&info->task, std::shared_ptr<CVmVirtualTask>());
  info->previous_hash.clear();
  info->status = 0;
  dump(VM::format("|[preload task]convert|success|task_name=%1%|dld_progress=%2%|", task->get_name(), progress));
  report_step(info, 3, static_cast<int32_t>(progress), false, 0, hash.to_hex(), {}, {});
  return task;
}

void preload_task_delete(preload_task_info* info, const std::string& hash_hex) {
  if (!hash_hex.empty() && same_hash(hash_hex, info->previous_hash))
    return; // the owner itself was started
  // An empty hash skips both exemptions, so the task is removed whatever it is.
  if (info->task) {
    std::string task_hash = info->task->get_hash().to_hex();
    if (!hash_hex.empty() && same_hash(hash_hex, task_hash))
      return; // the preload task itself was started
    dump(VM::format("|[preload task]delete|task_name=%1%|", info->task->get_name()));
    report_step(info, 2, 0, false, 0, task_hash, {}, {});
    // The task is told of its removal while the slot still holds it; a reference from
    // preload_task_find_shared can outlive the store that follows.
    info->task->on_remove(true);
    std::atomic_store(&info->task, std::shared_ptr<CVmVirtualTask>());
  }
  // Reached without a task too, which is how a status of 1 left by a refused creation gets
  // cleared.
  info->seed.clear();
  info->status = 0;
  info->previous_hash.clear();
}

// The returned pointer owns nothing: it is good only while the slot or another reference holds the
// task.
CVmVirtualTask* preload_task_find(preload_task_info* info, const VM::peer& hash) {
  if (!info->task || !same_hash(info->task->get_hash().to_hex(), hash.to_hex()))
    return nullptr;
  return info->task.get();
}

std::shared_ptr<CVmVirtualTask> preload_task_find_shared(preload_task_info* info, const VM::peer& hash) {
  // Works on its own reference, so the task tested is the task returned even if the slot is
  // replaced in between.
  std::shared_ptr<CVmVirtualTask> task = std::atomic_load(&info->task);
  if (!task || task->get_hash() != hash)
    return nullptr;
  return task;
}

// Bytes for any hash but the held preload's are dropped, so a late metafile cannot replace the
// right one. The data is copied, and a second call overwrites the first.
void preload_task_keep_seed(preload_task_info* info, const VM::peer& hash, const char* data, int32_t length) {
  if (!preload_task_find(info, hash) || !data || length <= 0)
    return;
  info->seed.assign(data, data + length);
}
