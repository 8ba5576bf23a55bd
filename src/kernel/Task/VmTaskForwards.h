#pragma once
// What entity and virtual tasks answer alike for the play position, the task
// URL, the save folder and the play state: each forwards to the task's
// control data or play management, and a task that has none (not set up
// yet, or being removed) answers empty or does nothing.

#include <cstdint>
#include <string>

class CVmTaskControlData;
class CVmTaskPlayManagement;

namespace task {

std::wstring forward_save_path(const CVmTaskControlData* control);
std::wstring forward_task_url(const CVmTaskControlData* control);
void forward_set_play_pos(CVmTaskControlData* control, uint16_t file_index, uint32_t offset);
void forward_get_play_pos(const CVmTaskControlData* control, uint16_t& file_index,
                          uint32_t& offset);
void forward_set_play_state(CVmTaskPlayManagement* play, int32_t command);

} // namespace task
