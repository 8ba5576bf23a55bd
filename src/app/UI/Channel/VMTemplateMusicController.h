#pragma once
// The music channel's list: songs five a row, loaded in one request (key 96)
// from the address the review service names; a song opens the music player
// with the whole list and the song as the current one. Without an address
// nothing is asked and the page stays empty (not loading). Main thread;
// std::make_shared.

#include "app/CommonService/VmpMusicListEntity.h"
#include "app/UI/Channel/VMTemplatePageBaseController.h"

class VMTemplateMusicController : public VMTemplatePageBaseController {
public:
  VMTemplateMusicController(std::string channel, std::string channelId);
  std::string class_name() const override { return "VMTemplateMusicController"; }

  void showMusicList();
  // True when the request was sent.
  bool requestMusicList();
  void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) override;
  void reloadTableViewDataSourcePullDown(platform::ui::ScrollView& table) override;
  void retryButtonDown() override;
  void channelDetailListItemTouched(VMChannelItemBase& item) override;
  // The first song of this id, or -1.
  std::int32_t findMid(const std::string& videoid) const;
  std::vector<std::shared_ptr<VmpMusicItemEntity>> getMusicList() const;
  void scroll_view_did_scroll(platform::ui::ScrollView& scrollView) override;

protected:
  void view_did_load() override;
  double rowHeight(const platform::ui::IndexPath&) const override { return 174; }
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
};
