/*
 * Declares two independent holders for position replies. In each, parseRespMsg fills the private
 * fields, and the getters and description() only read them, so before parsing they give zero or
 * false. There are no setters, which leaves the parser as the one place where the values change.
 */
#pragma once
// The two MP4 position replies:
//   539 set position -> "__P2PServiceSetDownloadPosResponseNotification__" ("serialNum")
//   538 MP4 info     -> "__P2PServiceGetDownloadPosResponseNotification__"
//                       ("hashId", "serialNum", "downloadTime", "queryTime")
// both posted on the task queue.

#include "app/Download/VmpP2PServiceRespEntity.h"

class VmpP2PServiceSetDownloadPosRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;
  int32_t index() const { return m_index; }
  uint64_t downloadTimePos() const { return m_downloadTimePos; }
  uint64_t keyFrameTimePos() const { return m_keyFrameTimePos; }

protected:
  const char* className() const override { return "VmpP2PServiceSetDownloadPosRespEntity"; }

private:
  // File index as the reply gave it; it is not part of the posted notification.
  int32_t m_index = 0;
  uint64_t m_downloadTimePos = 0;
  uint64_t m_keyFrameTimePos = 0;
};

class VmpP2PServiceGetDownloadPosRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;
  int32_t index() const { return m_index; }
  uint64_t queryTime() const { return m_queryTime; }
  uint64_t downloadTime() const { return m_downloadTime; }
  uint64_t offset() const { return m_offset; }
  bool isLastKeyFrame() const { return m_isLastKeyFrame; }

protected:
  const char* className() const override { return "VmpP2PServiceGetDownloadPosRespEntity"; }

private:
  int32_t m_index = 0;
  uint64_t m_queryTime = 0;
  uint64_t m_downloadTime = 0;
  // Available through offset() alone: neither the notification nor description() includes it.
  uint64_t m_offset = 0;
  // Printed as 1 or 0 by description(), and left out of the notification.
  bool m_isLastKeyFrame = false;
};
