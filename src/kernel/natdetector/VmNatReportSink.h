#pragma once
// Where the NAT subsystems' statistics go: "dt=" records to the UDP
// statistics reporter (report_record) and "/PC/" lines to the HTTP reporter
// (http_report). Tests install a sink of their own to see the texts.
//
// Any thread. The installed sink must outlive its installation.

#include <string>

class nat_report_sink {
public:
  virtual ~nat_report_sink() = default;
  virtual void record(const std::string& text) = 0;
  virtual void http(const std::string& line) = 0;
};

// The current sink: the installed one, else the statistics reporters.
nat_report_sink& nat_reports();
// Installs `sink` (nullptr restores the statistics reporters).
void nat_reports_install(nat_report_sink* sink);

// Installs a sink for the lifetime of the object (tests).
class nat_scoped_report_sink {
public:
  explicit nat_scoped_report_sink(nat_report_sink& sink) { nat_reports_install(&sink); }
  ~nat_scoped_report_sink() { nat_reports_install(nullptr); }
  nat_scoped_report_sink(const nat_scoped_report_sink&) = delete;
  nat_scoped_report_sink& operator=(const nat_scoped_report_sink&) = delete;
};
