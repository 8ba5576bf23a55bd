/*
 * Turns the kernel's replies to three add commands into task-queue notifications and, for logs,
 * into text. Each parseRespMsg runs the shared base parsing first, copies the result fields out of
 * its own reply submessage and then posts. That order matters, because the post reads m_hashId and
 * m_serialNumber, which the code here does not set itself.
 */
#include "app/Download/VmpP2PServiceAddTaskRespEntity.h"

#include "app/Download/VmpKernelNotifications.h"

namespace note = vmp_kernel_note;

void VmpP2PServiceAddVirtualTaskRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  m_errorCode = reply.m_add_virtual_task_resp().err_code();
  vmp_record::post(note::kAddTask, {},
                   {{note::kHashId, m_hashId}, {note::kSerialNum, m_serialNumber}, {note::kErrorCode, m_errorCode}});
}

// The live-task class inherits this text, so only the prefix from rootDescription() can tell the
// two kinds apart.
std::string VmpP2PServiceAddVirtualTaskRespEntity::description() const {
  return rootDescription() + "底层返回添加任务信息:" + "hashId:" + m_hashId + "|" +
         "serialNum:" + std::to_string(m_serialNumber) + "|" + "errorCode:" + std::to_string(m_errorCode) + "|";
}

// Calls the root entity's parser, not that of its direct parent: the parent's would read the
// virtual-task submessage and post kAddTask as well.
void VmpP2PServiceAddLiveTaskRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  m_errorCode = reply.m_add_task_resp().err_code();
  vmp_record::post(note::kAddLiveTask, {},
                   {{note::kHashId, m_hashId}, {note::kSerialNum, m_serialNumber}, {note::kErrorCode, m_errorCode}});
}

void VmpP2PServiceAddVideoTaskRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  m_errorCode = reply.m_add_small_video_task_resp().err_code();
  // The port must be stored before the post below, which sends it along with the error code.
  m_serverPort = reply.m_add_small_video_task_resp().server_port();
  vmp_record::post(note::kAddVideoTask, {},
                   {{note::kHashId, m_hashId},
                    {note::kSerialNum, m_serialNumber},
                    {note::kServerPort, m_serverPort},
                    {note::kErrorCode, m_errorCode}});
}

std::string VmpP2PServiceAddVideoTaskRespEntity::description() const {
  return rootDescription() + "底层返回添加HTTP任务信息:" + "hashId:" + m_hashId + "|" +
         "serialNum:" + std::to_string(m_serialNumber) + "|" + "serverPort:" + std::to_string(m_serverPort) + "|" +
         "errorCode:" + std::to_string(m_errorCode) + "|";
}
