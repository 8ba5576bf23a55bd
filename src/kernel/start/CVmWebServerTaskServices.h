#pragma once
// The player web server's view of the kernel: IVmWebServerServices answered
// by the task container's per-hash entry points (task_*) and piece storage's
// player read. It lives here because the web server (LocalIO) sits below the
// task modules: the start sequence installs it with
// web_server_services_install() before the web server joins the pool.
//
// Stateless: every call looks the task up anew, so a task added or removed
// between two calls is seen at once. Callable from any thread (the entry
// points are), in practice the pool thread.
//
// Lengths: the handlers ask for at most one block (64 KiB, or one piece for
// the flash side); a length that does not fit the entry points' signed 32-bit
// length answers -1 instead of being cut short, since reads are all or nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/LocalIO/IVmWebServerServices.h"

class CVmWebServerTaskServices final : public IVmWebServerServices {
public:
  // The process's one instance (never destroyed: the web server may read it
  // while the process exits).
  static CVmWebServerTaskServices& instance();

  std::string task_get_m3u8(const VM::peer& info_hash) override;
  std::vector<VmWebSubFile> task_get_subfile_infos(const VM::peer& info_hash) override;
  int task_read_data(const VM::peer& info_hash, uint32_t index, const std::wstring& file_name,
                     uint64_t offset, uint32_t length, uint8_t* buffer) override;
  int task_read_buffer(const VM::peer& info_hash, const std::wstring& file_name, uint64_t offset,
                       uint32_t length, int32_t situation, uint8_t* buffer) override;
  uint64_t task_get_live_chunk(const VM::peer& info_hash, uint32_t seq) override;
  int task_get_downloaded_subpieces_by_offset(const VM::peer& info_hash,
                                              const std::wstring& file_name, uint64_t offset,
                                              uint32_t length, int32_t& total,
                                              int32_t& downloaded) override;
  std::string task_container_list_tasks() override;
  bool task_get_flash_info(const VM::peer& info_hash) override;
  Receiving task_receiving(const VM::peer& info_hash) override;
  // The bitfield bytes are CVpBitField's own (bit 0 = most significant bit of
  // the first byte); a task whose URL has no key class answers jm_kind 0.
  bool task_get_flash_bitfield(const VM::peer& info_hash, VmWebFlashBitfield& out) override;
  int file_system_read_file_for_player(const VM::peer& info_hash, const std::wstring& file_name,
                                       uint8_t* buffer, uint64_t offset, uint32_t length) override;

  // The kernel's HTTP statistics reporter takes no lines yet: dropped.
  void http_report(const std::string& line) override;
  // NAT detection does not learn the public address yet: 0.
  uint32_t nat_get_public_ip() override;
};
