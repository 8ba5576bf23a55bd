/*
 * Turns plain calls into UI_MSG requests: a request function sets a command and its fields, then
 * hands the message to send(), which picks a transport and posts it. The two transports sit in
 * slots shared by all calling threads under g_mutex. Callers copy the shared pointer out and do
 * the slow work unlocked, so a transport being replaced stays alive while a call still uses it.
 * set_mobile_callback_fun_ptr fills a slot and re_start_kernel can replace the socket one;
 * requests to an empty slot are dropped.
 */
#include "common/SocketInterface/VmUIInterface.h"

#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>

#include "VM/VmCommands.h"
#include "common/SocketInterface/CVmUINetIO.h"
#include "common/SocketInterface/CVmUISharedMemoryIO.h"
#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"

using PBSocketInterface::UI_MSG;

namespace VmUIInterface {
namespace {

std::mutex g_mutex;
std::shared_ptr<CVmUIInterfaceIO> g_socket;        // guarded by g_mutex
std::shared_ptr<CVmUIInterfaceIO> g_shared_memory; // guarded by g_mutex
// Read only when a CVmUINetIO is built, so a new port takes effect with the next socket transport
// and not on the current one.
std::atomic<uint16_t> g_port{0};
std::atomic<int64_t> g_sync_wait{kDefaultSyncWaitMs};

// The copy made under the lock keeps the transport alive for the caller even if shutdown() empties
// the slot meanwhile. It is null for an empty slot, so each caller checks it.
std::shared_ptr<CVmUIInterfaceIO> select(int32_t transport) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (transport == kTransportNone) return nullptr;
  return transport == kTransportSharedMemory ? g_shared_memory : g_socket;
}

// Answers 0 also when there is no transport or the wait brings no reply, so the result says
// nothing about delivery.
int32_t send(UI_MSG& msg, int32_t transport, const std::string& extra = {}, bool wait = false) {
  auto io = select(transport);
  if (!io) return 0;
  io->post(msg, extra);
  if (wait) io->wait_reply(g_sync_wait.load());
  return 0;
}

std::string narrow(const std::wstring& text) { return wstring_to_string(text); }

// Cut to 32 bits to fit the message field: past 2147483647 ms, about 24.8 days, the tick wraps to
// negative values.
int32_t now_tick() { return static_cast<int32_t>(now_ms()); }

} // namespace

int32_t set_mobile_callback_fun_ptr(VmUIReplyCallback callback, int32_t type) {
  if (type != 0 && type != 1) {
    // Stops a debug build; with NDEBUG the assert vanishes and the caller gets -1.
    assert(false);
    return -1;
  }
  std::shared_ptr<CVmUIInterfaceIO> io;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A reference, so that the assignment below fills the global slot itself; it may be used only
    // while the lock is held.
    auto& slot = type == 0 ? g_socket : g_shared_memory;
    if (!slot) {
      if (type == 0) slot = std::make_shared<CVmUINetIO>(g_port.load());
      else slot = std::make_shared<CVmUISharedMemoryIO>();
      fresh = true;
    }
    io = slot;
  }
  // Set before init() so that a reply arriving as soon as the transport runs finds its callback.
  // On an existing transport this only swaps the callback, and init() is not run again.
  io->set_callback(std::move(callback));
  if (fresh) io->init();
  return 0;
}

int32_t is_kernel_active() {
  auto io = select(kTransportSocket);
  return io ? io->failed() : 0;
}

int32_t re_start_kernel(VmUIReplyCallback callback, int32_t keep) {
  // Any other value of keep leaves the transport and its callback as they are and only sends the
  // hello.
  if (keep == 0) {
    std::shared_ptr<CVmUIInterfaceIO> old;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // Empties the slot first: until the new transport is stored below, socket requests from
      // other threads find nothing and are dropped.
      old = std::move(g_socket);
    }
    // Called without g_mutex, so other threads can still call select() while the old transport
    // stops.
    if (old) old->stop();
    old.reset();
    auto io = std::make_shared<CVmUINetIO>(g_port.load());
    io->set_callback(std::move(callback));
    io->init();
    // Stored only after init() has returned, so other threads never pick up a half-prepared
    // replacement.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_socket = io;
  }
  return send_hello_msg(kTransportSocket);
}

int32_t get_msg_send_serial_num() { return CVmUIInterfaceIO::last_stamped_serial(); }

// Does nothing on purpose: the transport owns the reply, and deleting it here would free it twice.
void free_reply(PBSocketInterface::UI_MSG_RESP*) {}

void set_kernel_port(uint16_t port) { g_port.store(port); }

void set_sync_wait_ms(int64_t ms) { g_sync_wait.store(ms); }

// Both slots are emptied under the lock and the transports stopped after it. A second call finds
// null pointers and does nothing; a later set_mobile_callback_fun_ptr builds new transports.
void shutdown() {
  std::shared_ptr<CVmUIInterfaceIO> a, b;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    a = std::move(g_socket);
    b = std::move(g_shared_memory);
  }
  if (a) a->stop();
  if (b) b->stop();
}

int32_t send_raw(UI_MSG& message, const std::string& extra, int32_t transport) {
  auto io = select(transport);
  if (!io) return -1;
  io->post(message, extra);
  // Read after post(), which stamps the serial into the caller's message.
  return message.serial_number();
}

int32_t send_hello_msg(int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_HELLO);
  msg.mutable_m_hello_msg()->set_cur_tick(now_tick());
  return send(msg, transport, {}, true);
}

int32_t add_live_task(const std::wstring& url, const std::wstring& save_path, int32_t file_store_type,
                      int64_t available_memory, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_ADD_LIVE_TASK);
  auto* add = msg.mutable_m_add_live_task();
  add->set_live_task_url(narrow(url));
  add->set_file_save_path(narrow(save_path));
  add->set_file_store_type(file_store_type);
  add->set_available_memory(available_memory);
  return send(msg, transport);
}

int32_t add_virtual_task(const std::wstring& url, const std::wstring& save_path, int32_t ui_param,
                         int32_t file_store_type, int64_t available_memory, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_ADD_VIRTUAL_TASK);
  auto* add = msg.mutable_m_add_virtual_task();
  add->set_url(narrow(url));
  add->set_file_save_path(narrow(save_path));
  add->set_ui_param(ui_param);
  add->set_file_store_type(file_store_type);
  add->set_available_memory(available_memory);
  return send(msg, transport);
}

int32_t add_small_video_task(const std::string& hash_hex, const std::wstring& media_name, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_ADD_SMALL_VIDEO_TASK);
  msg.set_hash_id(hash_hex);
  auto* add = msg.mutable_m_add_small_video_task();
  add->set_media_name(narrow(media_name));
  add->set_task_size(0);
  add->set_is_http_task(false);
  return send(msg, transport);
}

int32_t query_task_info(int32_t transport) { return query_task_info_by_hashes({}, transport); }

// The hashes travel back to back in the extra bytes, with no separator, and task_num gives their
// count: three 20-byte hashes make task_num 3 and 60 extra bytes. An empty list sends task_num 0
// and no extra bytes, which is the form query_task_info uses.
int32_t query_task_info_by_hashes(const std::list<std::string>& hashes, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_QUERY_TASK_INFO);
  msg.mutable_m_query_task_info()->set_task_num(static_cast<int32_t>(hashes.size()));
  std::string extra;
  for (const auto& h : hashes)
    extra.append(h);
  return send(msg, transport, extra);
}

// Serves requests whose only argument is a hash. The hash is copied as given, without a check of
// its length.
static int32_t send_hash_command(int32_t command, const std::string& hash, int32_t transport) {
  UI_MSG msg;
  msg.set_command(command);
  msg.set_hash_id(hash);
  return send(msg, transport);
}

int32_t query_tracker_info(const std::string& hash, int32_t transport) {
  return send_hash_command(UI_QUERY_TRACKER, hash, transport);
}

int32_t query_peer_info(const std::string& hash, int32_t transport) {
  return send_hash_command(UI_QUERY_PEER_INFO, hash, transport);
}

// With wait true the caller blocks in wait_reply after the post, but still gets 0 whatever the
// outcome.
int32_t manage_task(const std::string& hash, int32_t code, int32_t value, bool wait, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_MANAGE_TASK);
  msg.set_hash_id(hash);
  auto* manage = msg.mutable_m_manage_task();
  manage->set_manage_code(code);
  manage->set_value(value);
  manage->set_cur_tick(now_tick());
  return send(msg, transport, {}, wait);
}

int32_t set_globe_param(int32_t param, int32_t value, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_SET_GLOBE_PARAM);
  msg.mutable_m_set_globe_param()->set_globe_param(param);
  msg.mutable_m_set_globe_param()->set_value(value);
  return send(msg, transport);
}

int32_t get_globe_param(int32_t param, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_GET_GLOBE_PARAM);
  msg.mutable_m_get_globe_param()->set_globe_param(param);
  return send(msg, transport);
}

int32_t set_net_type(int32_t type, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_SET_NET_TYPE);
  msg.mutable_m_set_net_type()->set_net_type(type);
  return send(msg, transport);
}

int32_t report_sth(const std::wstring& text) {
  UI_MSG msg;
  msg.set_command(UI_REPORT);
  msg.mutable_m_report_sth()->set_report_data(narrow(text));
  return send(msg, kTransportSocket);
}

int32_t report_sth_with_hash(const std::string& hash, const std::wstring& text) {
  UI_MSG msg;
  msg.set_command(UI_REPORT);
  msg.set_hash_id(hash);
  msg.mutable_m_report_sth()->set_report_data(narrow(text));
  return send(msg, kTransportSocket);
}

int32_t get_mp4_info(const std::string& hash, int32_t file_index, int64_t q_time) {
  UI_MSG msg;
  msg.set_command(UI_GET_MP4_INFO);
  msg.set_hash_id(hash);
  auto* info = msg.mutable_m_mp4_info();
  info->set_file_index(file_index);
  info->set_q_time(q_time);
  info->set_q_offset(0);
  return send(msg, kTransportSocket);
}

int32_t set_mp4_time_pos(const std::string& hash, int32_t file_index, int64_t q_time, int32_t transport) {
  UI_MSG msg;
  msg.set_command(UI_SET_MP4_TIME_POS);
  msg.set_hash_id(hash);
  msg.mutable_m_set_mp4_time_pos()->set_file_index(file_index);
  msg.mutable_m_set_mp4_time_pos()->set_q_time(q_time);
  return send(msg, transport);
}

} // namespace VmUIInterface
