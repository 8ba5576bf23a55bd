#pragma once
// Where a request stores its response body. A request asks its receiver at
// the end of the final header block (prepareReadBody), hands it every body
// chunk, and asks at completion whether the whole body is stored. All calls
// come from the transfer's thread; results are read after the request ended.

#include "app/Utility/VmpHttpError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VmpHttpRequest;

class VmpReponseBodyReceiver {
public:
  virtual ~VmpReponseBodyReceiver() = default;

  // Ready to take the body; false ends the transfer.
  virtual bool prepareReadBody(VmpHttpRequest& request) = 0;
  // Bytes taken; fewer than offered ends the transfer.
  virtual int64_t appendData(std::string_view data) = 0;
  // The whole body is stored.
  virtual bool appendBytesCompleted(VmpHttpRequest& request) = 0;
  virtual int64_t totalBytesRead() const = 0;
  // The body as text when it is valid UTF-8 and kept in memory.
  virtual std::optional<std::string> responseString() const = 0;
  virtual std::optional<VmpError> error() const = 0;
};
