#pragma once
// The suggestion list under the search box (357 by 300, rows 45 high, light
// grey, its rows clipped to it, invisible at alpha 0 until an answer with
// suggestions arrives). Every
// edit of the search box that changes the text empties it, brings the shade
// and the list to the front and asks for suggestions of the text (key 29,
// "q"); an empty text also hides the list and the shade. Answers are applied
// only for the text asked last: an earlier text's late answer is dropped.
// A chosen row starts a search for its text ("tip"). Main thread; create().

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/UI/Search/VmpSearchDelegates.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <string>
#include <vector>

class VmpSearchBoxTipCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "CellIdentifier";
  VmpSearchBoxTipCell();
  void build();
  std::string class_name() const override { return "VmpSearchBoxTipCell"; }
  const std::shared_ptr<platform::ui::Label>& keyLabel() const { return m_keyLabel; }
  // The key turns white while the row is highlighted.
  void set_highlighted(bool highlighted, bool animated = false) override;

private:
  std::shared_ptr<platform::ui::Label> m_keyLabel;
};

class VmpRelatedSearchTipView : public platform::ui::TableView,
                                public platform::ui::TableViewDataSource,
                                public platform::ui::TableViewDelegate {
public:
  static constexpr std::uint64_t kRequestKey = 29;
  static constexpr double kRowHeight = 45;

  static std::shared_ptr<VmpRelatedSearchTipView>
  create(const platform::ui::Rect& frame, const std::shared_ptr<VmpJumpToSearchResultDelegate>& d);
  std::string class_name() const override { return "VmpRelatedSearchTipView"; }

  void setShadeButton(const std::shared_ptr<platform::ui::View>& shade) { m_shade = shade; }
  void searchFieldTextChanged(const std::string& text);
  void requestSearchTips(const std::string& text);
  void onSearchTipData(const VMDisToUIDelegateEntity& result, std::uint64_t generation);

  const std::vector<std::string>& tipArray() const { return m_tipArray; }
  const std::string& keyWord() const { return m_keyWord; }
  bool isShown() const { return alpha() > 0; }

  int number_of_rows(platform::ui::TableView&, int) override {
    return static_cast<int>(m_tipArray.size());
  }
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return kRowHeight;
  }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;

private:
  explicit VmpRelatedSearchTipView(const platform::ui::Rect& frame) : TableView(frame) {}
  void showList(bool shown);

  std::weak_ptr<VmpJumpToSearchResultDelegate> m_delegate;
  std::weak_ptr<platform::ui::View> m_shade;
  std::vector<std::string> m_tipArray;
  std::string m_keyWord;
  std::uint64_t m_generation = 0; // of the text asked last
};
