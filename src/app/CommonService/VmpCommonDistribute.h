#pragma once
// The distribute class of almost every request key: builds the request
// entity from the caller's query and POST parameters (with the common
// parameters) and the interface's overrides, then runs it through the
// cache-first dispatch of VMDistributeBase.
//
// Overrides read: "serviceClass" (default "VmpNetWorkServiceV5"),
// "returnClass", "requestUrl", "absoluteUrl" (joined with the caller's
// query, without common parameters), "useCookie" ("YES" in any case turns
// cookies on), "timeout" (a non-empty decimal text, seconds), "assistantObj"
// and "requestKey".
//
// Registered as "VmpCommonDistribute", and as "VMUpGradeDistribute" in the
// variant whose requests bring their own parameters (no common ones added).

#include "app/CommonService/VMDistributeBase.h"

class VmpCommonDistribute : public VMDistributeBase {
public:
  enum class Parameters { kWithCommon, kOwn };

  explicit VmpCommonDistribute(Parameters parameters = Parameters::kWithCommon) : m_parameters(parameters) {}
  static void registerClasses();

  void asynSendRequestByParaments(uint64_t key, const std::optional<pf::Dictionary>& query,
                                  const std::optional<pf::Dictionary>& post, const pf::Dictionary& other) override;
  void combineParamentsAndRequest(const std::shared_ptr<VMBaseRequestEntity>& request, uint64_t key,
                                  const pf::Dictionary& other);

private:
  const Parameters m_parameters;
};
