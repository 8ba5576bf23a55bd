#pragma once
// Answers the small requests of the player's flash side (routing code 1):
// the script probe test.js, the policy body for an .xml name, files of the
// flash cache folder under /ad/ and /money/, and /report?<text>, whose query
// text is echoed. Decides in its first pass; a cached file goes out one
// 64 KiB piece per pass, each read at the offset already sent.
//
// File names come from the last path segment, or from a header or query
// field of that name; a name with "..", a leading '/' or a NUL is answered
// 404, and so is one with a symbolic link anywhere on its way, from the
// kernel home down (velmorin, cache and flashNew included), so a request
// never reaches outside the cache folder. The file is opened once, beneath
// the folder's descriptor, and its length and every piece come from that
// descriptor. A read that fails after the header has gone closes the
// connection rather than sending filler bytes.

#include <cstdint>
#include <string>

#include "foundation/VmUniqueFd.h"
#include "kernel/LocalIO/CVmWebServerHandler.h"

class CVmWebServerLocalHandler : public CVmWebServerHandler {
public:
  static constexpr uint32_t kPieceBytes = 65536;

  CVmWebServerLocalHandler(int32_t type, int32_t sock, uint32_t id);

  int recv(const std::string& text) override;
  int prepare() override;
  int produce() override;

  // The flash cache folder: <kernel home>/velmorin/cache/flashNew/.
  static std::wstring cache_folder();

private:
  bool is_report() const;
  std::string report_text() const;

  const std::wstring m_local_path;
  VM::UniqueFd m_file; // the cached file being answered
  uint64_t m_sent = 0;
};
