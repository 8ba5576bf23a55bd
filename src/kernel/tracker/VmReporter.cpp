#include "kernel/tracker/VmReporter.h"

void reporter_create(uint16_t, const std::string&, const std::wstring&, const std::wstring&,
                     const std::wstring&, const std::string&) {}
void reporter_release() {}
void report_record(const char*) {}
void report_set_version(uint16_t) {}
void report_tcp_stat(uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {}
void report_udpt_stat(uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {}
