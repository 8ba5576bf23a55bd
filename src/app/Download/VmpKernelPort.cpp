/*
 * One process-wide slot holds the port that callers get from current(); install() replaces it, and
 * an empty slot is filled with a new VmpRealKernelPort on the next request. The real port keeps no
 * state of its own: its methods forward to the kernel's entry points or to the call interface,
 * adding the fixed arguments that interface wants, mostly kTransportSocket.
 */
#include "app/Download/VmpKernelPort.h"

#include "common/SocketInterface/CVmUINetIO.h"
#include "common/SocketInterface/VmUIInterface.h"
#include "kernel/start/VmKernel.h"

#include <mutex>

namespace {

using namespace VmUIInterface;

// Guards the pointer only; calls on the port itself run outside the lock.
std::mutex g_portMutex;
std::shared_ptr<VmpKernelPort> g_port; // guarded by g_portMutex

} // namespace

// Creating the port under the lock gives concurrent first callers the same object. The returned
// shared_ptr keeps that port alive for its holder even if install() replaces it meanwhile.
std::shared_ptr<VmpKernelPort> VmpKernelPort::current() {
  std::lock_guard lock(g_portMutex);
  if (!g_port) g_port = std::make_shared<VmpRealKernelPort>();
  return g_port;
}

// A caller that kept an earlier pointer goes on using the old port. If the slot held the last
// reference, the old port is destroyed here under the lock, so a port's destructor must not call
// current() or install().
void VmpKernelPort::install(std::shared_ptr<VmpKernelPort> port) {
  std::lock_guard lock(g_portMutex);
  g_port = std::move(port);
}

int32_t VmpRealKernelPort::kernelStart(const CVmStartRecord& record) {
  // The kernel runs in this process: the transport reads its port here.
  CVmUINetIO::set_in_process_port_reader(&get_ui_socket_port);
  return kernel_start(&record);
}
int32_t VmpRealKernelPort::kernelRestart() { return kernel_restart(); }
int32_t VmpRealKernelPort::registerCallback(VmUIReplyCallback callback) {
  return set_mobile_callback_fun_ptr(std::move(callback), 0);
}
int32_t VmpRealKernelPort::reconnect(VmUIReplyCallback callback) { return re_start_kernel(std::move(callback), 0); }
// The call interface names its failure flag is_kernel_active: 1 once failed.
bool VmpRealKernelPort::transportFailed() { return is_kernel_active() != 0; }
int32_t VmpRealKernelPort::lastSerial() { return get_msg_send_serial_num(); }
void VmpRealKernelPort::sendHello() { send_hello_msg(kTransportSocket); }
void VmpRealKernelPort::addVirtualTask(const std::wstring& url, const std::wstring& savePath) {
  add_virtual_task(url, savePath, 0, 0, 0, kTransportSocket);
}
void VmpRealKernelPort::addLiveTask(const std::wstring& url, const std::wstring& savePath) {
  add_live_task(url, savePath, 0, 0, kTransportSocket);
}
// The hash passes through as text, unlike the raw 20 bytes the other calls take.
void VmpRealKernelPort::addSmallVideoTask(const std::string& hashHex, const std::wstring& mediaName) {
  add_small_video_task(hashHex, mediaName, kTransportSocket);
}
void VmpRealKernelPort::manageTask(const std::string& hash20, int32_t code, int32_t value) {
  manage_task(hash20, code, value, false, kTransportSocket);
}
void VmpRealKernelPort::queryTaskInfoByHash(const std::string& hash20) {
  // The interface takes a list of hashes; the braces make a list of one.
  query_task_info_by_hashes({hash20}, kTransportSocket);
}
void VmpRealKernelPort::queryTaskInfoAll() { query_task_info(kTransportSocket); }
void VmpRealKernelPort::queryTrackerInfo(const std::string& hash20) { query_tracker_info(hash20, kTransportSocket); }
void VmpRealKernelPort::queryPeerInfo(const std::string& hash20) { query_peer_info(hash20, kTransportSocket); }
void VmpRealKernelPort::setGlobeParam(int32_t param, int32_t value) {
  set_globe_param(param, value, kTransportSocket);
}
void VmpRealKernelPort::getGlobeParam(int32_t param) { get_globe_param(param, kTransportSocket); }
void VmpRealKernelPort::setNetType(int32_t type) { set_net_type(type, kTransportSocket); }
void VmpRealKernelPort::report(const std::string& hash20, const std::wstring& text) {
  // The interface has separate functions for reports with and without a hash, so an empty string
  // selects the one without.
  if (hash20.empty()) report_sth(text);
  else report_sth_with_hash(hash20, text);
}
void VmpRealKernelPort::getMp4Info(const std::string& hash20, int32_t index, int64_t time) {
  get_mp4_info(hash20, index, time);
}
void VmpRealKernelPort::setMp4TimePos(const std::string& hash20, int32_t index, int64_t time) {
  set_mp4_time_pos(hash20, index, time, kTransportSocket);
}
