#pragma once
// A response receiver that holds a fixed body, as a finished transfer leaves
// it: tests and fuzz targets hand it to a request in place of a transfer.
#include "app/Utility/VmpReponseBodyReceiver.h"

#include <optional>
#include <string>
#include <string_view>

namespace vmp_test {

class FixedBody : public VmpReponseBodyReceiver {
public:
  explicit FixedBody(std::optional<std::string> body) : m_body(std::move(body)) {}
  bool prepareReadBody(VmpHttpRequest&) override { return true; }
  int64_t appendData(std::string_view d) override { return static_cast<int64_t>(d.size()); }
  bool appendBytesCompleted(VmpHttpRequest&) override { return true; }
  int64_t totalBytesRead() const override { return m_body ? static_cast<int64_t>(m_body->size()) : 0; }
  std::optional<std::string> responseString() const override { return m_body; }
  std::optional<VmpError> error() const override { return std::nullopt; }

private:
  std::optional<std::string> m_body;
};

} // namespace vmp_test
