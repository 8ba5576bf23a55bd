#pragma once
// One web-API request as the distribute layer builds it: URLs, query and
// POST parameters, method, cache and time-out settings, the classes that
// serve it and the common parameters "cl", "ve", "si" and "uc".
// A plain record owned by its distribute object (shared with the service
// while it runs); not synchronised.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VMResponseEntity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A file sent with a POST: a picture (type 1) or another file, read from a
// path, or bytes when there is no path.
struct VMUploadFileRequestEntity {
  int32_t fileType = 0;
  std::string filePath;
  std::optional<std::string> fileData;
};

class VMBaseRequestEntity {
public:
  static constexpr const char* kClientType = "ipad";
  static constexpr int32_t kMethodPost = 0;
  static constexpr int32_t kMethodGet = 1;

  // The defaults, without common parameters (requests that bring their own).
  VMBaseRequestEntity() = default;
  // The defaults, then the query parameters; a non-empty POST dictionary
  // makes a POST with those fields; the common parameters go to the POST
  // fields of a POST and to the query otherwise, replacing same-named ones.
  static std::shared_ptr<VMBaseRequestEntity> initWithParaments(const std::optional<pf::Dictionary>& query,
                                                                const std::optional<pf::Dictionary>& post);
  // Sets "cl" (client type), "ve" (application version), "si" (0) and "uc"
  // (the client configuration's user location) in `params`.
  static void loadCommonParams(pf::Dictionary& params);

  uint64_t requestType = 0;
  int32_t requestSourceType = 3;
  bool needCache = false;
  bool useCookiePersistence = false;
  bool canBeCanceled = true;
  double cacheExpireInterval = 60.0;
  int32_t requestMethod = kMethodGet;
  double timeoutSeconds = 10.0;
  std::optional<std::string> absoluteUrl;
  std::optional<std::string> requestUrl;
  pf::Dictionary requestParams;
  pf::Dictionary postParams;
  std::optional<VMUploadFileRequestEntity> uploadfileInfo;
  pf::Value assistantObj;
  std::weak_ptr<RequestDelegate> requestDelegate;
  const VMEntityClass* returnClass = nullptr;
  std::string serviceClass; // registered service class name
};
