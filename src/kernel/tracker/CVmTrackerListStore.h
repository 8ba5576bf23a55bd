#pragma once
// The tracker list and the answering location server as saved in the kernel
// configuration (items 122 "trs", 123 "tls_ip", 124 "tls_port"), so that a
// later run can work without the location servers. Each item is an ASCII
// text closed by "&" and a checksum: the XOR of every character before the
// "&", in decimal. Used on the locator's thread only.

#include <cstdint>
#include <string>

#include "kernel/tracker/tracker_list_info_t.h"

class CVmTrackerListStore {
public:
  // The item text of a list (without its checksum): the group count, then per
  // group tag2 tag0 tag1 count and its entries as ip (signed, host order) and
  // port, separated by single spaces.
  static std::string format_list(const tracker_list_info_t& list);
  // text + "&" + its checksum.
  static std::string append_checksum(const std::string& text);
  // Whether `text` holds "&" followed by the checksum of what precedes it.
  static bool verify_checksum(const std::wstring& text);
  // Reads an item text; false (target unchanged) on a bad checksum, a missing
  // or zero number, or more than 15 groups or entries.
  bool parse_list(const std::wstring& text, tracker_list_info_t& target);

  void save_list(const tracker_list_info_t& list);
  // Host-order address and port.
  void save_server(uint32_t ip, uint16_t port);
  // 0 with the saved list copied into `target`; -1 (unchanged) otherwise.
  int load_list(tracker_list_info_t& target);
  // 0 when both saved values pass their checksums and are non-zero.
  int load_server(uint32_t& ip, uint16_t& port);

private:
  tracker_list_info_t m_scratch;
};
