#pragma once
// One delivered ad entry and the family of entry classes chosen by the
// placement code ("ap") and the entry's "ad_type". Entries are filled from
// the answer without any check; each delivery controller asks isValid() of
// the ones it wants. Filled on the parsing queue, then read-only.
//
// The entry classes are a family of small records that differ only in their
// own fields and validity rule, so they live together here with the table
// that chooses them (adInfoWithDic).

#include "app/CommonService/Advt/VmpAdMonitor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

// What a tap on the ad does ("open_type", compared exactly).
enum class VmpAdOpenType : std::uint64_t {
  kUnknown = 0,  // any other text: no action; invalid where an open type is asked for
  kNone = 1,     // "none"
  kPlayer = 2,   // "player"
  kOuterWeb = 3, // "outer_web"
  kInnerWeb = 4, // "inner_web"
  kOther = 5,    // "other": the other network's SDK handles the tap
};

class VmpAdInfoBase : public VMEntityBase {
public:
  VM_ENTITY(VmpAdInfoBase)
  std::optional<std::string> material;   // URL of the image or video
  std::optional<std::string> checksum;   // MD5 of the material
  VMNumber time;                         // display time in seconds
  std::optional<std::string> click_link; // JSON "link" or "click_link"
  std::shared_ptr<VmpAdMonitor> monitor;

  std::uint64_t adOpenType() const { return static_cast<std::uint64_t>(m_openType); }
  VmpAdOpenType openType() const { return m_openType; }
  void setOpenType(const std::string& text);

  // The class's rule. Abstract here: throws std::logic_error ("isValid
  // method can not be called!") when called on a bare base entry.
  virtual bool isValid() const;

  // A filled entry of the class that `ap` lists for the dictionary's
  // "ad_type", or nullptr (not a dictionary, no or unlisted "ad_type", ap
  // above 8).
  static std::shared_ptr<VmpAdInfoBase> adInfoWithDic(const pf::Value& dic, std::int64_t ap);
  // The "ad_type" texts listed for `ap`, with their class; nullopt above 8.
  static std::optional<std::map<std::string, const VMEntityClass*>> adtype2ClassDicWithAp(std::int64_t ap);

protected:
  // Shared pieces of the validity rules.
  static bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }
  std::int64_t timeValue() const { return time.to_int(); }

private:
  VmpAdOpenType m_openType = VmpAdOpenType::kUnknown;
};

class VmpLaunchAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpLaunchAdInfo)
  std::optional<std::string> title;
  std::optional<std::string> position; // touch area "x1,y1,x2,y2" as fractions
  bool isValid() const override;
};

class VmpIconAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpIconAdInfo)
  bool isValid() const override;
};

class VmpTaobaoIconAdInfo : public VmpIconAdInfo {
public:
  VM_ENTITY(VmpTaobaoIconAdInfo)
  std::optional<std::string> slotId; // "ad_id_thirdpart"
  bool isValid() const override;
};

class VmpFocusAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpFocusAdInfo)
  VMNumber location; // position in the banner
  std::optional<std::string> title;
  std::optional<std::string> desc;
  bool isValid() const override;
};

class VmpFoucevideoAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpFoucevideoAdInfo)
  std::optional<std::string> channelId; // "channel"
  VMNumber location;
  std::optional<std::string> title;
  std::optional<std::string> desc;
  std::optional<std::string> ad_type;
  std::optional<std::string> ad_id_thirdpart;
  std::optional<std::string> key;
  pf::Value otherInfo; // filled by nothing; carried for another network's view
  bool isValid() const override;
};

class VmpFrontPageFeedsAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpFrontPageFeedsAdInfo)
  std::optional<std::string> slotId;   // "ad_id_thirdpart"
  std::optional<std::string> location; // text
  std::optional<std::string> title;
  bool isValid() const override;
};

class VmpPrerollAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpPrerollAdInfo)
  std::optional<std::string> click_text;
  std::optional<std::string> position;
  bool isValid() const override;
  // The material ends with ".mp4" (letter case included).
  virtual bool isVideo() const;
};

class VmpTencentPrerollAdInfo : public VmpPrerollAdInfo {
public:
  VM_ENTITY(VmpTencentPrerollAdInfo)
  std::optional<std::string> appKey;      // "publisher_id_thirdpart"
  std::optional<std::string> placementId; // "ad_id_thirdpart"
  std::optional<std::string> imageUrl;    // set once the network's SDK loaded the ad
  bool isValid() const override;
  bool isVideo() const override { return false; }
};

class VmpDuomeng_prerollAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpDuomeng_prerollAdInfo)
  std::optional<std::string> publisher_id; // "publisher_id_thirdpart"
  std::optional<std::string> prerollad_id; // "ad_id_thirdpart"
  bool isValid() const override;
};

class VmpTaobao_prerollAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpTaobao_prerollAdInfo)
  std::optional<std::string> pid; // "ad_id_thirdpart"
  bool isValid() const override;
};

class VmpPauseAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpPauseAdInfo)
  bool isValid() const override;
};

class VmpDuomeng_pauseAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpDuomeng_pauseAdInfo)
  std::optional<std::string> publisher_id;           // "publisher_id_thirdpart"
  std::optional<std::string> videointerstitialad_id; // "ad_id_thirdpart"
  bool isValid() const override;
};

class VmpTaobao_pausedAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpTaobao_pausedAdInfo)
  std::optional<std::string> slotid; // "ad_id_thirdpart"
  bool isValid() const override;
};

class VmpTencentPauseAdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpTencentPauseAdInfo)
  std::optional<std::string> appKey;
  std::optional<std::string> placementId;
  bool isValid() const override;
};

// Selected by no "ad_type"; the e-commerce pause ad is asked with its slot.
class VmpTaoBao_2AdInfo : public VmpAdInfoBase {
public:
  VM_ENTITY(VmpTaoBao_2AdInfo)
  std::optional<std::string> slot_id; // "ad_id_thirdpart" or "slot_id"
  bool isValid() const override;
};
