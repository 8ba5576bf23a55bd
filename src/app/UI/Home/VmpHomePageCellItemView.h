#pragma once
// One tile of a home row (types 2 to 5, the row kind of the row holding it)
// or the header strip of a block (type 1: the block title and, for data type
// "more", the "more" button). A tap on a tile reports (section, index) to the
// weak delegate; a tap on "more" reports the section. Main thread.

#include "app/CommonService/VMHomePageBlockEntity.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>

class PageViewItemDelegate {
public:
  virtual ~PageViewItemDelegate() = default;
  virtual void clickPageViewItem(std::int64_t section, std::int64_t index) = 0;
  virtual void clickPageViewItemHeader(std::int64_t section) = 0;
};

class VmpHomePageCellItemView : public platform::ui::View {
public:
  static constexpr std::int32_t kHeaderType = 1;
  static constexpr const char* kMoreDataType = "more";

  // Builds the parts of the type (a view adds subviews only once owned).
  static std::shared_ptr<VmpHomePageCellItemView> create(const platform::ui::Rect& frame, std::int32_t cellType);
  VmpHomePageCellItemView(const platform::ui::Rect& frame, std::int32_t cellType);
  std::string class_name() const override { return "VmpHomePageCellItemView"; }

  // Header: the title; the "more" button shows exactly for data type "more".
  void setTitle(const std::string& title, const std::string& dataType);
  // A tile: the entity's picture and texts, or nothing at all for null.
  void setCellData(const std::shared_ptr<VmpHomePageContentEntity>& entity, const std::string& dataType);

  std::int32_t type() const { return m_type; }
  double imageUpOffset() const { return m_imageUpOffset; }
  std::int64_t index() const { return m_index; }
  void setIndex(std::int64_t index) { m_index = index; }
  std::int64_t section() const { return m_section; }
  void setSection(std::int64_t section) { m_section = section; }
  std::shared_ptr<PageViewItemDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<PageViewItemDelegate>& d) { m_delegate = d; }

  // The taps (also the buttons' actions).
  void itemClick();
  void itemHeaderClick();

  const std::shared_ptr<VmpIVOImageView>& imageView() const { return m_image; }
  const std::shared_ptr<platform::ui::Button>& focusButton() const { return m_focusButton; }
  const std::shared_ptr<platform::ui::ImageView>& shadeImageview() const { return m_shade; }
  const std::shared_ptr<platform::ui::ImageView>& specialImageview() const { return m_special; }
  const std::shared_ptr<platform::ui::Label>& nameLable() const { return m_name; }
  const std::shared_ptr<platform::ui::Label>& subNameLable() const { return m_subName; }
  const std::shared_ptr<platform::ui::Label>& timeLable() const { return m_time; }
  const std::shared_ptr<platform::ui::Label>& otherLable() const { return m_other; }

private:
  void buildHeader();
  void buildTile();
  bool isFourColumns() const { return m_type == 2 || m_type == 3; }

  std::int32_t m_type;
  double m_imageUpOffset = 0;
  std::int64_t m_index = 0;
  std::int64_t m_section = 0;
  std::weak_ptr<PageViewItemDelegate> m_delegate;
  std::shared_ptr<VmpIVOImageView> m_image;
  std::shared_ptr<platform::ui::Button> m_focusButton;
  std::shared_ptr<platform::ui::ImageView> m_shade;
  std::shared_ptr<platform::ui::ImageView> m_special;
  std::shared_ptr<platform::ui::Label> m_name;
  std::shared_ptr<platform::ui::Label> m_subName;
  std::shared_ptr<platform::ui::Label> m_time;
  std::shared_ptr<platform::ui::Label> m_other;
};
