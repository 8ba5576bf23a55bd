#pragma once
// What entity and virtual tasks answer alike for the play position, the task
// URL, the save folder, the play state, the grid's peers and the player's
// reads: each forwards to the task's control data, play management, stall
// report or grid, and a task that has none (not set up yet, or being
// removed) answers empty, -1 or does nothing.

#include <cstdint>
#include <functional>
#include <list>
#include <string>

class CVmPlayChokeReport;
class CVmTaskControlData;
class CVmTaskPlayManagement;
class IPeers;
class ITaskCommon;
struct CVpPeerInfo;

namespace task {

std::wstring forward_save_path(const CVmTaskControlData* control);
std::wstring forward_task_url(const CVmTaskControlData* control);
void forward_set_play_pos(CVmTaskControlData* control, uint16_t file_index, uint32_t offset);
void forward_get_play_pos(const CVmTaskControlData* control, uint16_t& file_index,
                          uint32_t& offset);
void forward_set_play_state(CVmTaskPlayManagement* play, int32_t command);
// The grid's peer list; -1 without a grid (before the first start).
int32_t forward_peer_infos(IPeers* grid, std::list<CVpPeerInfo>& list);

// The player's read of `length` bytes at `offset` of `file_name`, all or
// nothing: -1 without a grid or when a byte is not stored (the grid is then
// hurried to the range and the stall report starts a stall), 0 with the
// bytes in `buffer`. Every read is the player's position: the grid's read
// position and the stall report's drag detector follow it. `after_read`,
// when set, gets the first piece of the range once storage has answered;
// the virtual task moves its cycle cache there.
struct player_read_parts {
  ITaskCommon& task;
  IPeers* grid;
  CVmPlayChokeReport* choke;
  CVmTaskPlayManagement* play;
  std::function<void(uint32_t begin)> after_read;
};
int32_t read_for_player(const player_read_parts& parts, const std::wstring& file_name, uint64_t offset,
                        int32_t length, char* buffer);

} // namespace task
