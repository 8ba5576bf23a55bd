/*
 * Builds six concrete short-video pages on three patterns: a filtered list, a plain list and a
 * list of titled blocks. The two unfiltered patterns share a shape: an intermediate class loads
 * page 1 when the view appears and handles retry and touches, while the concrete page supplies its
 * request key and, where needed, its rows, cells, header and refresh views. Constructors set the
 * page type that the request code may read later, so it has to be fixed there. In the titled
 * pattern, image type, slice, row count and height describe the same section and must agree.
 */
#pragma once
// The short-video channel's template pages: the filterable list of the whole
// channel (key 24, opened by "更多"), the one-list pages (sub-channel 120,
// topics 118, top 119) and the titled-section pages (recommend 116, album
// 117). All follow the paged request cycle of the template page base.
// Main thread; std::make_shared.

#include "app/UI/Channel/VMTemplatePageBaseController.h"
#include "app/UI/Channel/VmpTemplateFiltePageBaseController.h"

class VMTemplateVideoController : public VmpTemplateFiltePageBaseController {
public:
  VMTemplateVideoController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VMTemplateVideoController"; }
  void showVideoList();
  // Does nothing while a page is being requested; showVideoList has no such check.
  void requestDataWithLoadingIndicator() override;
  void channelDetailListItemTouched(VMChannelItemBase& item) override;

protected:
  // Hook of the filter base, spelled differently from addRefreshView in the other two patterns, so
  // overriding one does not affect the other.
  void addRefreash() override;
  std::uint64_t requestKey() const override { return 24; }
  double rowHeight(const platform::ui::IndexPath&) const override { return 194; }
  std::shared_ptr<platform::ui::TableViewCell>
  makeCell(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
};

// Common part of the topic, sub-channel and top pages. A new page of this kind sets its type in
// the constructor and gives a key, a row height and a cell.
class VmpTemplateVideoSingleSectionController : public VMTemplatePageBaseController {
public:
  using VMTemplatePageBaseController::VMTemplatePageBaseController;
  std::string class_name() const override { return "VmpTemplateVideoSingleSectionController"; }
  // Answers true so that a pull-down looks at the network first; the retry button makes its own
  // check.
  bool pullDownChecksNetwork() const override { return true; }
  void showSubChannelList();
  void reloadData_ExtraOperation() override;
  void retryButtonDown() override;
  void channelDetailListItemTouched(VMChannelItemBase& item) override;

protected:
  void view_did_load() override;
  // Called from view_did_load, not from the constructor, so the override of the concrete page is
  // the one that runs.
  virtual void addRefreshView();
  void addRequestParameters(pf::Dictionary& query, std::uint64_t page) const override;
  // The template word a touched tile opens ("" = the tile's own).
  virtual std::string touchTemplate() const { return {}; }
};

class VmpTemplateVideoTopicController : public VmpTemplateVideoSingleSectionController {
public:
  VmpTemplateVideoTopicController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateVideoTopicController"; }

protected:
  std::uint64_t requestKey() const override { return 118; }
  // A non-empty word overrides the template of each touched tile on this page.
  std::string touchTemplate() const override { return "vtopic"; }
  // Higher than the 194 of the video lists because the rows use the album cell of the media pages;
  // the height goes with that cell.
  double rowHeight(const platform::ui::IndexPath&) const override { return 232; }
  std::shared_ptr<platform::ui::TableViewCell>
  makeCell(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
};

// The only page of the plain pattern that sends its id under "id" instead of "channel"; its page
// type decides that.
class VmpTemplateVideoSubChannelController : public VmpTemplateVideoSingleSectionController {
public:
  VmpTemplateVideoSubChannelController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateVideoSubChannelController"; }

protected:
  std::uint64_t requestKey() const override { return 120; }
  double rowHeight(const platform::ui::IndexPath&) const override { return 194; }
  std::shared_ptr<platform::ui::TableViewCell>
  makeCell(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
};

class VmpTemplateVideoTopController : public VmpTemplateVideoSingleSectionController {
public:
  VmpTemplateVideoTopController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateVideoTopController"; }

protected:
  // Overridden to leave out the pull-up footer that the parent adds.
  void addRefreshView() override;
  std::uint64_t requestKey() const override { return 119; }
  double rowHeight(const platform::ui::IndexPath&) const override { return 205; }
  std::shared_ptr<platform::ui::TableViewCell>
  makeCell(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
};

// Titled sections (blocks) of short videos, posters or stills.
class VmpTemplateVideoMutiSectionController : public VMTemplatePageBaseController {
public:
  VmpTemplateVideoMutiSectionController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateVideoMutiSectionController"; }
  bool pullDownChecksNetwork() const override { return true; }
  void showSubChannelList();
  // Merges whole blocks in place of flat rows. Blocks arriving once the stated total is held are
  // dropped, and the table is reloaded before the success handling runs.
  void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) override;
  void reloadData_ExtraOperation() override;
  void retryButtonDown() override;
  // Compares the number of blocks held with the total from the replies, so tiles inside a block
  // play no part.
  bool shouldReloadMore(platform::ui::ScrollView& table) override;
  void requestNextPageData() override;
  void channelDetailListItemTouched(VMChannelItemBase& item) override;
  // 1 for a "poster" block, 2 for the others.
  std::int32_t getSectionImageType(int section) const;
  // The row's tiles: up to six for image type 1, otherwise up to four; layout 11 in section 0
  // gives the first five. A bad section or a block without contents gives an empty list.
  Items getCellItemsData(const platform::ui::IndexPath& path, std::int32_t layoutType,
                         std::int32_t imageType) const;
  std::shared_ptr<platform::ui::View> tableSectionHeader(int section) const;

  // One section for each loaded block, so an empty list has no sections and the per-section
  // methods are not needed.
  int number_of_sections(platform::ui::TableView& table) override;
  int number_of_rows(platform::ui::TableView& table, int section) override;
  double height_for_header(platform::ui::TableView& table, int section) override;
  std::shared_ptr<platform::ui::View> view_for_header(platform::ui::TableView& table,
                                                      int section) override;

protected:
  void view_did_load() override;
  virtual void addRefreshView();
  void addRequestParameters(pf::Dictionary& query, std::uint64_t page) const override;
  Entries requestedData(const VMDisToUIDelegateEntity& result) const override;
  // Counts the tiles of one block, and gives 0 for an index outside the list.
  std::size_t blockSize(int section) const;
  // Rows of an album-like section: whole rows, 1 when there is less than one.
  int albumRows(int section) const;
  // 276 for a poster section and 205 for the others, decided by getSectionImageType just as the
  // cell is.
  double rowHeight(const platform::ui::IndexPath& path) const override;
  std::shared_ptr<platform::ui::TableViewCell>
  makeCell(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
  // The section's cell of posters or short videos.
  std::shared_ptr<platform::ui::TableViewCell> albumCell(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& path,
                                                         std::int32_t layout);
};

// Gives section 0 its own form: a one-point white strip as header and a single row 389 points high
// with up to five tiles. From section 1 on, everything falls back to the parent's rows, headers
// and cells.
class VmpTemplateVideoRecommendController : public VmpTemplateVideoMutiSectionController {
public:
  VmpTemplateVideoRecommendController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateVideoRecommendController"; }
  // Section 0 must stay at one row: its slice ignores the row number, so a second row would show
  // the same five tiles again.
  int number_of_rows(platform::ui::TableView& table, int section) override;
  double height_for_header(platform::ui::TableView& table, int section) override;
  std::shared_ptr<platform::ui::View> view_for_header(platform::ui::TableView& table,
                                                      int section) override;

protected:
  void addRefreshView() override;
  std::uint64_t requestKey() const override { return 116; }
  // Tests the section, not the row, and must use the same condition as makeCell, or the tall cell
  // and the tall row would part.
  double rowHeight(const platform::ui::IndexPath& path) const override;
  std::shared_ptr<platform::ui::TableViewCell>
  makeCell(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
};

// The plain form of the titled pattern: its first section is treated like the rest, with a
// 34-point header and rows cut by image type.
class VmpTemplateVideoAlbumController : public VmpTemplateVideoMutiSectionController {
public:
  VmpTemplateVideoAlbumController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VmpTemplateVideoAlbumController"; }

protected:
  // Used with page type 14; the key and the type are set in different places and do not follow
  // from each other.
  std::uint64_t requestKey() const override { return 117; }
};
