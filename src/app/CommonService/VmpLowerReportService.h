#pragma once
// Where every statistics report URL goes besides HTTP: the streaming
// kernel, which forwards it with its own reporter. The download manager's
// kernel client installs the real service (it wraps the text in the
// kernel's report command and sends it once the kernel is ready); until
// then a VmpLowerReportRecorder keeps the texts. Implementations return at
// once and may be called from any thread.

#include <string>

class VmpLowerReportService {
public:
  virtual ~VmpLowerReportService() = default;
  virtual void reportToLowerService(const std::string& reportUrl) = 0;
};
