#pragma once
// Where the task code's statistics records go: ready "dt=" records to the
// kernel's UDP reporter (report_record) and "/PC/" lines to its HTTP
// reporter. Tests install a sink to see exactly what was sent. Any thread.

#include <functional>
#include <cstdint>
#include <string>

enum class TaskReportChannel { kUdp, kHttp };

void task_report_record(const std::string& record);
// Hands `record` to the sink set below; false (nothing done) without one, so
// that a record the reporter formats itself goes to the reporter instead.
bool task_report_sunk(const std::string& record);
void task_http_report(const std::string& line);

using task_report_sink = std::function<void(TaskReportChannel, const std::string&)>;
// Replaces the sending with `sink` (empty: send normally again).
void set_task_report_sink(task_report_sink sink);

// The fetch records of the seed files: "dt=dtvmp" (metafile) and "dt=dtjs"
// (description) with the server's address, the URL, the result (le), the
// wait time and spt; cut at 1023 characters.
void report_dtvmp(uint32_t sip, const std::string& url, int32_t le, int32_t wpt, int32_t spt);
void report_dtjs(uint32_t sip, const std::string& url, int32_t le, int32_t wpt, int32_t spt);
// Kind 0 (metafile) through report_dtvmp, kind 1 (description) through
// report_dtjs; result 0 fetched, 1 time-out, 2 failed check, 3 failed write;
// spt is the elapsed milliseconds, or the check value for a failed check.
// Other kinds send nothing.
enum class SeedFetchResult : int32_t { kOk = 0, kTimeout = 1, kCheckFailed = 2, kWriteFailed = 3 };
void task_seed_fetch_record(int32_t kind, SeedFetchResult result, const std::wstring& url, uint32_t server,
                            int32_t wait_ms, int32_t spt);
// "dt=urlerr&type=%d&hash=%s&content=%s", cut at 255 characters.
void task_url_error_record(int32_t type, const std::wstring& hash_text, const std::wstring& content);
