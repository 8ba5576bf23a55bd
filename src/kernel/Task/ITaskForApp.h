#pragma once
// The application face of a task: what the container, the message analysis,
// the web server's entry points and the player connection call. Called on the
// kernel pool thread (and, for the storage notifications, on piece storage's
// threads through the container, which keeps the task alive for the call).

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kernel/Task/ITaskCommon.h"
#include "kernel/Task/VmTaskRecords.h"

class IPeers;
class IVpPersist;
struct CVpPeerInfo;
struct task_speed_info;

class ITaskForApp : public virtual ITaskCommon {
public:
  virtual ~ITaskForApp() = default;

  virtual int32_t start(int32_t state) = 0;
  virtual int32_t stop() = 0;
  // Leaves the kernel: grid stopped, stored files removed (media data only
  // with delete_data). 0.
  virtual int32_t on_remove(bool delete_data) = 0;
  virtual void set_privilege(int32_t priority) = 0;
  virtual int32_t set_collaborators(message::task_collaborators& record) = 0;
  virtual int32_t get_task_info(task::task_info& info) = 0;
  virtual int32_t get_subfile_infos(task::task_info& info) = 0;
  virtual std::wstring get_task_dir() = 0;
  virtual VM::peer get_hash() = 0;
  virtual bool is_entity() = 0;
  virtual CVpBitField get_piece_bitfield(uint64_t offset) = 0;
  virtual void set_pairid(const VM::peer& hash, const VM::peer& second) = 0;

  virtual void set_last_error(int32_t error) = 0;
  virtual int32_t get_last_error() = 0;
  virtual std::wstring get_vmp_path() = 0;
  virtual std::wstring get_json_path() = 0;
  virtual std::wstring get_save_path() = 0;
  virtual void set_play_pos(uint16_t file_index, uint32_t offset) = 0;
  virtual void get_play_pos(uint16_t& file_index, uint32_t& offset) = 0;
  virtual std::wstring get_task_url() = 0;
  virtual IPeers* get_peers() = 0;
  virtual void clear_play() = 0;
  virtual void set_play_state(int32_t command) = 0;
  virtual void set_play_status(int32_t status) = 0;
  virtual bool query_grid_state() = 0;
  // All or nothing: 0 with `length` bytes in `buffer`, else -1.
  virtual int32_t read_buffer(const std::wstring& file_name, uint64_t offset, int32_t length,
                              int32_t situation, char* buffer) = 0;
  virtual int32_t read_chunk(uint32_t chunk, uint32_t offset, int32_t length, char* buffer) = 0;
  virtual int64_t get_file_len(const std::wstring& file_name) = 0;
  virtual int32_t set_position(const std::wstring& file_name, uint64_t offset) = 0;
  virtual int32_t modify_json(std::list<VM::peer>& hashes) = 0;
  virtual int32_t on_rebuild_done() = 0;
  virtual void get_downloaded_subpieces_by_offset(const std::wstring& file_name, uint64_t offset,
                                                  int32_t length, int32_t& total,
                                                  int32_t& downloaded) = 0;
  virtual void set_play_rate(int32_t rate) = 0;
  virtual int32_t add_subtask(ITaskForApp* sub_task) = 0;
  virtual void check_files() = 0;
  virtual void set_vmp_path(const std::wstring& path) = 0;
  virtual int32_t get_index() = 0;
  virtual void set_index(int32_t index) = 0;
  // An untyped object kept with the task (null by default); the count of
  // complete pieces from the UI starts at it, taken as a piece index.
  virtual void* get_attached() = 0;
  // Answers 0.
  virtual int32_t set_attached(void* object) = 0;
  virtual void release_control_data() = 0;
  virtual int32_t on_erase_piece(uint32_t piece) = 0;
  virtual std::string get_m3u8_file() = 0;
  virtual int32_t get_virtual_type() = 0;
  virtual int32_t free_chunk(uint32_t chunk) = 0;
  // Never null; without a head bitfield of its own one shared empty field
  // that callers must not change.
  virtual CVpBitField* get_head_bitfield() = 0;
  virtual int32_t set_head_bitfield(const CVpBitField& bitfield) = 0;
  virtual int32_t mark_head_piece(uint32_t piece, bool set) = 0;
  // Stored pieces in [a, b) and a copy of the piece bitfield, safe to call
  // from piece storage's threads while the pool thread changes the bits.
  virtual uint32_t count_stored_pieces(uint32_t a, uint32_t b) = 0;
  virtual CVpBitField copy_bitfield() = 0;
  // A copy of the head bitfield taken under the control data's lock; empty
  // without one. Safe from piece storage's threads, unlike the address that
  // get_head_bitfield() hands out.
  virtual CVpBitField copy_head_bitfield() = 0;
  // The task's files (name, progress, length) alone; safe from any thread.
  virtual int32_t list_sub_files(std::vector<CSubFileInfo>& files) = 0;

  // New control data for the task (kept by the kinds that have control
  // data, dropped by the others).
  virtual void set_control_data(std::unique_ptr<IVpPersist> store) = 0;
  // Key-data piece ranges of the media: the head (first piece, count) and
  // the tail (last piece, count), handed to the grid.
  virtual void set_head_key_data(uint32_t first, uint32_t count) = 0;
  virtual void set_tail_key_data(uint32_t last, uint32_t count) = 0;
  // The speed record for the task-tracker queryer; left as it is by kinds
  // that do not download.
  virtual void get_speed_info(task_speed_info& info) = 0;
  // The grid's peers: 0, or -1 without a grid.
  virtual int32_t get_peer_infos(std::list<CVpPeerInfo>& list) = 0;
  // The stall report's counters (0 for kinds without one).
  virtual void clear_play_choke() = 0;
  virtual void clear_subplay_choke() = 0;
  virtual void clear_drag_subplay_choke() = 0;
  virtual uint32_t get_subplay_choke_num() = 0;
  virtual uint32_t get_subplay_choke_time() = 0;
  virtual uint32_t get_play_choke_num() = 0;
  virtual uint32_t get_play_choke_time() = 0;
  virtual uint32_t get_drag_subplay_choke_num() = 0;
  virtual uint32_t get_drag_subplay_choke_time() = 0;
  // A value of the kind (the entity kind's boot cost, 0 for the others) and
  // the grid's three link counts: 0, or -1 when the kind has none.
  virtual int32_t get_peer_counts(uint32_t& value, int32_t& a, int32_t& b, int32_t& c) = 0;
};
