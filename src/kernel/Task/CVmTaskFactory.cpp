#include "kernel/Task/CVmTaskFactory.h"

#include <ctime>

#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmTaskExceptions.h"
#include "kernel/common/VmClock.h"
#include "kernel/common/VmFile.h"
#include "kernel/fcb/VmFileSystem.h"

namespace {
uint32_t piece_count_of(int64_t size) {
  return size <= 0 ? 0 : static_cast<uint32_t>((static_cast<uint64_t>(size) + 262143) / 262144);
}
} // namespace

CVmTaskFactory& CVmTaskFactory::instance() {
  static CVmTaskFactory factory;
  return factory;
}

std::wstring CVmTaskFactory::control_file_path(const std::wstring& control_dir, const std::wstring& torrent) {
  std::wstring name = path_file_name(torrent);
  size_t dot = name.rfind(L'.');
  name = (dot == std::wstring::npos ? name + L"." : name.substr(0, dot + 1)) + L"dat";
  std::wstring stem = std::to_wstring(std::time(nullptr)) + L"_" + std::to_wstring(now_ms()) + L"_";
  std::wstring path = control_dir + stem + name;
  // Two tasks made in the same millisecond must not share a control file.
  for (int n = 1; is_regular_file(path) == 1; ++n)
    path = control_dir + stem + std::to_wstring(n) + L"_" + name;
  return path;
}

std::shared_ptr<CVmVirtualTask> CVmTaskFactory::create_virtual_task(const url_def::CVmVirtualTaskParam& param,
                                                                    const std::wstring& task_url,
                                                                    const std::wstring& save_dir, int32_t store_mode,
                                                                    int32_t store_type, uint64_t memory,
                                                                    bool preload) {
  message::task_collaborators record;
  std::wstring control_dir = CVmTaskContainer::instance().get_contorl_path();
  std::wstring path = control_file_path(control_dir, param.torrent);
  if (store_mode == 1)
    record.control_data = CVmTaskControlData::create(CVmTaskControlData::Store::kFile, path, task_url, save_dir);
  else if (store_mode == 0)
    record.control_data = CVmTaskControlData::create(CVmTaskControlData::Store::kMemory, path, task_url, save_dir);
  if (!record.control_data)
    throw CVmExpTaskFail(8);
  record.control_data->init(piece_count_of(param.total_size));
  record.control_data->save_all();
  auto task = std::make_shared<CVmVirtualTask>(param);
  record.vmp_subtask = std::make_unique<CVmVmpSubTask>();
  record.entity_subtask = std::make_unique<CVmEntitySubTask>(param.hash);
  record.play_choke_report = std::make_unique<CVmPlayChokeReport>();
  record.play_management = std::make_unique<CVmTaskPlayManagement>();
  if (param.vt == 1)
    record.json_subtask = std::make_unique<CVmJsonSubTask>(param.jm, param.jv);
  if (int32_t code = task->set_collaborators(record); code != 0)
    throw CVmExpTaskFail(code);
  if (store_type == 1 &&
      file_system_start_vod_cycle_cache(param.hash, save_dir, memory, static_cast<uint64_t>(param.total_size),
                                        preload) == -1) {
    task->on_remove(false);
    throw CVmExpTaskFail(20);
  }
  CVmTaskControlData* data = task->control_data();
  file_system_load_file(param.hash, L"", nullptr, L"", save_dir, data->bitfield(),
                        static_cast<uint64_t>(param.total_size), param.crt != 0);
  return task;
}

std::shared_ptr<CVmFatherTask> CVmTaskFactory::create_father_task(const std::string& name, const std::wstring& dir,
                                                                  const std::wstring& json_path,
                                                                  const VM::peer& father_id) {
  auto father = std::make_shared<CVmFatherTask>(name, dir, json_path, father_id);
  father->set_pairid(VM::peer(), father_id);
  return father;
}

std::shared_ptr<ITaskForApp> CVmTaskFactory::load_stored_task(const std::wstring& control_path) {
  auto data = CVmTaskControlData::open(control_path);
  if (!data)
    return nullptr;
  url_def::CVmTaskParam parsed;
  url_def::CVmVirtualTaskParam param;
  try {
    parse_task_param(data->task_url(), parsed);
    to_virtual_task_param(parsed, param);
  } catch (const std::exception&) {
    return nullptr;
  }
  data->init(piece_count_of(param.total_size));
  std::wstring save_dir = data->save_dir();
  auto task = std::make_shared<CVmVirtualTask>(param);
  message::task_collaborators record;
  record.control_data = std::move(data);
  record.vmp_subtask = std::make_unique<CVmVmpSubTask>();
  record.entity_subtask = std::make_unique<CVmEntitySubTask>(param.hash);
  record.play_choke_report = std::make_unique<CVmPlayChokeReport>();
  record.play_management = std::make_unique<CVmTaskPlayManagement>();
  if (param.vt == 1)
    record.json_subtask = std::make_unique<CVmJsonSubTask>(param.jm, param.jv);
  if (int32_t code = task->set_collaborators(record); code != 0)
    throw CVmExpTaskFail(code);
  task->set_pairid(param.hash, VM::peer());
  std::wstring seed = task->get_seed_file_name();
  if (is_regular_file(seed) == 1)
    task->set_vmp_path(seed);
  file_system_load_file(param.hash, task->get_vmp_path(), nullptr, task->get_json_path(), save_dir,
                        task->copy_bitfield(), static_cast<uint64_t>(param.total_size), param.crt != 0);
  return task;
}
