#pragma once
// The filter panel: the drop-down sheet of filter groups under a channel
// page's bar, one strip of options per group (the sort group first on the
// kind with a sort). It asks the web API for the channel's groups once
// (key 59 for the "cvideo" template, else 58, "channel" = the channel
// code), tells its host when they arrive (also after a failure: then it has
// no strips), and passes every choice on with all choices made so far.
// Main thread; made by makeWithSort(), data asked by requestData().
//
// The kinds differ only in which groups make the strips: this base kind
// has none, VmpFilteViewWithSort the sort group and then every filter group
// (none at all when the answer has no filter list), VmpFilteViewWithoutSort
// the filter groups alone. Both hosts of this build make the kind with a
// sort; the other two are made by no page.

#include "app/CommonService/VmpFilteEntity.h"
#include "app/CommonService/VmpFilteListEntity.h"
#include "app/Utility/VmpFoundation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The host page's side.
class VmpFilteViewProtocol {
public:
  virtual ~VmpFilteViewProtocol() = default;
  virtual void initSortDataAndDefaultFilteOptions() = 0;
  virtual void filteFinishedAndUpdateData(const pf::Dictionary& choices) = 0;
};

// One strip: the options of one group side by side, in a table turned a
// quarter so that its rows run left to right and it scrolls sideways (each
// row turned back, so its text reads upright). A tap selects an option and
// sends {typeKey: optionId}; an option with an empty id sends its empty id
// (the filter's "any"), one without an id an empty choice.
class VmpFilteTableCell : public platform::ui::TableViewCell,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate {
public:
  using Options = std::vector<std::shared_ptr<VmpFilteItemEntity>>;
  static constexpr std::uint64_t kNoSelection = 1000;
  static constexpr double kHeight = 51;
  static constexpr double kWidth = 1024;
  // An option's room along the strip beyond its name's width.
  static constexpr double kOptionPadding = 49;

  static std::shared_ptr<VmpFilteTableCell> create(const std::string& reuseIdentifier);
  explicit VmpFilteTableCell(const std::string& reuseIdentifier);
  std::string class_name() const override { return "VmpFilteTableCell"; }

  // Sets the group and shows its options (the selection is kept).
  void setData(std::string typeKey, std::string defaultId, Options options);
  // What a tap on option `index` does.
  void selectOption(std::size_t index);
  std::uint64_t selectTag() const { return m_selectTag; }
  const std::string& typeKey() const { return m_typeKey; }
  const std::shared_ptr<platform::ui::TableView>& horiTableView() const { return m_horiTableView; }
  std::function<void(const pf::Dictionary&)> onChoice;

  // The turned table's data source and delegate.
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;

private:
  void initHoriTableView();
  std::shared_ptr<platform::ui::TableView> m_horiTableView;
  std::string m_typeKey;
  std::string m_defaultId;
  Options m_dataArray;
  std::uint64_t m_selectTag = kNoSelection;
};

class VmpFilteViewController : public platform::ui::ViewController {
public:
  static constexpr double kRowHeight = 51;

  VmpFilteViewController(std::string channelType, std::string templateType, std::int32_t filteType,
                         platform::ui::Point origin);
  // The kind with a sort group (its section 0).
  static std::shared_ptr<VmpFilteViewController> makeWithSort(std::string channelType,
                                                              std::string templateType,
                                                              std::int32_t filteType,
                                                              platform::ui::Point origin);
  std::string class_name() const override { return "VmpFilteViewController"; }

  // What strip `section` shows: its group's code, default option id,
  // options and name; the empty answers past the last strip.
  std::string filteSectionType(std::size_t section) const;
  std::string filteSectionDefaultOptionId(std::size_t section) const;
  std::vector<std::shared_ptr<VmpFilteItemEntity>> filteSectionOptions(std::size_t section) const;
  std::string filteSectionTitle(std::size_t section) const;
  std::size_t numberOfFilteSections() const { return sections().size(); }

  // Asks for the groups again (and forgets the choices).
  void requestData();
  // The answer, on the main queue (the first one that arrives wins).
  void takeAnswer(const VMEntityRef& entity);
  bool isInitialComplete() const { return m_isInitialComplete; }
  std::shared_ptr<VmpFilteListEntity> sortFilteData() const;
  pf::Dictionary defaultFilteOptions() const;
  void filteTableCellTouched(const pf::Dictionary& choice);
  const platform::ui::Rect& showRect() const { return m_showRect; }
  const platform::ui::Rect& hideRect() const { return m_hideRect; }
  const pf::Dictionary& filteDic() const { return m_filteDic; }
  const std::vector<std::shared_ptr<VmpFilteTableCell>>& strips() const { return m_strips; }
  void setFilteViewDelegate(const std::shared_ptr<VmpFilteViewProtocol>& d) { m_delegate = d; }

protected:
  void load_view() override;
  // The groups of the strips, in order (this kind: none).
  virtual std::vector<std::shared_ptr<VmpFilteListEntity>> sections() const { return {}; }
  const std::shared_ptr<VmpFilteEntity>& dataEntity() const { return m_dataEntity; }

private:
  std::shared_ptr<VmpFilteListEntity> sectionGroup(std::size_t section) const;
  void createFilteTableView();

  std::string m_channelType;
  std::string m_templateType;
  std::int32_t m_filteType;
  platform::ui::Point m_origin;
  std::shared_ptr<VmpFilteEntity> m_dataEntity;
  bool m_isInitialComplete = false;
  pf::Dictionary m_filteDic;
  platform::ui::Rect m_showRect;
  platform::ui::Rect m_hideRect;
  std::vector<std::shared_ptr<VmpFilteTableCell>> m_strips;
  std::weak_ptr<VmpFilteViewProtocol> m_delegate;
};

// The panel with the sort group as its first strip.
class VmpFilteViewWithSort : public VmpFilteViewController {
public:
  using VmpFilteViewController::VmpFilteViewController;
  std::string class_name() const override { return "VmpFilteViewWithSort"; }

protected:
  std::vector<std::shared_ptr<VmpFilteListEntity>> sections() const override;
};

// The panel of the filter groups alone.
class VmpFilteViewWithoutSort : public VmpFilteViewController {
public:
  using VmpFilteViewController::VmpFilteViewController;
  std::string class_name() const override { return "VmpFilteViewWithoutSort"; }

protected:
  std::vector<std::shared_ptr<VmpFilteListEntity>> sections() const override;
};
