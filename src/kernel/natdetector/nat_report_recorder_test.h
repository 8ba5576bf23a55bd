#pragma once
// Test support: collects the NAT subsystems' statistics texts.

#include <string>
#include <vector>

#include "kernel/natdetector/VmNatReportSink.h"

struct nat_report_recorder : nat_report_sink {
  void record(const std::string& text) override { records.push_back(text); }
  void http(const std::string& line) override { lines.push_back(line); }
  // The records that start with `prefix`.
  std::vector<std::string> records_of(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& r : records) {
      if (r.rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }
  void clear() {
    records.clear();
    lines.clear();
  }
  std::vector<std::string> records;
  std::vector<std::string> lines;
};
