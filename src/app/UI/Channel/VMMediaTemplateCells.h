/*
 * Declares tiles that lay out and fill their own views, and row cells that make a fixed set of
 * those tiles. Two small hierarchies share the filling code: the poster tiles differ in layout but
 * use one refreshData, and the big recommend tile inherits the small one's. A row creates its
 * tiles in createItems and is then filled through refreshData; the rank row has an extra overload
 * that takes the row index.
 */
#pragma once
// The long-video template tiles and row cells: rank rows with numbered
// badges, six vertical posters, six all-items posters, one big picture with
// four smaller ones, three topic pictures. Sizes, frames and texts follow
// the catalogue's layout for the 1024-point screen. Main thread.

#include "app/UI/Channel/VMChannelItemBase.h"

namespace vmchannel {
// Takes channels from 0 to 255 and scales them to 0 to 1, so 71 becomes about 0.278. The
// parameters are double, which keeps the division from truncating to 0.
inline platform::ui::Color rgb(double r, double g, double b) { return platform::ui::Color::rgba(r / 255, g / 255, b / 255); }
// The tiles' text colours: names (dark and lighter), descriptions, scores.
inline const platform::ui::Color kName71 = rgb(71, 71, 71);
inline const platform::ui::Color kName85 = rgb(85, 85, 85);
inline const platform::ui::Color kDesc = rgb(153, 153, 153);
inline const platform::ui::Color kScore = rgb(248, 100, 0);
} // namespace vmchannel

class VMTemplateMediaPageRankItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VMTemplateMediaPageRankItem"; }
  // The height leaves 2 points under the name, which ends at 278 + 15 = 293.
  platform::ui::Size itemSize() const override { return {177, 295}; }
  void refreshData(const Entity& entity) override;
  void clearData() override;
  std::uint64_t rankNum() const { return m_rankNum; }
  // Only stores the number; the badge shows it, and picks its colour, at the next refreshData.
  void setRankNum(std::uint64_t n) { m_rankNum = n; }
  const std::shared_ptr<platform::ui::Button>& rankNumView() const { return m_rankNumView; }

protected:
  void createViews() override;

private:
  std::uint64_t m_rankNum = 0;
  std::shared_ptr<platform::ui::Button> m_rankNumView;
};

// A 144 x 250 poster tile: picture, update strip, name, score, one-line
// description.
class VmpTemplateMediaPosterItem : public VMChannelItemBase {
public:
  // Both layouts fit this height: their description lines end at 243 and 244. A subclass with a
  // lower label needs a larger size here.
  platform::ui::Size itemSize() const override { return {144, 250}; }
  void refreshData(const Entity& entity) override;
};

// Adds only the layout; the filling comes from the poster base, so the labels that base writes to
// must be made in createViews.
class VmpTemplateMediaPageRecommendVertiItem : public VmpTemplateMediaPosterItem {
public:
  std::string class_name() const override { return "VmpTemplateMediaPageRecommendVertiItem"; }

protected:
  void createViews() override;
};

// The small (227 x 162) and big (476 x 336) pictures of a recommend block.
class VmpTemplateMediaPageRecommendHoriItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VmpTemplateMediaPageRecommendHoriItem"; }
  platform::ui::Size itemSize() const override { return {227, 162}; }
  void refreshData(const Entity& entity) override;

protected:
  void createViews() override;
};

// Inherits refreshData, so a change to how the small tile is filled also changes this one. Only
// the size and the frames are its own.
class VmpTemplateMediaPageRecomendBigItem : public VmpTemplateMediaPageRecommendHoriItem {
public:
  std::string class_name() const override { return "VmpTemplateMediaPageRecomendBigItem"; }
  platform::ui::Size itemSize() const override { return {476, 336}; }

protected:
  void createViews() override;
};

// Has a picture and a name but no strip, score or description, so refreshData must not touch those
// labels unless createViews starts to make them.
class VMTemplateMediaPageSpecialItem : public VMChannelItemBase {
public:
  std::string class_name() const override { return "VMTemplateMediaPageSpecialItem"; }
  platform::ui::Size itemSize() const override { return {310, 209}; }
  void refreshData(const Entity& entity) override;

protected:
  void createViews() override;
};

// Shares its filling with the recommend poster, while its text lines sit one point lower (210 and
// 231 against 209 and 230). Clearing it also drops the entity it holds.
class VMTemplateMediaPageAllItem : public VmpTemplateMediaPosterItem {
public:
  std::string class_name() const override { return "VMTemplateMediaPageAllItem"; }
  void clearData() override;

protected:
  void createViews() override;
};

class VMTemplateMediaPageRankCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMTemplateMediaPageRankCell"; }
  void createItems() override;
  // Numbers the badges of row r (5r + 1 ...) before filling.
  using VMChannelTableCellBase::refreshData;
  // Declaring this overload would hide the base's refreshData, which is why the using line above
  // is needed. The row index counts from 0. Calling the two-argument form instead leaves the badge
  // numbers as last set. The work is skipped when datas is empty.
  void refreshData(std::size_t n, const Entities& datas, std::int64_t row);

protected:
  double lineGap() const override { return 8; }
};

class VmpTemplateMediaPageRecommendNormalCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VmpTemplateMediaPageRecommendNormalCell"; }
  void createItems() override;

protected:
  double lineGap() const override { return 4; }
};

class VMTemplateMediaPageAllCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMTemplateMediaPageAllCell"; }
  void createItems() override;

protected:
  double lineGap() const override { return 4; }
};

class VmpTemplateMediaPageRecommendSpecialCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VmpTemplateMediaPageRecommendSpecialCell"; }
  // Makes five tiles, the big one first and then the small ones, left to right in the upper line
  // and then in the lower.
  void createItems() override;

protected:
  double lineGap() const override { return 1; }
};

class VMTemplateMediaPageSpecialCell : public VMChannelTableCellBase {
public:
  using VMChannelTableCellBase::VMChannelTableCellBase;
  std::string class_name() const override { return "VMTemplateMediaPageSpecialCell"; }
  void createItems() override;
};
