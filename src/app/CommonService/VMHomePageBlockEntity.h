#pragma once
// One block (row group) of the home page, with the channel its header opens
// and its items.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// The channel a block names.
class VmpHomePageChannelEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpHomePageChannelEntity)
  std::optional<std::string> channelId;
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> channelTemplate; // the channel page template the header opens
  std::optional<std::string> url;
};

// One item of a block.
class VmpHomePageContentEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpHomePageContentEntity)
  std::optional<std::string> itemTemplate; // what a tap opens (same texts as VmpMediaItemEntity)
  std::optional<std::string> mid;
  std::optional<std::string> name;
  std::optional<std::string> aword;
  std::optional<std::string> update;
  std::optional<std::string> duration;
  std::optional<std::string> poster; // portrait picture
  std::optional<std::string> url;
  std::optional<std::string> still; // landscape picture
  bool isAd = false;                // not read from the reply
  std::optional<std::string> score;
  std::optional<std::string> area;
  std::optional<std::string> category;
  std::optional<std::string> releaseDate; // filled from "releaseDate" only
  std::optional<std::string> vv;          // view count text
};

class VMHomePageBlockEntity : public VMEntityBase {
public:
  VM_ENTITY(VMHomePageBlockEntity)
  std::optional<std::string> block_id;
  std::optional<std::string> block_code;
  std::optional<std::string> block_name;     // the block's title
  std::optional<std::string> block_template; // row count, row height and cell kind follow it
  std::shared_ptr<VmpHomePageChannelEntity> channel;
  VMEntityList<VmpHomePageContentEntity> contents;
};
