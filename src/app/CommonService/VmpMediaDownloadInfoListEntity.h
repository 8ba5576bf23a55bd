#pragma once
// Play and download information of one episode or video (request keys 97, 98
// and 146): one file per clarity. The task record picks an entry by clarity
// code or name and builds its kernel task from it.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One file of one clarity.
class VmpMediaDownloadInfoEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMediaDownloadInfoEntity)
  std::optional<std::string> clarityName; // the clarity's display name
  std::optional<std::string> clarityCode;
  std::optional<std::string> hashId; // info hash text of the file
  std::optional<std::string> fileName;
  std::optional<std::string> fileSize; // a JSON number arrives as its decimal text
  std::optional<std::string> httpUrl;
};

// The reply: the files of one episode or video by clarity.
class VmpMediaDownloadInfoListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMediaDownloadInfoListEntity)
  std::optional<std::string> episodeId;
  std::optional<std::string> mediaType;
  // One entry per clarity, by the strict list rule (VmpEntityRules): a value
  // that is not an array leaves it; a first element that is neither an entry
  // nor an object clears it.
  VMEntityList<VmpMediaDownloadInfoEntity> mp4KindsOfClarityDlInfo;
  std::optional<pf::Array> h265KindsOfClarityDlInfo; // kept as JSON objects; nothing reads it

  // The first entry whose clarity code (name) equals `code` (`name`); when
  // none does, nil included, the last entry; nullptr when the list is empty.
  std::shared_ptr<VmpMediaDownloadInfoEntity>
  getMediaDownloadInfoWithClarityCode(const std::optional<std::string>& code) const;
  std::shared_ptr<VmpMediaDownloadInfoEntity>
  getMediaDownloadInfoWithClarityName(const std::optional<std::string>& name) const;
};
