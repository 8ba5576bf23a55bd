#pragma once
// The task of a media item with several episodes: no download and no grid of
// its own; it keeps its episodes' hashes, the item's description file, and
// forwards the application's commands to the episodes it finds in the
// container. Keyed in the container by its father id. Pool thread.

#include <map>
#include <utility>

#include "kernel/Task/ITaskForAppCommonImplement.h"

class CVmFatherTask : public ITaskForAppCommonImplement {
public:
  CVmFatherTask(const std::string& name, const std::wstring& dir, const std::wstring& json_path,
                const VM::peer& father_id);

  int32_t get_task_type() override { return 1; }
  int32_t get_play_state() override { return 0; }
  int32_t get_state() override;
  int32_t set_state(int32_t) override { return 0; }
  int32_t get_privilege() override;
  int32_t get_play_rate() override { return 0; }
  std::wstring get_name() override { return m_name; }
  // The father keeps no statistics record: null.
  CVmTaskStatisticInfo* get_statistic_info() override;
  uint32_t get_download_progress() override;
  int32_t get_play_status() override { return -1; }
  const task_pair_id* get_pairid() override { return &m_pair; }
  CVpBitField* get_bitfield() override { return shared_empty_bitfield(); }

  int32_t start(int32_t state) override;
  int32_t stop() override;
  int32_t on_remove(bool delete_data) override;
  void set_privilege(int32_t priority) override;
  int32_t set_collaborators(message::task_collaborators&) override { return 0; }
  int32_t get_task_info(task::task_info& info) override { return status(info, true); }
  int32_t get_subfile_infos(task::task_info& info) override { return status(info, false); }
  std::wstring get_task_dir() override { return m_dir; }
  VM::peer get_hash() override { return m_pair.second; }
  bool is_entity() override { return false; }
  CVpBitField get_piece_bitfield(uint64_t) override { return {}; }
  void set_pairid(const VM::peer& hash, const VM::peer& second) override;
  std::wstring get_json_path() override { return m_json_path; }
  std::wstring get_save_path() override { return m_dir + m_name; }
  int32_t modify_json(std::list<VM::peer>& hashes) override;
  int32_t add_subtask(ITaskForApp* sub_task) override;

  int32_t get_sub_task_count() const { return m_count; }
  std::wstring refresh_version();
  // -1 for an empty text; the first registration of a hash or index wins.
  int32_t register_sub_task(const VM::peer& hash, const std::string& text1, const std::string& text2,
                            int32_t index);
  VM::peer get_sub_task_hash(int32_t index) const;
  int32_t get_sub_task_index(const VM::peer& hash) const;
  void clear_sub_tasks();
  void remove_sub_task_count() { --m_count; }
  VM::peer get_active_sub_hash() const { return m_active; }
  int32_t set_active_sub_hash(const VM::peer& hash);
  std::vector<VM::peer> sub_task_hashes() const;
  // Takes a newly downloaded description of the item: combines it into the
  // father's own description file (keeping the active sub-task), moves its
  // backup over the father's and registers the sub-tasks it lists again.
  // Sends "dt=cbjs". 0; nothing happens without a description path.
  int32_t combine_json(const std::wstring& source_path);

private:
  // Sub-tasks in the container whose father id is this father's, in index order.
  std::vector<std::shared_ptr<ITaskForApp>> belonging();
  int32_t status(task::task_info& info, bool short_form);

  task_pair_id m_pair;
  std::map<VM::peer, std::pair<std::string, std::string>> m_records;
  std::map<int32_t, VM::peer> m_indexes;
  int32_t m_count = 0;
  std::wstring m_name;
  std::wstring m_json_path;
  std::wstring m_dir;
  std::wstring m_version;
  VM::peer m_active;
  VM::peer m_father_id;
};
