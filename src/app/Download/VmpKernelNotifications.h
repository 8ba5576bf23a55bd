#pragma once
// Names of the notifications the kernel's replies become and the keys of
// their user info. Task-queue notifications are posted synchronously on the
// task queue "com.velmorin.task"; the diagnostic ones are posted on the main
// queue and carry texts only.

namespace vmp_kernel_note {

inline constexpr const char* kAddTask = "__P2PServiceAddTaskResponseNotification__";
inline constexpr const char* kAddVideoTask = "__P2PServiceAddVideoTaskResponseNotification__";
inline constexpr const char* kAddLiveTask = "__P2PServiceAddLiveTaskResponseNotification__";
inline constexpr const char* kQueryTaskInfo = "__P2PServiceQueryTaskInfoResponseNotification__";
inline constexpr const char* kSetDownloadPos = "__P2PServiceSetDownloadPosResponseNotification__";
inline constexpr const char* kGetDownloadPos = "__P2PServiceGetDownloadPosResponseNotification__";
inline constexpr const char* kGetGlobeParam = "__P2PServiceGetGlobeParamResponseNotification__";
inline constexpr const char* kEnumTaskInfo = "__P2PServiceEnumTaskInfoResponseNotification__";

// Main queue, for the diagnostic overlay.
inline constexpr const char* kQueryTaskListInfo = "Notification_QueryTaskListInfo";
inline constexpr const char* kQueryTaskTrackInfo = "Notification_QueryTaskTrackInfo";
inline constexpr const char* kQueryTaskPeerInfo = "Notification_QueryTaskPeerInfo";

inline constexpr const char* kHashId = "hashId";
inline constexpr const char* kSerialNum = "serialNum";
inline constexpr const char* kErrorCode = "errorCode";
inline constexpr const char* kServerPort = "serverPort";
inline constexpr const char* kDownloadProgress = "downloadProgress";
inline constexpr const char* kDownloadSpeed = "downloadSpeed";
inline constexpr const char* kNeedTime = "needTime";
inline constexpr const char* kFileSize = "fileSize";
inline constexpr const char* kDownloadTime = "downloadTime";
inline constexpr const char* kQueryTime = "queryTime";
inline constexpr const char* kGlobeParam = "globeParam";
inline constexpr const char* kValue = "value";
inline constexpr const char* kDescription = "description";

} // namespace vmp_kernel_note
