/*
 * Runs kernel requests by converting their stored arguments and calling the current VmpKernelPort.
 * Links, paths and names become wide text, and hash texts, apart from the small video one, become
 * 20 raw bytes. The port is looked up when a command runs, not when it is built, so a command that
 * waited at the gate uses the port installed by then. The add commands also read back a serial
 * number straight after their call.
 */
#include "app/Download/VmpP2PCmd.h"

#include "app/Download/VmpKernelPort.h"
#include "app/Utility/VMStringTrans.h"

namespace {

std::wstring wide(const std::string& text) { return VMStringTrans::wstringFromCharP(text.c_str()); }

// 40 hexadecimal characters to 20 bytes; anything else is the empty hash.
std::string hash20(const std::string& hashId) { return VMStringTrans::hashID20FromHashID40(hashId); }

// A null place means the caller does not want the serial, and nothing is stored.
void recordSerial(const VmpSerialPlace& place, VmpKernelPort& port) {
  if (place) *place = port.lastSerial();
}

} // namespace

void VmpHelloCmd::excuse() { VmpKernelPort::current()->sendHello(); }

VmpAddVirtualTaskCmd::VmpAddVirtualTaskCmd(std::string url, std::string savePath, VmpSerialPlace serialNum)
    : m_url(std::move(url)), m_savePath(std::move(savePath)), m_serialNum(std::move(serialNum)) {}

void VmpAddVirtualTaskCmd::excuse() {
  // Holding one port for both steps makes the serial come from the port that took the request,
  // even if current() would change.
  auto port = VmpKernelPort::current();
  port->addVirtualTask(wide(m_url), wide(m_savePath));
  recordSerial(m_serialNum, *port);
}

VmpAddSmallVideoTaskCmd::VmpAddSmallVideoTaskCmd(std::string hashId, std::string mediaName,
                                                 VmpSerialPlace serialNum)
    : m_hashId(std::move(hashId)), m_mediaName(std::move(mediaName)), m_serialNum(std::move(serialNum)) {}

void VmpAddSmallVideoTaskCmd::excuse() {
  auto port = VmpKernelPort::current();
  // Unlike the other commands that carry a hash, this one does not pass it through hash20.
  port->addSmallVideoTask(VMStringTrans::stringFromNString(m_hashId), wide(m_mediaName));
  recordSerial(m_serialNum, *port);
}

VmpAddLiveTaskCmd::VmpAddLiveTaskCmd(std::string url, std::string savePath, VmpSerialPlace serialNum)
    : m_url(std::move(url)), m_savePath(std::move(savePath)), m_serialNum(std::move(serialNum)) {}

void VmpAddLiveTaskCmd::excuse() {
  auto port = VmpKernelPort::current();
  port->addLiveTask(wide(m_url), wide(m_savePath));
  recordSerial(m_serialNum, *port);
}

VmpManageTaskCmd::VmpManageTaskCmd(std::string hashId, int32_t managecode, int32_t value)
    : m_hashId(std::move(hashId)), m_managecode(managecode), m_value(value) {}

// enumTasks passes an empty hash text, which hash20 turns into the empty hash, so this must keep
// working without a hash.
void VmpManageTaskCmd::excuse() { VmpKernelPort::current()->manageTask(hash20(m_hashId), m_managecode, m_value); }

std::string VmpManageTaskCmd::describe() const {
  return "manage_task|" + m_hashId + "|" + std::to_string(m_managecode) + "|" + std::to_string(m_value);
}

VmpSetDownloadPosCmd::VmpSetDownloadPosCmd(std::string hashId, int32_t index, int32_t time)
    : m_hashId(std::move(hashId)), m_index(index), m_time(time) {}

void VmpSetDownloadPosCmd::excuse() {
  // The widening keeps the sign: a stored -1 is sent as the 64-bit -1, not as 4294967295.
  VmpKernelPort::current()->setMp4TimePos(hash20(m_hashId), m_index, static_cast<int64_t>(m_time));
}

std::string VmpSetDownloadPosCmd::describe() const {
  return "set_mp4_time_pos|" + m_hashId + "|" + std::to_string(m_index) + "|" + std::to_string(m_time);
}

VmpGetMp4InfoCmd::VmpGetMp4InfoCmd(std::string hashId, int32_t index, int32_t time)
    : m_hashId(std::move(hashId)), m_index(index), m_time(time) {}

void VmpGetMp4InfoCmd::excuse() {
  VmpKernelPort::current()->getMp4Info(hash20(m_hashId), m_index, static_cast<int64_t>(m_time));
}

std::string VmpGetMp4InfoCmd::describe() const {
  return "get_mp4_info|" + m_hashId + "|" + std::to_string(m_index) + "|" + std::to_string(m_time);
}

void VmpQueryTaskInfoCmd::excuse() { VmpKernelPort::current()->queryTaskInfoAll(); }
void VmpQueryTrackerInfCmd::excuse() { VmpKernelPort::current()->queryTrackerInfo(hash20(m_hashId)); }
void VmpQueryPeerInfoCmd::excuse() { VmpKernelPort::current()->queryPeerInfo(hash20(m_hashId)); }
void VmpSetGlobeParamCmd::excuse() { VmpKernelPort::current()->setGlobeParam(m_paramId, m_value); }

std::string VmpSetGlobeParamCmd::describe() const {
  return "set_globe_param|" + std::to_string(m_paramId) + "|" + std::to_string(m_value);
}

void VmpGetGlobeParamCmd::excuse() { VmpKernelPort::current()->getGlobeParam(m_paramId); }
void VmpSetNetTypeCmd::excuse() { VmpKernelPort::current()->setNetType(m_netType); }

void VmpReportCmd::excuse() {
  // An empty m_hashId marks a report made without a hash, so the conversion is skipped and an
  // empty string is sent in its place.
  VmpKernelPort::current()->report(m_hashId.empty() ? std::string() : hash20(m_hashId), wide(m_url));
}
