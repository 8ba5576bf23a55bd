#pragma once
// Answers to the three add commands. Receivers read the error code so: for
// a virtual or live task 0 and 1 mean added, for a small-video task only 0;
// the serial number names the add request that was answered.
//   534 add virtual task  -> "__P2PServiceAddTaskResponseNotification__"
//   515 add live task     -> "__P2PServiceAddLiveTaskResponseNotification__"
//   543 add small video   -> "__P2PServiceAddVideoTaskResponseNotification__"
//                            (also "serverPort", the kernel web server's port)
// each posted on the task queue with "hashId", "serialNum", "errorCode".

#include "app/Download/VmpP2PServiceRespEntity.h"

class VmpP2PServiceAddVirtualTaskRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;
  int32_t errorCode() const { return m_errorCode; }

protected:
  const char* className() const override { return "VmpP2PServiceAddVirtualTaskRespEntity"; }
  int32_t m_errorCode = 0;
};

class VmpP2PServiceAddLiveTaskRespEntity : public VmpP2PServiceAddVirtualTaskRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;

protected:
  const char* className() const override { return "VmpP2PServiceAddLiveTaskRespEntity"; }
};

class VmpP2PServiceAddVideoTaskRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;
  int32_t errorCode() const { return m_errorCode; }
  int32_t serverPort() const { return m_serverPort; }

protected:
  const char* className() const override { return "VmpP2PServiceAddVideoTaskRespEntity"; }

private:
  int32_t m_errorCode = 0;
  int32_t m_serverPort = 0;
};
