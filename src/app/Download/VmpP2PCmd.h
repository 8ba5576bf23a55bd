#pragma once
// The kernel command family: each object carries one request's arguments as
// the application holds them (texts, 40-character info hashes, integers)
// and, when the bridge runs it (excuse), converts them and makes one call of
// the kernel's call interface through the installed VmpKernelPort. A command
// never runs itself; the bridge creates it, holds it while the gate is
// closed and runs it once.
//
// Add commands record, right after their request was queued, the serial
// number the call interface stamped on it in the caller's serial place, so
// that the reply (which carries the same serial) can be matched to the task
// that asked. The place is shared with its owner (the task record), so a
// command that outlives its record writes into nothing harmful.
//
// Threads: created and run on the task queue.

#include <cstdint>
#include <memory>
#include <string>

// Where an add command stores the serial number of its request.
using VmpSerialPlace = std::shared_ptr<int32_t>;

// Manage codes and global parameter ids the application sends.
inline constexpr int32_t kManageEnumerate = 0;
inline constexpr int32_t kManageStart = 1;
inline constexpr int32_t kManageStop = 2;
inline constexpr int32_t kManageDelete = 5;
inline constexpr int32_t kManagePlayState = 10;
inline constexpr int32_t kGlobeParamMaxDownloadSpeed = 0;
inline constexpr int32_t kGlobeParamMaxUploadSpeed = 1;
inline constexpr int32_t kGlobeParamMaxTaskNumberOrHttpPort = 6;
inline constexpr int32_t kGlobeParamIpAddress = 7;

class VmpP2PCmd {
public:
  virtual ~VmpP2PCmd() = default;
  // Sends the request; the base sends nothing.
  virtual void excuse() {}
  // A short name and the arguments, for logs and tests.
  virtual std::string describe() const { return "VmpP2PCmd"; }
};

class VmpHelloCmd : public VmpP2PCmd {
public:
  void excuse() override;
  std::string describe() const override { return "hello"; }
};

class VmpAddVirtualTaskCmd : public VmpP2PCmd {
public:
  VmpAddVirtualTaskCmd(std::string url, std::string savePath, VmpSerialPlace serialNum);
  void excuse() override;
  std::string describe() const override { return "add_virtual_task|" + m_url + "|" + m_savePath; }

private:
  const std::string m_url;
  const std::string m_savePath;
  const VmpSerialPlace m_serialNum;
};

class VmpAddSmallVideoTaskCmd : public VmpP2PCmd {
public:
  VmpAddSmallVideoTaskCmd(std::string hashId, std::string mediaName, VmpSerialPlace serialNum);
  void excuse() override;
  std::string describe() const override { return "add_small_video_task|" + m_hashId + "|" + m_mediaName; }

private:
  const std::string m_hashId;
  const std::string m_mediaName;
  const VmpSerialPlace m_serialNum;
};

class VmpAddLiveTaskCmd : public VmpP2PCmd {
public:
  VmpAddLiveTaskCmd(std::string url, std::string savePath, VmpSerialPlace serialNum);
  void excuse() override;
  std::string describe() const override { return "add_live_task|" + m_url + "|" + m_savePath; }

private:
  const std::string m_url;
  const std::string m_savePath;
  const VmpSerialPlace m_serialNum;
};

class VmpManageTaskCmd : public VmpP2PCmd {
public:
  VmpManageTaskCmd(std::string hashId, int32_t managecode, int32_t value);
  void excuse() override;
  std::string describe() const override;

private:
  const std::string m_hashId;
  const int32_t m_managecode;
  const int32_t m_value;
};

// Position commands keep the time as the low 32 bits of the bridge's 64-bit
// argument and widen it again by sign extension when they run.
class VmpSetDownloadPosCmd : public VmpP2PCmd {
public:
  VmpSetDownloadPosCmd(std::string hashId, int32_t index, int32_t time);
  void excuse() override;
  std::string describe() const override;

private:
  const std::string m_hashId;
  const int32_t m_index;
  const int32_t m_time;
};

class VmpGetMp4InfoCmd : public VmpP2PCmd {
public:
  VmpGetMp4InfoCmd(std::string hashId, int32_t index, int32_t time);
  void excuse() override;
  std::string describe() const override;

private:
  const std::string m_hashId;
  const int32_t m_index;
  const int32_t m_time;
};

class VmpQueryTaskInfoCmd : public VmpP2PCmd {
public:
  void excuse() override;
  std::string describe() const override { return "query_task_info"; }
};

class VmpQueryTrackerInfCmd : public VmpP2PCmd {
public:
  explicit VmpQueryTrackerInfCmd(std::string hashId) : m_hashId(std::move(hashId)) {}
  void excuse() override;
  std::string describe() const override { return "query_tracker_info|" + m_hashId; }

private:
  const std::string m_hashId;
};

class VmpQueryPeerInfoCmd : public VmpP2PCmd {
public:
  explicit VmpQueryPeerInfoCmd(std::string hashId) : m_hashId(std::move(hashId)) {}
  void excuse() override;
  std::string describe() const override { return "query_peer_info|" + m_hashId; }

private:
  const std::string m_hashId;
};

class VmpSetGlobeParamCmd : public VmpP2PCmd {
public:
  VmpSetGlobeParamCmd(int32_t paramId, int32_t value) : m_paramId(paramId), m_value(value) {}
  void excuse() override;
  std::string describe() const override;

private:
  const int32_t m_paramId;
  const int32_t m_value;
};

class VmpGetGlobeParamCmd : public VmpP2PCmd {
public:
  explicit VmpGetGlobeParamCmd(int32_t paramId) : m_paramId(paramId) {}
  void excuse() override;
  std::string describe() const override { return "get_globe_param|" + std::to_string(m_paramId); }

private:
  const int32_t m_paramId;
};

class VmpSetNetTypeCmd : public VmpP2PCmd {
public:
  explicit VmpSetNetTypeCmd(int32_t netType) : m_netType(netType) {}
  void excuse() override;
  std::string describe() const override { return "set_net_type|" + std::to_string(m_netType); }

private:
  const int32_t m_netType;
};

class VmpReportCmd : public VmpP2PCmd {
public:
  // Without a hash (initWithUrl:).
  explicit VmpReportCmd(std::string url) : m_url(std::move(url)) {}
  // With a hash (initWithHashId:url:).
  VmpReportCmd(std::string hashId, std::string url) : m_hashId(std::move(hashId)), m_url(std::move(url)) {}
  void excuse() override;
  std::string describe() const override { return "report|" + m_hashId + "|" + m_url; }

private:
  const std::string m_hashId; // empty: no hash
  const std::string m_url;
};
