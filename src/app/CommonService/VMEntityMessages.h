#pragma once
// Reply of request key 78: the latest push messages.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One message.
class VMMessageEntity : public VMEntityBase {
public:
  VM_ENTITY(VMMessageEntity)
  std::optional<std::string> content;
  std::optional<std::string> mid;
  std::optional<std::string> msgid;
  std::optional<std::string> mtype;
  std::optional<std::string> num;
  std::optional<std::string> pic;
  std::optional<std::string> timestamp;
  std::optional<std::string> title;
  std::optional<std::string> url;
};

class VMEntityMessages : public VMEntityBase {
public:
  VM_ENTITY(VMEntityMessages)
  std::optional<std::string>
      retcode; // nil on a reply: the envelope takes "retcode" out before loading
  VMEntityList<VMMessageEntity> msglist;

  // The archive holds exactly "retcode" and "msglist" (no extension
  // dictionary); restoring stores them without the list rule.
  bool encode(pf::Dictionary& fields) const override;
  void decode(const pf::Dictionary& fields) override;
};
