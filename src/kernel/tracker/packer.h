#pragma once
// Builders of the two tracker requests: announce (kind 0, 84 bytes, command 1
// version 3) and scrape (kind 1, 40 bytes, command 2 version 2). Each fills
// the request from the queryer's records and scrambles it with the tracker
// packet table. Tracker client thread only.

#include <array>
#include <memory>
#include <string>

#include "kernel/tracker/tracker_common.h"

namespace tracker_common {

constexpr size_t kAnnounceSize = 84;
constexpr size_t kScrapeSize = 40;

class packer_base {
public:
  virtual ~packer_base() = default;
  // Fills `out`; 0, or -1 when the task record could not be obtained.
  // `n`: non-empty peer lists the context has received so far.
  virtual int pack(const std::string& hash, i_task_queryer& queryer, std::string& out, int n) = 0;
};

class packer_announce final : public packer_base {
public:
  int pack(const std::string& hash, i_task_queryer& queryer, std::string& out, int n) override;
};

class packer_scrape final : public packer_base {
public:
  int pack(const std::string& hash, i_task_queryer& queryer, std::string& out, int n) override;
};

class packer {
public:
  packer();
  virtual ~packer() = default;
  // kind 0 announce, 1 scrape; -1 for another kind or a failed build.
  virtual int pack(int kind, const std::string& hash, i_task_queryer& queryer, std::string& out,
                   int n);

private:
  std::array<std::unique_ptr<packer_base>, 2> m_builders;
};

int pack_announce(const std::string& hash, i_task_queryer& queryer, std::string& out, int n);
int pack_scrape(const std::string& hash, i_task_queryer& queryer, std::string& out, int n);

// The tracker client's one packer.
packer& tracker_packer();

} // namespace tracker_common
