/*
 * Starts the kernel, gates the commands sent to it and tracks the handshake that opens the gate. A
 * gated method checks its arguments and passes a command object to excuseP2PCmd, which runs it, or
 * queues it and sees that a retry is under way. Replies travel through kernel_response_callback
 * and parseP2PServiceRespMsg to handleReply, which sets the two handshake flags and drains the
 * queue. The flags, queue and timers have no lock, so this work relies on running on the serial
 * task queue.
 */
#include "app/Download/VmpP2PService.h"

#include "VM/VmCommands.h"
#include "app/Download/VmpKernelPort.h"
#include "app/Utility/VMStringTrans.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_p2pServiceInstanceMutex;
std::shared_ptr<VmpP2PService> g_p2p_service_instance; // guarded by g_p2pServiceInstanceMutex

// One "%X" conversion: optional spaces, optional sign, hexadecimal digits.
bool scanHex(const char*& p, unsigned long& value) {
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  // The prefix is skipped only when a digit follows it, so "0x" alone still reads as the digit 0
  // and leaves p at the x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) {
    p = start;
    return false;
  }
  char* end = nullptr;
  // Conversion starts again at the sign, which strtoul applies with unsigned wraparound: "-1"
  // gives the largest value, whose low byte is 0xFF.
  value = std::strtoul(start, &end, 16);
  p = end;
  return true;
}

// Cuts the text to width - 1 bytes and pads the rest with zeros. strncpy writes no terminator when
// the text fills its limit, so the last byte is set by hand: a 40-byte text in a 32-byte field
// keeps 31 bytes.
void copyText(char* field, size_t width, const std::string& text) {
  std::strncpy(field, text.c_str(), width - 1);
  field[width - 1] = '\0';
}

} // namespace

std::shared_ptr<platform::dispatch::Queue> task_queue() {
  // Leaked on purpose: the queue lives as long as the process.
  static auto* queue = new std::shared_ptr<platform::dispatch::Queue>(
      platform::dispatch::create_serial_queue("com.velmorin.task"));
  return *queue;
}

int32_t kernel_response_callback(PBSocketInterface::UI_MSG_RESP* reply) {
  // A null reply is ignored. A reply that arrives after releaseInstance creates a new bridge,
  // whose handshake flags start out false.
  if (reply) VmpP2PService::sharedInstance()->parseP2PServiceRespMsg(*reply);
  return 0;
}

std::shared_ptr<VmpP2PService> VmpP2PService::sharedInstance() {
  std::lock_guard lock(g_p2pServiceInstanceMutex);
  // The constructor is private, so std::make_shared could not reach it. The lock keeps two first
  // callers from each making a bridge.
  if (!g_p2p_service_instance)
    g_p2p_service_instance = std::shared_ptr<VmpP2PService>(new VmpP2PService());
  return g_p2p_service_instance;
}

void VmpP2PService::releaseInstance() {
  // Declared outside the locked block so that the last reference, if this is it, is dropped after
  // the mutex is free.
  std::shared_ptr<VmpP2PService> old;
  {
    std::lock_guard lock(g_p2pServiceInstanceMutex);
    old = std::move(g_p2p_service_instance);
  }
  if (old) {
    if (old->m_helloKernelTimer) old->m_helloKernelTimer->cancel();
    if (old->m_restartKernelTimer) old->m_restartKernelTimer->cancel();
  }
}

CVmStartRecord VmpP2PService::makeStartRecord(const std::string& macText, const std::string& version,
                                              const std::string& ipText, const std::string& bundleName) {
  CVmStartRecord record;
  // Clears padding as well as fields, and gives MAC bytes that are never reached their value of 0.
  std::memset(&record, 0, sizeof record);
  const char* p = macText.c_str();
  // Stops at the first missing colon or unreadable group. "02:1A:zz:10:20:30" gives 02 1A 00 00 00
  // 00, because the loop ends at "zz" and the later groups are not looked at.
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (*p != ':') break;
      ++p;
    }
    unsigned long group = 0;
    if (!scanHex(p, group)) break;
    record.mac[i] = static_cast<uint8_t>(group & 0xFFu);
  }
  copyText(record.ui_version, sizeof record.ui_version, version);
  record.client_type = kClientType;
  // inet_addr gives the address in network byte order, and INADDR_NONE (all bits set) for text it
  // cannot read.
  record.local_ip = ::inet_addr(ipText.c_str());
  copyText(record.bundle_name, sizeof record.bundle_name, bundleName);
  return record;
}

void VmpP2PService::loadP2PServiceInQueue() {
  const CVmStartRecord record =
      makeStartRecord(VMUtility_SystemInfo::macAddress().value_or(""), VMUtility_SystemInfo::appVersion(),
                      VMUtility_SystemInfo::strLocalIPAddress(), VMUtility_File::boundleName());
  auto port = VmpKernelPort::current();
  port->kernelStart(record);
  // The callback is registered before the hello goes out, so that its reply has somewhere to
  // arrive.
  port->registerCallback(kernel_response_callback);
  sendHelloMsg();
}

// Runs the command directly: sent through the gate, the hello would wait in the queue for its own
// reply.
void VmpP2PService::sendHelloMsg() { VmpHelloCmd().excuse(); }

// Goes around manageTaskWithHashID, which drops an empty hash, and around the gate, which opens
// only after an enumeration has been answered.
void VmpP2PService::enumTasks() { VmpManageTaskCmd(std::string(), kManageEnumerate, 0).excuse(); }

void VmpP2PService::queryTaskInfoWithHashId(const std::string& hashId) {
  if (hashId.empty()) return;
  VmpKernelPort::current()->queryTaskInfoByHash(VMStringTrans::hashID20FromHashID40(hashId));
}

// Sends all 64 bits of the time, unlike getDownloadPos, whose command keeps 32.
void VmpP2PService::getMp4InfoWithHashId(const std::string& hashId, int32_t segmentIndex, uint64_t fromTime) {
  VmpKernelPort::current()->getMp4Info(VMStringTrans::hashID20FromHashID40(hashId), segmentIndex,
                                       static_cast<int64_t>(fromTime));
}

void VmpP2PService::addVirtualTaskWithUrl(const std::string& url, const std::string& mediaSavePath,
                                          VmpSerialPlace serialNum) {
  // With either text empty nothing is queued and the serial place is left untouched.
  if (url.empty() || mediaSavePath.empty()) return;
  excuseP2PCmd(std::make_shared<VmpAddVirtualTaskCmd>(url, mediaSavePath, std::move(serialNum)));
}

void VmpP2PService::addVideoTaskWithHashID(const std::string& hashId, const std::string& mediaName,
                                           VmpSerialPlace serialNum) {
  if (hashId.empty() || mediaName.empty()) return;
  excuseP2PCmd(std::make_shared<VmpAddSmallVideoTaskCmd>(hashId, mediaName, std::move(serialNum)));
}

void VmpP2PService::addLiveTaskWithUrl(const std::string& url, const std::string& mediaSavePath,
                                       VmpSerialPlace serialNum) {
  if (url.empty() || mediaSavePath.empty()) return;
  excuseP2PCmd(std::make_shared<VmpAddLiveTaskCmd>(url, mediaSavePath, std::move(serialNum)));
}

void VmpP2PService::manageTaskWithHashID(const std::string& hashId, int32_t manageCode, int32_t value) {
  if (hashId.empty()) return;
  excuseP2PCmd(std::make_shared<VmpManageTaskCmd>(hashId, manageCode, value));
}

void VmpP2PService::startTaskWithHashID(const std::string& hashId) { manageTaskWithHashID(hashId, kManageStart, 1); }
void VmpP2PService::stopTaskWithHashID(const std::string& hashId) { manageTaskWithHashID(hashId, kManageStop, 0); }

// These are two separate commands. While the gate is closed both are queued, the stop ahead of the
// delete.
void VmpP2PService::deleteTaskWithHashID(const std::string& hashId) {
  manageTaskWithHashID(hashId, kManageStop, 0);
  manageTaskWithHashID(hashId, kManageDelete, 0);
}

void VmpP2PService::startPlayTaskWithHashID(const std::string& hashId) {
  manageTaskWithHashID(hashId, kManagePlayState, 1);
}
void VmpP2PService::stopPlayTaskWithHashID(const std::string& hashId) {
  manageTaskWithHashID(hashId, kManagePlayState, 0);
}

void VmpP2PService::setDownloadPos(const std::string& hashId, uint32_t segmentIndex, uint64_t fromTime) {
  // Indexes above 2147483647 turn negative here and are dropped; 4294967295 becomes -1.
  const auto index = static_cast<int32_t>(segmentIndex);
  if (hashId.empty() || index < 0) return;
  // Only the low 32 bits survive the cast: 4294967301 (2^32 + 5) is sent as 5.
  excuseP2PCmd(std::make_shared<VmpSetDownloadPosCmd>(hashId, index, static_cast<int32_t>(fromTime)));
}

void VmpP2PService::getDownloadPos(const std::string& hashId, uint32_t segmentIndex, uint64_t fromTime) {
  const auto index = static_cast<int32_t>(segmentIndex);
  if (hashId.empty() || index < 0) return;
  excuseP2PCmd(std::make_shared<VmpGetMp4InfoCmd>(hashId, index, static_cast<int32_t>(fromTime)));
}

void VmpP2PService::queryTrackerInfoWithHashID(const std::string& hashId) {
  if (!hashId.empty()) excuseP2PCmd(std::make_shared<VmpQueryTrackerInfCmd>(hashId));
}

void VmpP2PService::queryPeerInfoWithHashID(const std::string& hashId) {
  if (!hashId.empty()) excuseP2PCmd(std::make_shared<VmpQueryPeerInfoCmd>(hashId));
}

void VmpP2PService::setGlobeParam(int32_t paramId, int32_t value) {
  excuseP2PCmd(std::make_shared<VmpSetGlobeParamCmd>(paramId, value));
}

void VmpP2PService::getGlobeParam(int32_t paramId) { excuseP2PCmd(std::make_shared<VmpGetGlobeParamCmd>(paramId)); }
void VmpP2PService::getHttpPort() { getGlobeParam(kGlobeParamMaxTaskNumberOrHttpPort); }

void VmpP2PService::setNetType(uint32_t netType) {
  excuseP2PCmd(std::make_shared<VmpSetNetTypeCmd>(static_cast<int32_t>(netType)));
}

void VmpP2PService::setIpAddress(uint32_t address) {
  // The cast keeps the address bits, so an address with its top bit set travels as a negative
  // number.
  if (address != 0) setGlobeParam(kGlobeParamIpAddress, static_cast<int32_t>(address));
}

void VmpP2PService::setMaxGlobalDownloadSpeed(int32_t limit) { setGlobeParam(kGlobeParamMaxDownloadSpeed, limit); }
void VmpP2PService::setMaxGlobalUploadSpeed(int32_t limit) { setGlobeParam(kGlobeParamMaxUploadSpeed, limit); }
// Writes the same parameter id that getHttpPort reads.
void VmpP2PService::setMaxTaskNumber(int32_t count) { setGlobeParam(kGlobeParamMaxTaskNumberOrHttpPort, count); }

void VmpP2PService::reportSth(const std::string& text) {
  if (!text.empty()) excuseP2PCmd(std::make_shared<VmpReportCmd>(text));
}

void VmpP2PService::reportSth(const std::string& text, const std::string& hashId) {
  if (!text.empty() && !hashId.empty()) excuseP2PCmd(std::make_shared<VmpReportCmd>(hashId, text));
}

// This is the port's latest serial, whichever request it belongs to. A command still waiting at
// the gate has none yet, which is why the add methods take a place to fill in later.
int32_t VmpP2PService::getMsgSendSerialNum() { return VmpKernelPort::current()->lastSerial(); }

bool VmpP2PService::isKernelActive() { return !VmpKernelPort::current()->transportFailed(); }

// A closed gate has two causes. With a healthy transport the handshake is unfinished, so the hello
// timer is started; with a failed one the kernel interface is restarted. In both cases the command
// is kept, and false means queued, except for a null command, which is dropped.
bool VmpP2PService::excuseP2PCmd(std::shared_ptr<VmpP2PCmd> command) {
  if (!command) return false;
  if (isKernelActive()) {
    if (m_isHelloMsgReturn && m_isEnumFinishedReturn) {
      command->excuse();
      return true;
    }
    m_blockCmdQueue.push_back(std::move(command));
    helloKernelTimer();
    return false;
  }
  // Clears the handshake flags before the command is queued. Replies are handled in later blocks
  // of the task queue, so none can drain the queue before the command is in it.
  restartKernelTimer();
  m_blockCmdQueue.push_back(std::move(command));
  return false;
}

void VmpP2PService::excuseBlockP2PCmds() {
  while (!m_blockCmdQueue.empty()) {
    auto command = std::move(m_blockCmdQueue.front());
    m_blockCmdQueue.pop_front();
    // A command the gate refuses has been queued again by excuseP2PCmd, so the loop must stop
    // here; going on, it would never find the queue empty.
    if (!excuseP2PCmd(std::move(command))) break;
  }
}

std::vector<std::string> VmpP2PService::blockedCommands() const {
  std::vector<std::string> out;
  for (const auto& c : m_blockCmdQueue)
    out.push_back(c->describe());
  return out;
}

void VmpP2PService::reStartKernel() {
  auto port = VmpKernelPort::current();
  port->kernelRestart();
  // The reply callback is passed again so that replies keep reaching the bridge over the new
  // connection.
  port->reconnect(kernel_response_callback);
}

std::shared_ptr<platform::dispatch::TimerSource> VmpP2PService::makeTimer(void (VmpP2PService::*tick)()) {
  auto timer = platform::dispatch::TimerSource::create(task_queue());
  timer->set_timer(platform::seconds(kRetryInterval), platform::seconds(kRetryInterval));
  // The bridge owns its timers, so a strong reference in the handler would form a cycle and keep
  // the bridge alive. With the weak one, a tick after the bridge is gone does nothing.
  timer->set_event_handler([weak = weak_from_this(), tick] {
    if (auto self = weak.lock()) ((*self).*tick)();
  });
  timer->resume();
  return timer;
}

void VmpP2PService::restartKernelTimer() {
  // An existing timer means a restart is already under way, so further commands that find the
  // transport failed do not start another.
  if (m_restartKernelTimer) return;
  // The restarted interface has to answer a new hello and a new enumeration before commands may
  // run again.
  m_isHelloMsgReturn = false;
  m_isEnumFinishedReturn = false;
  reStartKernel();
  m_restartKernelTimer = makeTimer(&VmpP2PService::restartkernelTimerProc);
  // Makes the first check at once instead of after five seconds. The timer must be stored first,
  // because this call cancels it when the transport is already healthy.
  restartkernelTimerProc();
}

void VmpP2PService::stopRestartKernelTimer() {
  if (m_restartKernelTimer) m_restartKernelTimer->cancel();
  m_restartKernelTimer.reset();
}

void VmpP2PService::restartkernelTimerProc() {
  // Once the transport works, the timer ends and the hello starts the handshake over; until then
  // each tick restarts the interface again.
  if (isKernelActive()) {
    stopRestartKernelTimer();
    sendHelloMsg();
  } else {
    reStartKernel();
  }
}

void VmpP2PService::helloKernelTimer() {
  if (m_helloKernelTimer) return;
  m_helloKernelTimer = makeTimer(&VmpP2PService::helloKernelTimerProc);
  // Sends the missing hello or enumeration at once; the timer repeats it every five seconds if no
  // valid answer comes.
  helloKernelTimerProc();
}

void VmpP2PService::stopHelloKernelTimer() {
  if (m_helloKernelTimer) m_helloKernelTimer->cancel();
  m_helloKernelTimer.reset();
}

// Each tick repeats only the step still unanswered, the hello first. The timer is cancelled on the
// first tick that finds both flags set, so it can outlive the opening of the gate by up to five
// seconds.
void VmpP2PService::helloKernelTimerProc() {
  if (!m_isHelloMsgReturn) sendHelloMsg();
  else if (!m_isEnumFinishedReturn) enumTasks();
  else stopHelloKernelTimer();
}

void VmpP2PService::parseP2PServiceRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  // The call interface frees its reply when the callback returns: keep a copy.
  auto copy = std::make_shared<PBSocketInterface::UI_MSG_RESP>(reply);
  // Holding self keeps the bridge alive until the block has run, even if releaseInstance is called
  // in between.
  task_queue()->async([self = shared_from_this(), copy] {
    // A reply whose handling throws (the parser, or an observer of the
    // notification it posts) crashes nothing either way: the task queue's
    // runner catches too. But its log names only the queue, so the failed
    // reply could not be told from any other block; caught here, the log
    // names the reply's code.
    try {
      self->handleReply(*copy);
    } catch (const std::exception& e) {
      platform::PlatformLog::write("VmpP2PService: reply " + std::to_string(copy->command()) + " failed: " + e.what());
    }
  });
}

void VmpP2PService::handleReply(const PBSocketInterface::UI_MSG_RESP& reply) {
  switch (reply.command()) {
  case UI_RESP_ENUM_TASK:
    if (reply.m_enum_task_resp().task_num() != -1) {
      // Set before parsing, so that commands issued by observers during parseRespMsg can pass the
      // gate at once, provided the hello was answered too. The waiting commands follow after the
      // parser returns.
      m_isEnumFinishedReturn = true;
      m_respMsgParser.parseRespMsg(reply);
      excuseBlockP2PCmds();
    } else {
      // A task count of -1 is not a valid answer: the flag and the queue stay as they are and the
      // enumeration is asked for again. A count of 0 is valid and opens the gate.
      enumTasks();
    }
    break;
  case UI_RESP_HELLO:
    m_isHelloMsgReturn = true;
    // The hello reply is only half of the handshake, so the enumeration follows at once, without
    // waiting for a timer tick.
    enumTasks();
    break;
  default:
    m_respMsgParser.parseRespMsg(reply);
    break;
  }
}
