#pragma once
// Service classes of the keys whose reply is a bare JSON object outside the
// envelope: the review status (key 136, "VmpNetworkServiceAudit") and the
// upgrade check (key 130, "VMUpGradeNetWorkService"). Each hands the run's
// state and body to the reader of the application context and delivers what
// it decides: the whole answer becomes originData and the entity of the
// request's class is loaded from it (and cached when the rules ask); a
// failure carries the reader's error domain.

#include "app/CommonService/VMNetWorkServiceBase.h"
#include "app/Utility/VmpWebApiPort.h"

#include <functional>
#include <string_view>

class VmpBareReplyService : public VMNetWorkServiceBase {
public:
  using Reader = std::function<VmpServiceReturn(int requestState, std::string_view body)>;

  explicit VmpBareReplyService(Reader reader) : m_reader(std::move(reader)) {}
  // Registers the two bare-answer service classes.
  static void registerClasses();

  void NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) override;

private:
  const Reader m_reader;
};
