/*
 * Tests drive the bridge from both ends. What it sends goes through FakeKernelPort's overrides,
 * which turn each call into one text line; what the kernel would answer is built by makeReply or
 * enumReply and handed to reply(), which runs the callback the bridge registered. BridgeTest ties
 * these together: it installs the fake before any bridge exists, and startReady() plays the
 * handshake and empties the log. Bridge work runs on the task queue, so a test calls drain()
 * before it looks at results.
 */
#pragma once
// Test support for the kernel bridge and download managers: a kernel port
// that records every call and plays the kernel's replies through the
// registered callback, reply builders, and a fixture with a fresh home,
// database, manual clock, fake web API and a fresh bridge.

#include "VM/VmCommands.h"
#include "app/CommonService/Database/VmpDbTestSupport.h"
#include "app/Download/VmpKernelPort.h"
#include "app/Download/VmpP2PService.h"
#include "app/Download/VmpTaskManager.h"
#include "app/Utility/VMStringTrans.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace vmp_test {

class FakeKernelPort : public VmpKernelPort {
public:
  // The comma operator logs the call and then yields 0, the success code. Start, restart and
  // registration go through log(), not stamp(), so they leave the serial number alone.
  int32_t kernelStart(const CVmStartRecord& record) override {
    startRecord = record;
    return log("kernel_start"), 0;
  }
  int32_t kernelRestart() override { return log("kernel_restart"), 0; }
  int32_t registerCallback(VmUIReplyCallback cb) override {
    callback = std::move(cb);
    return log("register_callback"), 0;
  }
  int32_t reconnect(VmUIReplyCallback cb) override {
    callback = std::move(cb);
    // Set before the hello, so transportFailed() already gives the new transport's state. With
    // failsAfterReconnect true, a test keeps the transport broken across reconnects.
    failed = failsAfterReconnect;
    log("reconnect");
    // The hello is stamped, so one reconnect leaves two lines, "reconnect" then "hello", and
    // raises the serial by one.
    return sendHello(), 0;
  }
  bool transportFailed() override { return failed; }
  int32_t lastSerial() override { return serial; }
  void sendHello() override { stamp("hello"); }
  void addVirtualTask(const std::wstring& url, const std::wstring& path) override {
    stamp("add_virtual_task|" + VMStringTrans::stringFromWString(url) + "|" + VMStringTrans::stringFromWString(path));
  }
  void addLiveTask(const std::wstring& url, const std::wstring& path) override {
    stamp("add_live_task|" + VMStringTrans::stringFromWString(url) + "|" + VMStringTrans::stringFromWString(path));
  }
  void addSmallVideoTask(const std::string& hashHex, const std::wstring& name) override {
    stamp("add_small_video_task|" + hashHex + "|" + VMStringTrans::stringFromWString(name));
  }
  void manageTask(const std::string& hash20, int32_t code, int32_t value) override {
    stamp("manage_task|" + hex(hash20) + "|" + std::to_string(code) + "|" + std::to_string(value));
  }
  void queryTaskInfoByHash(const std::string& hash20) override { stamp("query_task_info|" + hex(hash20)); }
  void queryTaskInfoAll() override { stamp("query_task_info_all"); }
  void queryTrackerInfo(const std::string& hash20) override { stamp("query_tracker_info|" + hex(hash20)); }
  void queryPeerInfo(const std::string& hash20) override { stamp("query_peer_info|" + hex(hash20)); }
  void setGlobeParam(int32_t p, int32_t v) override {
    stamp("set_globe_param|" + std::to_string(p) + "|" + std::to_string(v));
  }
  void getGlobeParam(int32_t p) override { stamp("get_globe_param|" + std::to_string(p)); }
  void setNetType(int32_t t) override { stamp("set_net_type|" + std::to_string(t)); }
  void report(const std::string& hash20, const std::wstring& text) override {
    stamp("report|" + hex(hash20) + "|" + VMStringTrans::stringFromWString(text));
  }
  void getMp4Info(const std::string& hash20, int32_t index, int64_t time) override {
    stamp("get_mp4_info|" + hex(hash20) + "|" + std::to_string(index) + "|" + std::to_string(time));
  }
  void setMp4TimePos(const std::string& hash20, int32_t index, int64_t time) override {
    stamp("set_mp4_time_pos|" + hex(hash20) + "|" + std::to_string(index) + "|" + std::to_string(time));
  }

  // Plays a reply as the transport's thread would.
  void reply(const PBSocketInterface::UI_MSG_RESP& r) {
    // The callback takes a pointer to a message it may change; the copy keeps the caller's reply
    // intact for playing or parsing again.
    auto copy = r;
    callback(&copy);
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex);
    // A moved-from vector has unspecified contents, so clear() is what makes the log start empty
    // for the next check.
    auto out = std::move(calls);
    calls.clear();
    return out;
  }
  // A 20-byte hash prints as 40 hexadecimal characters; any other length prints as its size, so an
  // empty hash shows as "<0>".
  static std::string hex(const std::string& raw) {
    return raw.size() == 20 ? VMStringTrans::hashID40FromHashID20(std::string_view(raw)) : "<" + std::to_string(raw.size()) + ">";
  }

  CVmStartRecord startRecord{};
  VmUIReplyCallback callback;
  bool failed = false;
  bool failsAfterReconnect = false;
  int32_t serial = 0;

private:
  void log(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  // The serial rises before the call returns, so lastSerial() read right after a request gives
  // that request's own number; the first one gets 1.
  void stamp(const std::string& call) {
    ++serial;
    log(call);
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

inline PBSocketInterface::UI_MSG_RESP makeReply(int32_t command, int32_t serial = 0, const std::string& hashHex = {}) {
  PBSocketInterface::UI_MSG_RESP r;
  r.set_command(command);
  r.set_serial_number(serial);
  // An empty hashHex leaves the hash field unset, which is how tests play a reply without a hash.
  if (!hashHex.empty()) r.set_hash_id(VMStringTrans::hashID20FromHashID40(hashHex));
  return r;
}

// The count and the hash list are independent: count only fills task_num, while the payload holds
// one entry per hash. With no hashes the payload is empty and its length 0.
inline PBSocketInterface::UI_MSG_RESP enumReply(int32_t count, const std::vector<std::string>& hashes = {}) {
  auto r = makeReply(UI_RESP_ENUM_TASK);
  r.mutable_m_enum_task_resp()->set_task_num(count);
  r.mutable_m_enum_task_resp()->set_cur_tick(0);
  PBSocketInterface::ENUM_INFO info;
  for (const auto& h : hashes) {
    auto* e = info.add_m_task_enum_info();
    e->set_hash_id_father(std::string(20, '\0'));
    e->set_hash_id_son(VMStringTrans::hashID20FromHashID40(h));
    e->set_vmp_save_path("");
    e->set_file_save_path("");
    e->set_file_name("");
    e->set_order(0);
    e->set_progress(0);
    e->set_status(0);
  }
  std::string payload;
  info.SerializePartialToString(&payload);
  r.set_payload(payload);
  r.set_payload_len(static_cast<int32_t>(payload.size()));
  return r;
}

// A home, database, manual clock, fake web API, fake kernel and fresh bridge.
class BridgeTest : public DbTest {
protected:
  // The old bridge goes first, so the next bridge() call makes a new one with the fake already in
  // place.
  BridgeTest() {
    VmpP2PService::releaseInstance();
    VmpKernelPort::install(m_kernel);
    VmpTaskManager::clearLists();
  }
  ~BridgeTest() override {
    // Queued work must finish while the bridge and the fake are still there; the second drain does
    // the same for work left after the release. Only then is the fake uninstalled.
    drain();
    VmpP2PService::releaseInstance();
    drain();
    VmpKernelPort::install(nullptr);
    VmpTaskManager::clearLists();
  }
  // Waits until everything queued on the task queue so far has run.
  static void drain() { task_queue()->sync([] {}); }
  static void onTaskQueue(const std::function<void()>& work) { task_queue()->sync(work); }
  std::shared_ptr<VmpP2PService> bridge() { return VmpP2PService::sharedInstance(); }
  // Starts the bridge and completes the handshake.
  void startReady() {
    onTaskQueue([this] { bridge()->loadP2PServiceInQueue(); });
    // reply() needs a registered callback, so the bridge has to be loaded first. The hello and an
    // enumeration of zero tasks complete the handshake, and takeCalls() then drops the start-up
    // calls so that tests see only their own.
    m_kernel->reply(makeReply(UI_RESP_HELLO));
    m_kernel->reply(enumReply(0));
    drain();
    m_kernel->takeCalls();
  }
  // Records the notifications of a name posted on the test's center.
  std::vector<pf::Notification>& record(const std::string& name) {
    // Map elements keep their address when other names are added, so the returned reference and
    // the one in the lambda stay valid. Recording a name twice adds a second observer to the same
    // list, and each notification then appears twice.
    auto& list = m_seen[name];
    m_observations.push_back(m_center->observe(name, [&list](const pf::Notification& n) { list.push_back(n); }));
    return list;
  }

  std::shared_ptr<FakeKernelPort> m_kernel = std::make_shared<FakeKernelPort>();
  std::map<std::string, std::vector<pf::Notification>> m_seen;
  // Declared after m_seen and so destroyed before it: the observations end while the lists they
  // write to still exist.
  std::vector<pf::Observation> m_observations;
};

} // namespace vmp_test
