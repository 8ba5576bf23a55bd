#pragma once
// Stands for a body that is already stored (a download found complete on
// disk): refuses any body and reports the length it was given.

#include "app/Utility/VmpReponseBodyReceiver.h"

class VmpDefaultReceiver : public VmpReponseBodyReceiver {
public:
  VmpDefaultReceiver(int64_t contentLength, std::optional<VmpError> error)
      : m_bytesReaded(contentLength), m_error(std::move(error)) {}

  bool prepareReadBody(VmpHttpRequest&) override { return false; }
  int64_t appendData(std::string_view) override { return 0; }
  bool appendBytesCompleted(VmpHttpRequest&) override { return true; }
  int64_t totalBytesRead() const override { return m_bytesReaded; }
  std::optional<std::string> responseString() const override { return std::nullopt; }
  std::optional<VmpError> error() const override { return m_error; }
  void setError(std::optional<VmpError> error) { m_error = std::move(error); }

private:
  int64_t m_bytesReaded;
  std::optional<VmpError> m_error;
};
