#pragma once
// Fixed answers for the network-face operations a task kind need not
// implement, the seed URLs and the grid factory hook.

#include <functional>
#include <string>

#include "kernel/Task/ITaskForNet.h"

// Makes the grid of a task. Download scheduling installs the real grid; until
// then, and in tests, a stand-in is installed here. Without a factory tasks
// get an idle grid that schedules nothing.
using peers_factory = std::function<std::unique_ptr<IPeers>(ITaskForNet& task)>;
void set_peers_factory(peers_factory factory);

class ITaskForNetCommonImplement : public ITaskForNet {
public:
  int32_t on_vmp_file(std::wstring&, const char*, int32_t, int32_t, const std::wstring&, uint32_t) override {
    return -1;
  }
  int32_t on_json_file(std::wstring&, const char*, int32_t, int32_t, const std::wstring&, uint32_t) override {
    return -1;
  }
  bool has_piece(uint32_t) override { return true; }
  int32_t add_upload_bytes(uint64_t, int32_t) override { return 0; }
  int32_t add_download_bytes(uint64_t, int32_t) override { return 0; }
  int32_t count_source(int32_t) override { return 0; }
  std::unique_ptr<IPeers> create_peers() override;
  std::wstring get_seed_file_name() override { return {}; }

protected:
  std::wstring m_vmp_url;
  std::wstring m_json_url;
};
