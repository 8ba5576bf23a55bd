#pragma once
// What the player web server needs from the rest of the kernel: the task
// container's per-hash entry points, piece storage's player read, and the
// HTTP statistics reporter. The handlers reach them only through this
// interface: the kernel's start installs the task container and piece storage
// (CVmWebServerTaskServices), tests a fake of the tests' support
// (CVmWebFakeServices) that maps a hash to local files.
//
// Threads: the web server calls every operation on the thread pool's thread.
// An implementation must answer without blocking on missing data: a read of a
// range that is not wholly stored answers -1 at once.
//
// Reads are all or nothing: 0 means every requested byte is in the buffer,
// -1 means none may be used.

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"

// One sub-file (file fragment) of a task, in the task's own order.
struct VmWebSubFile {
  std::wstring name;
  int32_t progress = 0; // per mille
  uint64_t length = 0;  // bytes; 0 while the task does not know it yet
};

// What the flash side learns of a task (command 2).
struct VmWebFlashBitfield {
  bool multi_file = false;
  uint32_t jm_kind = 0;
  uint64_t file_size = 0;
  std::string bits; // bit 0 is the most significant bit of the first byte
};

class IVmWebServerServices {
public:
  virtual ~IVmWebServerServices() = default;

  // The live task's current playlist; empty when no task has the hash.
  virtual std::string task_get_m3u8(const VM::peer& info_hash) = 0;
  // The task's sub-files; empty when no task has the hash.
  virtual std::vector<VmWebSubFile> task_get_subfile_infos(const VM::peer& info_hash) = 0;
  // Live task: bytes [offset, offset + length) of chunk `index`; other tasks:
  // that range of the named sub-file. 0 with all bytes in `buffer`, or -1.
  // REQUIRES: buffer holds `length` bytes.
  virtual int task_read_data(const VM::peer& info_hash, uint32_t index,
                             const std::wstring& file_name, uint64_t offset, uint32_t length,
                             uint8_t* buffer) = 0;
  // The player socket's read: as task_read_data for an on-demand task.
  virtual int task_read_buffer(const VM::peer& info_hash, const std::wstring& file_name,
                               uint64_t offset, uint32_t length, int32_t situation,
                               uint8_t* buffer) = 0;
  // Size of live chunk `seq`; 0 when the task or the chunk is unknown.
  virtual uint64_t task_get_live_chunk(const VM::peer& info_hash, uint32_t seq) = 0;
  // Sub-pieces (16 KiB) that the byte range covers and how many are stored;
  // -1 (outputs untouched) when no task has the hash.
  virtual int task_get_downloaded_subpieces_by_offset(const VM::peer& info_hash,
                                                      const std::wstring& file_name,
                                                      uint64_t offset, uint32_t length,
                                                      int32_t& total, int32_t& downloaded) = 0;
  // Info hashes (40 upper-case hex digits each, no separator) of every
  // entity and virtual task, in the container's order.
  virtual std::string task_container_list_tasks() = 0;
  virtual bool task_get_flash_info(const VM::peer& info_hash) = 0;
  // True while a task has the hash (the flash probe answers exactly that).
  virtual bool task_exists(const VM::peer& info_hash) { return task_get_flash_info(info_hash); }
  // Whether bytes reach the task from any of its sources now: a player
  // waiting for data the task does not hold waits only while something
  // comes (or may come). This base answers kReceiving for any task, so a
  // player waits for as long as its connection stays open.
  enum class Receiving { kNoTask, kIdle, kReceiving };
  virtual Receiving task_receiving(const VM::peer& info_hash) {
    return task_exists(info_hash) ? Receiving::kReceiving : Receiving::kNoTask;
  }
  // False (out untouched) when no task has the hash.
  virtual bool task_get_flash_bitfield(const VM::peer& info_hash, VmWebFlashBitfield& out) = 0;
  // Bytes [offset, offset + length) of the task's whole data; 0 or -1.
  virtual int file_system_read_file_for_player(const VM::peer& info_hash,
                                               const std::wstring& file_name, uint8_t* buffer,
                                               uint64_t offset, uint32_t length) = 0;

  // Hands a statistics line (a URL path with query) to the HTTP reporter.
  virtual void http_report(const std::string& line) = 0;
  // The public IPv4 address found by NAT detection (network order), or 0.
  virtual uint32_t nat_get_public_ip() = 0;
};

// The installed services; a built-in "no task at all" implementation until
// one is installed. The caller keeps ownership and keeps the object alive
// while installed; nullptr restores the built-in one. Install before the web
// server runs (the pointer is read on the pool thread without a lock).
void web_server_services_install(IVmWebServerServices* services);
IVmWebServerServices& web_server_services();
