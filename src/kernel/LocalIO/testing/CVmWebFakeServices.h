#pragma once
// A stand-in for the task container and piece storage behind the web server:
// each info hash maps to local files. An on-demand task is a list of
// sub-files, each backed by a file on disk; a live task is a set of chunks by
// sequence number, each a file, plus a playlist text. A task can be told that
// only its first N bytes are stored, so reads beyond them fail as missing
// data does. For tests, fuzz targets and the benchmark's serve mode only:
// the kernel installs the real services (CVmWebServerTaskServices).
//
// Thread-safe: tests change it while the server's thread reads it.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/LocalIO/IVmWebServerServices.h"

class CVmWebFakeServices : public IVmWebServerServices {
public:
  struct SubFile {
    std::wstring name;
    std::string path;    // backing file
    uint64_t length = 0; // announced size; 0 takes the file's size
  };

  // An entity task (type 2) whose sub-files are the given files.
  void add_vod_task(const VM::peer& hash, std::vector<SubFile> files, int32_t type = 2);
  // A live task (type 4); chunks are added with add_live_chunk.
  void add_live_task(const VM::peer& hash, std::string playlist);
  void add_live_chunk(const VM::peer& hash, uint32_t seq, std::string path);
  void set_playlist(const VM::peer& hash, std::string playlist);
  // Only bytes below `limit` of the task's data count as stored (UINT64_MAX:
  // all). Reads reaching past it answer -1.
  void set_stored_limit(const VM::peer& hash, uint64_t limit);
  void set_flash_details(const VM::peer& hash, uint32_t jm_kind, std::string bits);
  // What task_receiving answers for the task (kReceiving until set).
  void set_receiving(const VM::peer& hash, Receiving receiving);
  void remove_task(const VM::peer& hash);

  std::vector<std::string> reports() const;
  int read_attempts() const;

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
  bool task_get_flash_bitfield(const VM::peer& info_hash, VmWebFlashBitfield& out) override;
  int file_system_read_file_for_player(const VM::peer& info_hash, const std::wstring& file_name,
                                       uint8_t* buffer, uint64_t offset, uint32_t length) override;
  void http_report(const std::string& line) override;
  uint32_t nat_get_public_ip() override { return 0; }

private:
  struct Task {
    int32_t type = 2;
    std::vector<SubFile> files;
    std::map<uint32_t, std::string> chunks;
    std::string playlist;
    uint64_t stored_limit = UINT64_MAX;
    Receiving receiving = Receiving::kReceiving;
    uint32_t jm_kind = 0;
    std::string bits;
  };

  static uint64_t file_length(const SubFile& file);
  // Reads [offset, offset + length) of a file; 0 or -1.
  static int read_file(const std::string& path, uint64_t offset, uint32_t length, uint8_t* buffer);
  int read_vod(const Task& task, const std::wstring& file_name, uint64_t offset, uint32_t length,
               uint8_t* buffer);

  mutable std::mutex m_mutex;
  std::map<VM::peer, Task> m_tasks;
  std::vector<std::string> m_reports;
  int m_read_attempts = 0;
};
