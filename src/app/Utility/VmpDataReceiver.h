#pragma once
// The default body receiver: keeps the body in memory.

#include "app/Utility/VmpReponseBodyReceiver.h"

class VmpDataReceiver : public VmpReponseBodyReceiver {
public:
  bool prepareReadBody(VmpHttpRequest& request) override;
  int64_t appendData(std::string_view data) override;
  bool appendBytesCompleted(VmpHttpRequest&) override { return true; }
  int64_t totalBytesRead() const override { return m_data ? static_cast<int64_t>(m_data->size()) : 0; }
  // nullopt without data or when the bytes are not UTF-8.
  std::optional<std::string> responseString() const override;
  std::optional<VmpError> error() const override { return std::nullopt; }

  // The body bytes; nullopt until the body started.
  const std::optional<std::string>& data() const { return m_data; }

private:
  std::optional<std::string> m_data;
};

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool vmpIsValidUtf8(std::string_view bytes);
