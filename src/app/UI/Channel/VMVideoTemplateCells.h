/*
 * Tiles and rows for the channel tables: a row makes its tiles in createItems, and a tile builds
 * its subviews in createViews and gets its content through a refresh method. Tiles fed by an
 * Entity override the virtual refreshData, while the music and banner tiles take other data
 * through methods of their own, so code that fills those must know their concrete type. Apart from
 * the short-video tile of variable size, the tiles report a constant itemSize.
 */
#pragma once
// The short-video, still, poster, variety and music tiles and their row
// cells, and the album detail tiles with the album list's head cell. Main
// thread.

#include "app/CommonService/VmpMusicListEntity.h"
#include "app/UI/Channel/VMMediaTemplateCells.h"

// Declares no clearData, so clearing a still tile runs only the inherited version; content added
// here that the base does not know would need an override, as the poster tile has.
class VmpTemplateStillItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VmpTemplateStillItem"; }
  platform::ui::Size itemSize() const override { return {227, 178}; }
  void refreshData(const Entity& entity) override;

protected:
  void createViews() override;
};

class VMTemplateVarietyItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VMTemplateVarietyItem"; }
  platform::ui::Size itemSize() const override { return {182, 144}; }
  void refreshData(const Entity& entity) override;

protected:
  void createViews() override;
};

class VmpTemplatePosterItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VmpTemplatePosterItem"; }
  platform::ui::Size itemSize() const override { return {144, 250}; }
  void refreshData(const Entity& entity) override;
  void clearData() override;

protected:
  void createViews() override;
};

class VMTemplateVideoItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VMTemplateVideoItem"; }
  platform::ui::Size itemSize() const override { return {182, 170}; }
  void refreshData(const Entity& entity) override;
  void clearData() override;

protected:
  void createViews() override;
};

// A short-video tile of a given frame and picture size: kind 1 ranked (play
// count strip, rank badge), kind 2 plain (duration of "vplay", album badge).
class VmpTemplateVideoItemEx : public VMChannelItemBase {
public:
  // Picture size and kind are set per tile at construction. The class declares no constant
  // itemSize, and the outer frame is not an argument here: it comes in through create.
  VmpTemplateVideoItemEx(platform::ui::Size imageSize, std::uint64_t videoType);
  static std::shared_ptr<VmpTemplateVideoItemEx> create(const platform::ui::Rect& frame, platform::ui::Size imageSize,
                                                        std::uint64_t videoType);
  std::string class_name() const override { return "VmpTemplateVideoItemEx"; }
  void refreshData(const Entity& entity) override;
  void clearData() override;
  std::uint64_t rankNum() const { return m_rankNum; }
  // Only stores the number and does not touch m_rankNumView, so a new rank alone leaves the badge
  // as it was.
  void setRankNum(std::uint64_t n) { m_rankNum = n; }

protected:
  void createViews() override;

private:
  platform::ui::Size m_imageSize;
  std::uint64_t m_videoType;
  std::uint64_t m_rankNum = 0;
  std::shared_ptr<platform::ui::Button> m_rankNumView;
};

class VMTemplateMusicItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VMTemplateMusicItem"; }
  platform::ui::Size itemSize() const override { return {140, 161}; }
  // Songs come in through this method; refreshData stays as inherited.
  void refreshMusicData(const std::shared_ptr<VmpMusicItemEntity>& song);
  void clearData() override;
  // Returns a reference to the member itself, which is null while no song is held and changes with
  // the tile's content; copy the pointer to keep a song beyond the next refresh.
  const std::shared_ptr<VmpMusicItemEntity>& musicItemData() const { return m_music; }

protected:
  void createViews() override;

private:
  std::shared_ptr<VmpMusicItemEntity> m_music;
};

class VMMediaSpecialDetailItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VMMediaSpecialDetailItem"; }
  platform::ui::Size itemSize() const override { return {177, 274}; }
  void refreshData(const Entity& entity) override;

protected:
  void createViews() override;
};

// The album's banner picture with its lead text; takes no touches.
class VMMediaSpecialDetailBannerItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VMMediaSpecialDetailBannerItem"; }
  platform::ui::Size itemSize() const override { return {984, 250}; }
  void refreshDataWithImgUrl(const std::string& url, const std::string& leadInfo);
  void clearData() override;

protected:
  void createViews() override;

private:
  std::shared_ptr<platform::ui::Label> m_leadInfo;
  std::shared_ptr<platform::ui::Label> m_leadLabel;
};

class VMTemplateVideoCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMTemplateVideoCell"; }
  void createItems() override;

protected:
  double lineGap() const override { return 1; }
};

class VmpTemplateVideoRecommendCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VmpTemplateVideoRecommendCell"; }
  void createItems() override;

protected:
  double lineGap() const override { return 1; }
};

class VmpTemplateStillCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VmpTemplateStillCell"; }
  void createItems() override;

protected:
  double lineGap() const override { return 1; }
};

class VMTemplateVarietyCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMTemplateVarietyCell"; }
  void createItems() override;

protected:
  // The widest gap among these rows: the other overrides return 1, 4 or 7, and rows without one
  // take the base's value.
  double lineGap() const override { return 11; }
};

class VmpTemplatePosterCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VmpTemplatePosterCell"; }
  void createItems() override;

protected:
  double lineGap() const override { return 4; }
};

// Four short-video tiles of one kind (1 ranked, 2 plain).
class VmpTemplateVideoCellEx : public VMChannelTableCellBase {
public:
  // The kind defaults to 2, so a caller that passes only an identifier gets the plain row. No
  // setter is declared for it, so ranked and plain rows need different reuse identifiers, or a
  // table could hand back a row of the other kind.
  VmpTemplateVideoCellEx(const std::string& reuseIdentifier, std::uint64_t videoType = 2)
      : VMChannelTableCellBase(reuseIdentifier), m_videoType(videoType) {}
  std::string class_name() const override { return "VmpTemplateVideoCellEx"; }
  void createItems() override;
  // Ranks run on from row to row on the ranked kind (4 a row).
  using VMChannelTableCellBase::refreshData;
  // An overload with the row number added, not an override. Declaring it would hide the inherited
  // refreshData functions, and the using line above keeps those callable on this class.
  void refreshData(std::size_t n, const Entities& datas, std::int64_t row);

protected:
  double lineGap() const override { return 4; }

private:
  std::uint64_t m_videoType;
};

class VMTemplateMusicCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMTemplateMusicCell"; }
  void createItems() override;
  // The empty body replaces the base's drawLine, so a music row gets no line from it.
  void drawLine() override {}
  void refreshMusic(const std::vector<std::shared_ptr<VmpMusicItemEntity>>& songs);
};

class VMMediaSpecialDetailListCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMMediaSpecialDetailListCell"; }
  void createItems() override;

protected:
  double lineGap() const override { return 7; }
};

// The album list's head row: the banner when there is a picture, else the
// lead text after an orange "导语:" mark, else nothing.
class VMMediaSpecialBannerCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMMediaSpecialBannerCell"; }
  void createItems() override;
  void drawLine() override {}
  void refreshWithImgUrl(const std::string& url, const std::string& leadInfo);
  void setLeadInfoText(const std::string& text);
  // Null until the label has been assigned, so check it before use on a row whose items may not be
  // made yet.
  const std::shared_ptr<platform::ui::Label>& leadInfoLabel() const { return m_leadInfoLabel; }

private:
  // The banner item has lead labels of its own; the two labels below belong to the row and serve
  // the form without a picture.
  std::shared_ptr<VMMediaSpecialDetailBannerItem> m_bannerItem;
  std::shared_ptr<platform::ui::Label> m_leadInfoLabel;
  std::shared_ptr<platform::ui::Label> m_leadLabel;
};
