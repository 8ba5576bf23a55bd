/*
 * Passes requests to the shared VmpP2PService and brings its replies back as delegate calls. The
 * requests return nothing; an answer arrives later as a notification, whose fields are unpacked
 * here and handed to the delegate set at that moment. Observation is set up in create() and ends
 * in the destructor, so an engine receives replies for as long as it lives.
 */
#include "app/Download/VmpDownloadEngine.h"

#include "app/Download/VmpKernelNotifications.h"
#include "app/Download/VmpP2PService.h"
#include "app/Utility/VmpAppStores.h"

namespace note = vmp_kernel_note;
namespace {

// A missing key reads as 0, so a reply without an error code looks to the delegate the same as one
// carrying 0. The float and text helpers likewise fall back to 0.0 and an empty string.
int32_t intOf(const pf::Notification& n, const char* key) {
  return static_cast<int32_t>(n.user_info.count(key) ? n.user_info.at(key).to_int() : 0);
}
float floatOf(const pf::Notification& n, const char* key) {
  return static_cast<float>(n.user_info.count(key) ? n.user_info.at(key).to_double() : 0.0);
}
std::string textOf(const pf::Notification& n, const char* key) {
  return n.user_info.count(key) ? n.user_info.at(key).to_string() : std::string();
}

} // namespace

// observe() calls shared_from_this(), which works only once a shared_ptr owns the engine; that is
// why it runs here and not in the constructor.
std::shared_ptr<VmpDownloadEngine> VmpDownloadEngine::create() {
  auto engine = std::shared_ptr<VmpDownloadEngine>(new VmpDownloadEngine());
  engine->observe();
  return engine;
}

// The engine observes before the service is loaded, so a reply posted during loading already finds
// its handler.
std::shared_ptr<VmpDownloadEngine> VmpDownloadEngine::createP2PService() {
  auto engine = create();
  VmpP2PService::sharedInstance()->loadP2PServiceInQueue();
  return engine;
}

// The handlers hold a raw pointer to this engine, so they must not stay registered after it is
// gone.
VmpDownloadEngine::~VmpDownloadEngine() { VmpAppStores::center().remove_observer(this); }

void VmpDownloadEngine::observe() {
  auto& center = VmpAppStores::center();
  // The center gets a weak owner, so observing does not keep the engine alive; a strong one would
  // stop the destructor, and with it the removal, from ever running.
  const std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(shared_from_this());
  auto on = [&center, owner, this](const char* name, std::function<void(VmpDownloadEngineDelegate&,
                                                                        const pf::Notification&)> call) {
    center.add_observer(owner, name, [this, call = std::move(call)](const pf::Notification& n) {
      // The delegate is looked up for each notification, so a later setDelegate applies to
      // handlers already registered. The shared pointer d keeps it alive during the call, and
      // without a delegate the reply is dropped.
      if (auto d = delegate()) call(*d, n);
    });
  };
  on(note::kEnumTaskInfo, [](VmpDownloadEngineDelegate& d, const pf::Notification& n) {
    std::vector<std::string> hashes;
    // The hashes come in the notification's object, not in user_info. If it is not a list, the
    // delegate is still called, with an empty vector, the same as for an empty list.
    if (const auto* list = n.object.if_array()) {
      for (const auto& h : *list)
        hashes.push_back(h.to_string());
    }
    d.enumTaskFinished(hashes);
  });
  on(note::kAddTask, [](VmpDownloadEngineDelegate& d, const pf::Notification& n) {
    d.addMediaTaskFinished(textOf(n, note::kHashId), intOf(n, note::kErrorCode), intOf(n, note::kSerialNum));
  });
  // Of the three add replies, this is the only one that also passes on a port.
  on(note::kAddVideoTask, [](VmpDownloadEngineDelegate& d, const pf::Notification& n) {
    d.addVideoTaskFinished(textOf(n, note::kHashId), intOf(n, note::kServerPort), intOf(n, note::kErrorCode),
                           intOf(n, note::kSerialNum));
  });
  on(note::kAddLiveTask, [](VmpDownloadEngineDelegate& d, const pf::Notification& n) {
    d.addLiveTaskFinished(textOf(n, note::kHashId), intOf(n, note::kErrorCode), intOf(n, note::kSerialNum));
  });
  // Speed and progress go through unscaled; VmpDownloadPlayTaskManager treats a progress of 1000
  // as finished.
  on(note::kQueryTaskInfo, [](VmpDownloadEngineDelegate& d, const pf::Notification& n) {
    d.queryTaskFinished(textOf(n, note::kHashId), floatOf(n, note::kDownloadSpeed),
                        floatOf(n, note::kDownloadProgress), intOf(n, note::kErrorCode));
  });
  on(note::kGetDownloadPos, [](VmpDownloadEngineDelegate& d, const pf::Notification& n) {
    d.getTaskDownloadPosFinished(textOf(n, note::kHashId), floatOf(n, note::kDownloadTime));
  });
  // The port arrives under the general key kValue, not under kServerPort as in the video reply.
  on(note::kGetGlobeParam, [](VmpDownloadEngineDelegate& d, const pf::Notification& n) {
    d.getHttpPortFinished(intOf(n, note::kValue));
  });
}

namespace {
// The shared service is fetched anew for each request, so the engine stores no pointer to it.
std::shared_ptr<VmpP2PService> bridge() { return VmpP2PService::sharedInstance(); }
} // namespace

void VmpDownloadEngine::setMaxTaskNumber(int32_t count) { bridge()->setMaxTaskNumber(count); }
void VmpDownloadEngine::enumAllTasks() { bridge()->enumTasks(); }
// Here and in the other two add requests, serialNum is a place rather than a number: the play
// manager later reads the serial from the task's place and compares it with the one in the reply.
void VmpDownloadEngine::addMediaTask(const std::string& url, const std::string& savePath, VmpSerialPlace serialNum) {
  bridge()->addVirtualTaskWithUrl(url, savePath, std::move(serialNum));
}
void VmpDownloadEngine::addVideoTask(const std::string& hashId, const std::string& fileName,
                                     VmpSerialPlace serialNum) {
  bridge()->addVideoTaskWithHashID(hashId, fileName, std::move(serialNum));
}
void VmpDownloadEngine::addLiveTask(const std::string& url, const std::string& savePath, VmpSerialPlace serialNum) {
  bridge()->addLiveTaskWithUrl(url, savePath, std::move(serialNum));
}
void VmpDownloadEngine::queryTask(const std::string& hashId) { bridge()->queryTaskInfoWithHashId(hashId); }
void VmpDownloadEngine::queryDowloadPos(const std::string& hashId) { bridge()->getDownloadPos(hashId, 0, 0); }
void VmpDownloadEngine::startTask(const std::string& hashId) { bridge()->startTaskWithHashID(hashId); }
void VmpDownloadEngine::stopTask(const std::string& hashId) { bridge()->stopTaskWithHashID(hashId); }
void VmpDownloadEngine::deleteTask(const std::string& hashId) { bridge()->deleteTaskWithHashID(hashId); }
void VmpDownloadEngine::startPlayTask(const std::string& hashId) { bridge()->startPlayTaskWithHashID(hashId); }
void VmpDownloadEngine::stopPlayTask(const std::string& hashId) { bridge()->stopPlayTaskWithHashID(hashId); }
void VmpDownloadEngine::setDownloadPos(const std::string& hashId, uint64_t downloadPos) {
  bridge()->setDownloadPos(hashId, 0, downloadPos);
}
void VmpDownloadEngine::getHttpPort() { bridge()->getHttpPort(); }
void VmpDownloadEngine::setMaxUploadSpeed(int32_t limit) { bridge()->setMaxGlobalUploadSpeed(limit); }
// The cast to unsigned keeps the bits, so -1 would reach the service as 4294967295; setIpAdress
// depends on this for addresses whose top bit is set.
void VmpDownloadEngine::setNetWorkType(int32_t type) { bridge()->setNetType(static_cast<uint32_t>(type)); }
void VmpDownloadEngine::setIpAdress(int32_t address) { bridge()->setIpAddress(static_cast<uint32_t>(address)); }
