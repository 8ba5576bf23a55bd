/*
 * Keeps one process-wide pointer to the installed services and lends out a built-in object while
 * that pointer is null, so callers get a usable reference without a null check of their own.
 */
#include "kernel/LocalIO/IVmWebServerServices.h"

#include <atomic>

namespace {

// Answers as a kernel with no task would.
class CVmNoTaskServices final : public IVmWebServerServices {
public:
  std::string task_get_m3u8(const VM::peer&) override { return {}; }
  std::vector<VmWebSubFile> task_get_subfile_infos(const VM::peer&) override { return {}; }
  int task_read_data(const VM::peer&, uint32_t, const std::wstring&, uint64_t, uint32_t,
                     uint8_t*) override {
    return -1;
  }
  int task_read_buffer(const VM::peer&, const std::wstring&, uint64_t, uint32_t, int32_t,
                       uint8_t*) override {
    return -1;
  }
  uint64_t task_get_live_chunk(const VM::peer&, uint32_t) override { return 0; }
  int task_get_downloaded_subpieces_by_offset(const VM::peer&, const std::wstring&, uint64_t,
                                              uint32_t, int32_t&, int32_t&) override {
    // Both counts keep the caller's values, so they mean nothing after -1.
    return -1;
  }
  std::string task_container_list_tasks() override { return {}; }
  bool task_get_flash_info(const VM::peer&) override { return false; }
  bool task_get_flash_bitfield(const VM::peer&, VmWebFlashBitfield&) override { return false; }
  int file_system_read_file_for_player(const VM::peer&, const std::wstring&, uint8_t*, uint64_t,
                                       uint32_t) override {
    return -1;
  }
  void http_report(const std::string&) override {}
  uint32_t nat_get_public_ip() override { return 0; }
};

// Built on the first request, once even if several threads ask together.
CVmNoTaskServices& no_task_services() {
  static CVmNoTaskServices services;
  return services;
}

std::atomic<IVmWebServerServices*> g_installed{nullptr};

} // namespace

// Swaps the pointer only: a reference handed out earlier still names the previous object, which
// must outlive its users.
void web_server_services_install(IVmWebServerServices* services) { g_installed.store(services); }

IVmWebServerServices& web_server_services() {
  // Loaded once so that the test and the dereference see the same pointer; a second load could
  // return null after a concurrent install.
  IVmWebServerServices* services = g_installed.load();
  return services != nullptr ? *services : no_task_services();
}
