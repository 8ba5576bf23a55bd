/*
 * Hands a record to the message pump, giving up ownership only once the post succeeds.
 */
#include "kernel/Task/VmTaskMessages.h"

#include "kernel/LocalIO/CVmMessagePump.h"

int32_t task_post_record(int32_t queue, int32_t id, std::unique_ptr<message::record> record) {
  if (post_to_message_pump(queue, id, record.get()) != 0)
    return -1;
  record.release(); // the queue owns it now
  return 0;
}
