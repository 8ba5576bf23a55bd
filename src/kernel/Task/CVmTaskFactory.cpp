/*
 * Creates the program's tasks and rebuilds stored ones from their control files. A new virtual or
 * entity task gets a store sized to its piece count, then its collaborators through
 * set_collaborators(), and last a file_system_load_file() call. Loading starts in
 * load_stored_task(), which takes the piece count from the seed beside the control file or,
 * without a usable seed, from the task URL in the store; both routes end in a rebuild function
 * that makes the same calls on the loaded store. Failures surface as CVmExpTaskFail with a code,
 * as exp_baddatfile for a damaged control file, or as a null task. The entity-task maker is kept
 * under m_mutex.
 */
#include "kernel/Task/CVmTaskFactory.h"

#include <ctime>
#include <cwctype>
#include <set>

#include "VM/VmTorrentParser.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "kernel/Task/CVmBootTask.h"
#include "kernel/Task/CVmLivePlayChokeReport.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/CVmSmallVideoTask.h"
#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/Task/CVmVODPlayChokeReport.h"
#include "kernel/Task/VmStoredPieceCheck.h"
#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskUrl.h"
#include "kernel/common/VmFile.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/CVpPersist.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "kernel/fcb/VmStorageReport.h"
#include "plugin/Dump/VmDump.h"

namespace {

// Rounds up, so a last partial piece counts: a size of kPieceSize gives 1, kPieceSize + 1 gives 2,
// and 0 gives 0.
uint32_t piece_count_of(uint64_t size) {
  return static_cast<uint32_t>((size + kPieceSize - 1) / kPieceSize);
}

// Replaces the extension, or adds one if the file name has none. A dot counts only after the last
// slash: "/t/film.vmp" with "dat" becomes "/t/film.dat", while "/a.b/film" becomes "/a.b/film.dat"
// and not "/a.dat".
std::wstring with_extension(const std::wstring& path, const std::wstring& ext) {
  size_t dot = path.rfind(L'.');
  size_t slash = path.rfind(L'/');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
    return path + L"." + ext;
  return path.substr(0, dot + 1) + ext;
}

// A copy of `bits` with exactly n bits (bits past n dropped, new ones clear).
CVpBitField fitted(const CVpBitField& bits, uint32_t n) {
  CVpBitField out(n);
  // Both limits are needed. Going from 3 bits to 5 stops at the source's end and leaves bits 3 and
  // 4 clear; going from 5 to 3 stops at n.
  for (uint32_t i = 0; i < n && i < bits.bit_total(); ++i)
    if (bits.test(i))
      out.Set(i);
  return out;
}

// Sizes both bitfields of a store to the task's piece count.
void fit_store(IVpPersist& store, uint32_t pieces) {
  // The size tests spare a store that already fits the write that comes with a change.
  if (store.get_bitfield().bit_total() != pieces)
    store.set_bitfield(fitted(store.get_bitfield(), pieces));
  if (store.get_head_bitfield().bit_total() != pieces)
    store.set_head_bitfield(fitted(store.get_head_bitfield(), pieces));
}

// Reads every record of an opened store; with a piece count, sizes its
// bitfields to it. Throws exp_baddatfile for a damaged record.
void load_store(IVpPersist& store, uint32_t pieces) {
  // The order matters: init() prepares the store, load_all() reads the records into it, and only
  // then can the loaded bitfields be compared with the piece count.
  store.init(pieces);
  store.load_all();
  // A count of 0 means the caller does not know it yet and has to call fit_store() itself, as
  // load_task_without_seed() does once it has parsed the URL.
  if (pieces != 0)
    fit_store(store, pieces);
}

void rebase_store_folder(IVpPersist& store) {
  std::wstring folder = store.get_save_folder();
  std::wstring rebased = CVmTaskFactory::rebase_save_folder(folder, kernel_home_dir());
  // The folder is stored again only if it really moved, so an ordinary load does not change the
  // store here.
  if (rebased != folder) {
    if (dump_enabled(8))
      dump_write(8, "rebase save folder|from=" + wstring_to_string(folder) + "|to=" + wstring_to_string(rebased) + "|");
    store.set_save_folder(rebased);
  }
}

std::wstring json_path_of_loaded(const VM::peer& hash) {
  // Finds a path only if a task with this hash is already in the container; otherwise the result
  // is empty. The shared pointer keeps that task alive while its path is read.
  auto task = CVmTaskContainer::instance().find_task_shared(hash);
  return task ? task->get_json_path() : std::wstring();
}

VM::peer info_hash_of(const VM::torrent_file& torrent) { return VM::peer(torrent.m_info_hash.data(), 20); }

} // namespace

void CVmTaskFactory::check_stored_pieces(ITaskForApp& task, const loaded_task_check& check) {
  // Any mode but kNone runs the same kIfChanged check. The mode is the one the load functions put
  // into the caller's loaded_task_check, so this belongs after load_stored_task().
  if (check.mode != loaded_task_check::Mode::kNone)
    check_stored_pieces_of(task, StoredPieceCheck::kIfChanged, check.why);
}

CVmTaskFactory& CVmTaskFactory::instance() {
  // Built at the first call; the language makes that initialisation happen once even when several
  // threads arrive together.
  static CVmTaskFactory factory;
  return factory;
}

void CVmTaskFactory::set_entity_task_maker(entity_task_maker maker) {
  std::lock_guard lock(m_mutex);
  m_entity_maker = std::move(maker);
}

// Joins control_dir and the name directly, so control_dir must end with a slash. For "film.vmp" at
// time 1700000000 with now_ms() at 52 the name is "1700000000_52_film.dat"; if that file exists,
// the next try is "1700000000_52_1_film.dat". A name without a dot just gets ".dat".
std::wstring CVmTaskFactory::control_file_path(const std::wstring& control_dir, const std::wstring& torrent) {
  std::wstring name = path_file_name(torrent);
  size_t dot = name.rfind(L'.');
  name = (dot == std::wstring::npos ? name + L"." : name.substr(0, dot + 1)) + L"dat";
  std::wstring stem = std::to_wstring(std::time(nullptr)) + L"_" + std::to_wstring(now_ms()) + L"_";
  std::wstring path = control_dir + stem + name;
  // Two tasks made in the same millisecond must not share a control file.
  for (int n = 1; is_regular_file(path) == 0; ++n)
    path = control_dir + stem + std::to_wstring(n) + L"_" + name;
  return path;
}

// Moves a folder saved under an earlier home to the present one by replacing what stands before
// the marker. With home "/new/Documents" the root is "/new", so "/old/Library/Caches/v" becomes
// "/new/Library/Caches/v". A folder with neither marker comes back unchanged.
std::wstring CVmTaskFactory::rebase_save_folder(const std::wstring& folder, const std::wstring& home) {
  size_t docs = home.find(L"/Documents");
  std::wstring root = docs == std::wstring::npos ? home : home.substr(0, docs);
  for (const wchar_t* marker : {L"/Documents/velmorinVideo", L"/Library/Caches"}) {
    size_t at = folder.find(marker);
    if (at != std::wstring::npos)
      return root + folder.substr(at);
  }
  return folder;
}

std::unique_ptr<IVpPersist> CVmTaskFactory::create_control_data(const message::create_dat_param& p) {
  try {
    return std::make_unique<CVpPersist>(p.task_url, p.control_path, p.save_dir, 1282);
  } catch (const exp_baddatfile&) {
    // Null stands for a control file that could not be made; create_virtual_task() and
    // create_entity_task() turn it into failure code 8.
    return nullptr;
  }
}

// Gives null for a bad control file, unlike the load functions below, which construct CVpPersist
// themselves and let exp_baddatfile through to their caller.
std::unique_ptr<IVpPersist> CVmTaskFactory::open_control_data(const std::wstring& path) {
  try {
    return std::make_unique<CVpPersist>(path);
  } catch (const exp_baddatfile&) {
    return nullptr;
  }
}

std::unique_ptr<IVpPersist> CVmTaskFactory::create_memory_control_data(const message::create_dat_param& p) {
  return std::make_unique<CVpMemPersist>(p.task_url, p.control_path, p.save_dir, 1282);
}

std::shared_ptr<CVmVirtualTask> CVmTaskFactory::create_virtual_task(const url_def::CVmVirtualTaskParam& param,
                                                                    const std::wstring& task_url,
                                                                    const std::wstring& save_dir, int32_t store_mode,
                                                                    int32_t store_type, uint64_t memory,
                                                                    bool preload) {
  message::task_collaborators record;
  message::create_dat_param dat;
  dat.control_path = control_file_path(CVmTaskContainer::instance().get_contorl_path(), param.torrent);
  dat.task_url = task_url;
  dat.save_dir = save_dir;
  // Mode 1 keeps the record in a control file and mode 0 in memory. Any other mode leaves
  // control_data null and ends in the same code 8 as a file that cannot be made.
  if (store_mode == 1)
    record.control_data = create_control_data(dat);
  else if (store_mode == 0)
    record.control_data = create_memory_control_data(dat);
  if (!record.control_data)
    throw CVmExpTaskFail(8);
  // The piece count comes from the total size in the parameters, since a new virtual task has no
  // torrent to ask. The store is sized before the task takes it over.
  record.control_data->init(piece_count_of(static_cast<uint64_t>(param.total_size)));
  auto task = new_virtual_task(param);
  record.vmp_subtask = new_vmp_subtask(task.get());
  record.entity_subtask = new_entity_subtask(param.hash);
  record.play_choke_report = new_play_choke_report(task.get());
  record.play_management = new_task_play_management(task.get());
  if (param.vt == 1) record.json_subtask = new_json_subtask(task.get(), param.jm, param.jv);
  if (int32_t code = task->set_collaborators(record); code != 0) {
    // Only mode 1 has put a file on disk; left there, it would be a control file without a task.
    if (store_mode == 1)
      file_remove(dat.control_path);
    throw CVmExpTaskFail(code);
  }
  // The cache is started only for store_type 1, and before file_system_load_file(), so a refusal
  // ends the creation without that call being made.
  if (store_type == 1 &&
      file_system_start_vod_cycle_cache(param.hash, save_dir, memory, static_cast<uint64_t>(param.total_size),
                                        preload) == -1) {
    task->on_remove(false);
    throw CVmExpTaskFail(20);
  }
  file_system_load_file(param.hash, L"", nullptr, L"", save_dir, task->copy_bitfield(),
                        static_cast<uint64_t>(param.total_size), param.crt != 0);
  return task;
}

std::shared_ptr<ITaskForApp> CVmTaskFactory::create_entity_task(const message::create_entity_task_param& param,
                                                                VM::torrent_file& torrent) {
  message::create_dat_param dat;
  // The control file sits beside the seed under the same stem: "/t/film.vmp" gives "/t/film.dat".
  // load_stored_task() finds the seed by the reverse replacement, so the two must keep their
  // folder and stem in common.
  dat.control_path = with_extension(param.seed_path, L"dat");
  dat.task_url = param.task_url;
  dat.save_dir = param.save_dir;
  auto store = create_control_data(dat);
  if (!store)
    throw CVmExpTaskFail(8);
  store->init(param.piece_count);
  try {
    return rebuild_entity_task(param, std::move(store), &torrent);
  } catch (const CVmExpTaskFail&) {
    file_remove(dat.control_path); // no task: no control file to load at the next start
    // Rethrows the same exception, so the caller still sees the code that rebuild_entity_task()
    // chose.
    throw;
  }
}

// Serves new and stored entity tasks alike. The store must not be null and must already be sized,
// because nothing here calls init() or fits the bitfields.
std::shared_ptr<ITaskForApp> CVmTaskFactory::rebuild_entity_task(const message::create_entity_task_param& param,
                                                                 std::unique_ptr<IVpPersist> store,
                                                                 VM::torrent_file* torrent) {
  std::shared_ptr<ITaskForApp> task = new_entity_task();
  if (!task)
    throw CVmExpTaskFail(20);
  // Read before the store is moved into the record; afterwards `store` is null.
  std::wstring save_dir = store->get_save_folder();
  message::task_collaborators record;
  record.control_data = std::move(store);
  record.play_choke_report = new_play_choke_report(task.get());
  record.play_management = new_task_play_management(task.get());
  if (int32_t code = task->set_collaborators(record); code != 0)
    throw CVmExpTaskFail(code);
  task->set_pairid(param.hash, VM::peer());
  task->set_vmp_path(param.seed_path);
  file_system_load_file(param.hash, param.seed_path, torrent, param.json_path, save_dir, task->copy_bitfield(),
                        param.task_size, param.copyright != 0);
  return task;
}

std::shared_ptr<CVmLiveTask> CVmTaskFactory::create_live_task(const url_def::st_live_task& param,
                                                              const std::wstring& save_dir, int32_t store_type,
                                                              uint64_t memory) {
  auto task = new_live_task(param, save_dir);
  // A live task gets no control data here, so there is no store to size and no control file to
  // delete when a step fails.
  message::task_collaborators record;
  record.play_management = new_task_play_management(task.get());
  record.live_play_choke_report = new_live_play_choke_report(task.get());
  if (int32_t code = task->set_collaborators(record); code != 0)
    throw CVmExpTaskFail(code);
  // As for virtual tasks, the cache comes before the load call, and -1 from it ends the creation
  // with code 20.
  if (store_type == 1 && file_system_start_live_cycle_cache(param.hash, save_dir, memory) == -1)
    throw CVmExpTaskFail(20);
  file_system_load_live_file(param.hash, save_dir, param.name);
  return task;
}

// Sets no collaborators and, unlike the virtual and live creators, does not turn a refused cache
// into CVmExpTaskFail.
std::shared_ptr<CVmSmallVideoTask> CVmTaskFactory::create_small_video_task(const VM::peer& hash,
                                                                           const std::wstring& media_name,
                                                                           uint32_t size, uint8_t type) {
  auto task = std::make_shared<CVmSmallVideoTask>(hash, media_name, size, type);
  if (dump_enabled(8))
    dump_write(8, " CVmTaskFactory::create_small_video_task|media_name = " + wstring_to_string(media_name) +
                      "|task_size=" + std::to_string(size));
  // A cache the storage refuses leaves the task without one; its reads then
  // answer -1 like any missing data.
  file_system_start_vod_cycle_cache(hash, L"", CVmSmallVideoTask::kCycleCacheBytes, size, false);
  return task;
}

std::unique_ptr<CVmBootTask> CVmTaskFactory::new_boot_task() { return std::make_unique<CVmBootTask>(); }

std::shared_ptr<CVmVirtualTask>
CVmTaskFactory::new_virtual_task(const url_def::CVmVirtualTaskParam& param) {
  return std::make_shared<CVmVirtualTask>(param);
}

std::shared_ptr<ITaskForApp> CVmTaskFactory::new_entity_task() {
  // The maker is copied under the lock and called after it is released, so a maker that calls
  // set_entity_task_maker() cannot deadlock. With no maker set the result is null, which
  // rebuild_entity_task() reports as code 20.
  entity_task_maker maker;
  {
    std::lock_guard lock(m_mutex);
    maker = m_entity_maker;
  }
  return maker ? maker() : nullptr;
}

std::shared_ptr<CVmFatherTask> CVmTaskFactory::new_father_task(const std::string& name,
                                                               const std::wstring& dir,
                                                               const std::wstring& json_path,
                                                               const VM::peer& father_id) {
  return std::make_shared<CVmFatherTask>(name, dir, json_path, father_id);
}

std::shared_ptr<CVmLiveTask> CVmTaskFactory::new_live_task(const url_def::st_live_task& param,
                                                           const std::wstring& save_dir) {
  return std::make_shared<CVmLiveTask>(param, save_dir);
}

std::unique_ptr<CVmVmpSubTask> CVmTaskFactory::new_vmp_subtask(ITaskForApp* task) {
  // The cast gives null for a task that is not a CVmVirtualTask; the callers here pass one they
  // have just made with new_virtual_task(). The same holds for new_json_subtask().
  return std::make_unique<CVmVmpSubTask>(dynamic_cast<CVmVirtualTask*>(task));
}

std::unique_ptr<CVmJsonSubTask> CVmTaskFactory::new_json_subtask(ITaskForApp* task,
                                                                 const std::wstring& father_key,
                                                                 const std::wstring& version) {
  return std::make_unique<CVmJsonSubTask>(dynamic_cast<CVmVirtualTask*>(task), father_key, version);
}

std::unique_ptr<CVmEntitySubTask> CVmTaskFactory::new_entity_subtask(const VM::peer& hash) {
  return std::make_unique<CVmEntitySubTask>(hash);
}

std::unique_ptr<CVmPlayChokeReport> CVmTaskFactory::new_play_choke_report(ITaskForApp* task) {
  return std::make_unique<CVmVODPlayChokeReport>(task);
}

std::unique_ptr<CVmPlayChokeReport> CVmTaskFactory::new_live_play_choke_report(ITaskForApp* task) {
  return std::make_unique<CVmLivePlayChokeReport>(task);
}

std::unique_ptr<CVmTaskPlayManagement> CVmTaskFactory::new_task_play_management(ITaskForApp* task) {
  return std::make_unique<CVmTaskPlayManagement>(task);
}

std::shared_ptr<CVmFatherTask> CVmTaskFactory::create_father_task(const std::string& name, const std::wstring& dir,
                                                                  const std::wstring& json_path,
                                                                  const VM::peer& father_id) {
  auto father = new_father_task(name, dir, json_path, father_id);
  // A father task has its id in the second place and an empty peer in the first; the rebuilt video
  // tasks pass their hash first and leave the second empty.
  father->set_pairid(VM::peer(), father_id);
  return father;
}

// Builds a virtual task around a store that is already loaded and sized. Without a seed the caller
// passes a null torrent, and the task keeps its vmp path unset.
std::shared_ptr<CVmVirtualTask> CVmTaskFactory::rebuild_virtual_task(const url_def::CVmVirtualTaskParam& param,
                                                                     std::unique_ptr<IVpPersist> store,
                                                                     const std::wstring& seed_path,
                                                                     VM::torrent_file* torrent,
                                                                     const std::wstring& json_path) {
  // Taken from the store, which already holds the rebased folder, and read before the move below
  // leaves `store` null.
  std::wstring save_dir = store->get_save_folder();
  auto task = new_virtual_task(param);
  message::task_collaborators record;
  record.control_data = std::move(store);
  record.vmp_subtask = new_vmp_subtask(task.get());
  record.entity_subtask = new_entity_subtask(param.hash);
  record.play_choke_report = new_play_choke_report(task.get());
  record.play_management = new_task_play_management(task.get());
  if (param.vt == 1) {
    record.json_subtask = new_json_subtask(task.get(), param.jm, param.jv);
    // The json sub-task exists only when vt is 1, so the stored path is set inside this branch;
    // elsewhere the pointer is null.
    record.json_subtask->set_stored_path(json_path);
  }
  if (int32_t code = task->set_collaborators(record); code != 0)
    throw CVmExpTaskFail(code);
  task->set_pairid(param.hash, VM::peer());
  if (!seed_path.empty())
    task->set_vmp_path(seed_path);
  file_system_load_file(param.hash, seed_path, torrent, json_path, save_dir, task->copy_bitfield(),
                        static_cast<uint64_t>(param.total_size), param.crt != 0);
  task->check_files();
  if (CVmTaskControlData* data = task->control_data()) {
    // The MP4 heads kept in the control data are handed to the file system after
    // file_system_load_file() has been called for this hash. An empty list is not passed on.
    std::vector<MP4HeadInfo> heads = data->get_mp4_heads();
    if (!heads.empty())
      file_system_set_mp4_heads(param.hash, heads);
  }
  return task;
}

// Answers null when the task URL cannot be parsed, and lets exp_baddatfile and CVmExpTaskFail
// through. `check` may be null if the caller does not want to know about the piece check.
std::shared_ptr<ITaskForApp> CVmTaskFactory::load_stored_task(const std::wstring& control_path,
                                                             loaded_task_check* check) {
  // Stands in when the caller passes no `check`, so the functions below can write to the reference
  // without testing for null.
  loaded_task_check unused;
  loaded_task_check& out = check ? *check : unused;
  std::wstring seed = with_extension(control_path, L"vmp");
  // Having no seed is not an error: the URL in the control file is enough to rebuild a virtual
  // task.
  if (is_regular_file(seed) != 0)
    return load_task_without_seed(control_path, out);
  VM::torrent_file torrent(seed);
  if (!torrent.is_valid()) {
    // Only the seed is deleted. The control file and its piece marks stay, and the load goes on
    // from them as if there had been no seed.
    file_remove(seed);
    FileSystem::storage_report("metafile " + wstring_to_string(path_file_name(seed)) +
                               " is damaged and was removed; its task fetches it again and then checks its stored "
                               "pieces against it");
    return load_task_without_seed(control_path, out);
  }
  return load_task_with_seed(control_path, seed, torrent, out);
}

std::shared_ptr<ITaskForApp> CVmTaskFactory::load_task_with_seed(const std::wstring& control_path,
                                                                 const std::wstring& seed_path,
                                                                 VM::torrent_file& torrent,
                                                                 loaded_task_check& check) {
  const auto pieces = static_cast<uint32_t>(torrent.m_piece_count);
  // A damaged control file throws exp_baddatfile: no task, the file stays.
  std::unique_ptr<IVpPersist> store = std::make_unique<CVpPersist>(control_path);
  // The piece count comes from the torrent here, so the bitfields are sized as part of loading.
  // `torrent` must therefore have passed is_valid().
  load_store(*store, pieces);
  rebase_store_folder(*store);
  // Set after the store has loaded, so a damaged control file leaves the caller's value untouched.
  check.mode = loaded_task_check::Mode::kIfChanged;
  // The last argument picks the overload: a store instead of a loaded_task_check continues below
  // with the rebuild.
  return load_task_with_seed(control_path, seed_path, torrent, std::move(store));
}

std::shared_ptr<ITaskForApp> CVmTaskFactory::load_task_with_seed(const std::wstring&,
                                                                 const std::wstring& seed_path,
                                                                 VM::torrent_file& torrent,
                                                                 std::unique_ptr<IVpPersist> store) {
  std::wstring url = store->get_task_url();
  VM::peer hash = info_hash_of(torrent);
  std::wstring json_path = json_path_of_loaded(hash);
  // A full description (name and sizes) rebuilds the virtual task; a bare one
  // is an added movie's entity task.
  if (!has_name_and_size(url)) {
    message::create_entity_task_param param;
    param.hash = hash;
    param.seed_path = seed_path;
    param.json_path = json_path;
    param.task_url = url;
    param.save_dir = store->get_save_folder();
    // Size and piece count are taken from the torrent because a URL that reaches this branch lacks
    // the full name and size.
    param.task_size = torrent_total_length(torrent);
    param.copyright = url.find(L"crt=1") != std::wstring::npos ? 1 : 0;
    param.piece_count = static_cast<uint32_t>(torrent.m_piece_count);
    return rebuild_entity_task(param, std::move(store), &torrent);
  }
  url_def::CVmTaskParam parsed;
  url_def::CVmVirtualTaskParam param;
  try {
    parse_task_param(url, parsed);
    to_virtual_task_param(parsed, param);
  } catch (const std::exception&) {
    // A URL that cannot be parsed gives no task rather than an exception; nothing here deletes the
    // control file.
    return nullptr;
  }
  if (json_path.empty())
    json_path = json_path_of_loaded(param.hash);
  return rebuild_virtual_task(param, std::move(store), seed_path, &torrent, json_path);
}

std::shared_ptr<ITaskForApp> CVmTaskFactory::load_task_without_seed(const std::wstring& control_path,
                                                                    loaded_task_check& check) {
  // A damaged control file throws exp_baddatfile: no task, the file stays.
  // The URL is a record of the file: read everything, then size the
  // bitfields to the piece count the URL gives.
  std::unique_ptr<IVpPersist> store = std::make_unique<CVpPersist>(control_path);
  // With 0, loading leaves the bitfields as the file gives them; their right size is known only
  // after the URL record has been read and parsed.
  load_store(*store, 0);
  url_def::CVmTaskParam parsed;
  url_def::CVmVirtualTaskParam param;
  try {
    parse_task_param(store->get_task_url(), parsed);
    to_virtual_task_param(parsed, param);
  } catch (const std::exception&) {
    return nullptr;
  }
  // Must come before rebuild_virtual_task(), which expects a sized store. A total size one byte
  // over two full pieces gives 3 bits; marks beyond the new size are dropped.
  fit_store(*store, piece_count_of(static_cast<uint64_t>(param.total_size)));
  rebase_store_folder(*store);
  check.mode = loaded_task_check::Mode::kIfChanged;
  // The hash comes from the URL, since there is no torrent to take it from, and it also serves to
  // look up the json path of a task already loaded.
  return rebuild_virtual_task(param, std::move(store), L"", nullptr, json_path_of_loaded(param.hash));
}
