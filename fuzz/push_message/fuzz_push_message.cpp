// Push messages: the input is the body of the push server's answer to the
// message fetch ("/v2/push/loadmsg"), handed to the receiver service as a
// finished request. Every answer calls back exactly once. A body that is no
// JSON object calls back (NO, none) and reports nothing; any other reports
// the tap once, with the video type of the judged message type. A valid
// message has retcode "200" and one of the four types the facade opens; the
// facade's content check then decides what opens, and never accepts a
// message that misses the field its page needs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommonService/Push/VMEntityPush.h"
#include "app/CommonService/Push/VmpPushReceiverService.h"
#include "app/CommonService/Push/VmpPushServicePad.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpFixedBodyTestSupport.h"
#include "foundation/VmSettings.h"

namespace {

std::vector<std::string>& reports() {
  static std::vector<std::string> sent;
  return sent;
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VM::settings_set("push_host", "push.test:8090");
  VM::settings_set("app_stat_host", "stats.test");
  auto reporter = VmpReportInterface::sharedInstance();
  reporter->setHttpSender([](const std::string& url, VmpReportInterface::HttpKind) { reports().push_back(url); });
  // The kernel hand-off's stand-in keeps every report: kept run after run
  // they would grow without end, and each run that left one behind cost a
  // leak scan of the whole heap.
  reporter->setLowerService(nullptr);
  reports().reserve(4);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static const auto service = VmpPushReceiverService::create();
  reports().clear();
  int calls = 0;
  bool valid = false;
  std::shared_ptr<VMEntityPush> message;
  std::vector<std::shared_ptr<VmpHttpRequest>> requests;
  service->setRequestStarter([&](const std::shared_ptr<VmpHttpRequest>& r) { requests.push_back(r); });
  service->askForMoreInfo("7", [&](bool v, std::shared_ptr<VMEntityPush> m) {
    ++calls;
    valid = v;
    message = std::move(m);
  });
  if (requests.size() != 1) std::abort();
  requests[0]->setReceiver(std::make_shared<vmp_test::FixedBody>(std::string(reinterpret_cast<const char*>(data), size)));
  service->requestFinished(requests[0]);

  if (calls != 1) std::abort();
  if (!message) {
    if (valid || !reports().empty()) std::abort();
    return 0;
  }
  if (reports().size() != 1) std::abort();
  const std::string type = message->mtype.value_or("");
  const std::string videotype = "videotype=" + std::to_string(VmpPushReceiverService::videoType(type));
  if (reports()[0].find(videotype) == std::string::npos) std::abort();
  if (valid) {
    if (message->retcode.value_or("") != "200") std::abort();
    if (type != "mplay" && type != "vplay" && type != "lplay" && type != "web") std::abort();
    if (VmpPushServicePad::isContentValid(*message)) {
      if (type == "web" && !nonEmpty(message->url)) std::abort();
      if (type != "web" && !nonEmpty(message->mid)) std::abort();
      if (type == "lplay" && !nonEmpty(message->title)) std::abort();
    }
  } else if (message->retcode.value_or("") == "200" &&
             (type == "mplay" || type == "vplay" || type == "lplay" || type == "web")) {
    std::abort();
  }
  return 0;
}
