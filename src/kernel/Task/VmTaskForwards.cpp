#include "kernel/Task/VmTaskForwards.h"

#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/Task/CVmTaskPlayManagement.h"

namespace task {

std::wstring forward_save_path(const CVmTaskControlData* control) {
  return control ? control->save_dir() : std::wstring();
}

std::wstring forward_task_url(const CVmTaskControlData* control) {
  return control ? control->task_url() : std::wstring();
}

void forward_set_play_pos(CVmTaskControlData* control, uint16_t file_index, uint32_t offset) {
  if (control) control->set_play_pos(file_index, offset);
}

void forward_get_play_pos(const CVmTaskControlData* control, uint16_t& file_index,
                          uint32_t& offset) {
  if (control) control->get_play_pos(file_index, offset);
}

void forward_set_play_state(CVmTaskPlayManagement* play, int32_t command) {
  if (play) play->set_task_play_state(command);
}

} // namespace task
