#pragma once
// The tiles and row cells of the template pages. A tile (VMChannelItemBase,
// a button, so the whole tile is one touch target) shows one catalogue
// entity as a picture with labels; its parts are made by the creator
// operations below and take no touches of their own. A row cell
// (VMChannelTableCellBase) makes its tiles once at fixed origins, draws one
// rule under them, fills the first n from the row's entities, hides the
// rest, and reports a touched tile to its page. Main thread; tiles and cells
// are made with create() (subviews need the shared owner).

#include "app/CommonService/VmpMediaItemEntity.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMChannelItemBase;

// The page's side of a tile touch.
class VMChannelDetailItemProtocol {
public:
  virtual ~VMChannelDetailItemProtocol() = default;
  virtual void channelDetailListItemTouched(VMChannelItemBase& item) = 0;
};

// "%.1f亿" from 100000001 on, "%.1f万" from 10001 on, else the text unchanged.
std::string formatPlayCountText(const std::string& count);

// The region-and-category strip text: the first region and the first
// category (before ","), "  r | c" when both are there, else the one there.
std::string regionAndCategoryText(const std::optional<std::string>& area, const std::optional<std::string>& category);

class VMChannelItemBase : public platform::ui::Button {
public:
  using Entity = std::shared_ptr<VmpMediaItemEntity>;
  static constexpr const char* kFont = "HelveticaNeue";

  VMChannelItemBase();
  std::string class_name() const override { return "VMChannelItemBase"; }

  // Makes a tile of class T at `origin` (its own size) with its parts.
  template <class T>
  static std::shared_ptr<T> create(platform::ui::Point origin) {
    auto item = std::make_shared<T>();
    item->set_frame(platform::ui::Rect(origin.x, origin.y, item->itemSize().width, item->itemSize().height));
    static_cast<VMChannelItemBase&>(*item).createViews();
    return item;
  }

  virtual platform::ui::Size itemSize() const { return {}; }
  // Clears, stores the entity, shows it. Nothing shown for a null entity.
  virtual void refreshData(const Entity& entity);
  // The name goes and the picture load stops.
  virtual void clearData();

  const Entity& itemData() const { return m_itemData; }
  void setItemData(Entity e) { m_itemData = std::move(e); }

  const std::shared_ptr<VmpIVOImageView>& sdImgV() const { return m_sdImgV; }
  const std::shared_ptr<platform::ui::Label>& nameLabel() const { return m_nameLabel; }
  const std::shared_ptr<platform::ui::Label>& imgLabel() const { return m_imgLabel; }
  const std::shared_ptr<platform::ui::Label>& scoreLabel() const { return m_scoreLabel; }
  const std::shared_ptr<platform::ui::Label>& descLabel() const { return m_descLabel; }
  const std::shared_ptr<platform::ui::Label>& timeLabel() const { return m_timeLabel; }
  const std::shared_ptr<platform::ui::Label>& playNumLabel() const { return m_playNumLabel; }
  const std::shared_ptr<platform::ui::ImageView>& albumMarkImg() const { return m_albumMarkImg; }

  // Creator operations: each makes one part (replacing an earlier one).
  void createImageButtonWithFrame(const platform::ui::Rect& frame, const std::string& placeholder);
  void createImageLabelWithFrame(const platform::ui::Rect& frame, double fontSize, const platform::ui::Color& color,
                                 platform::ui::TextAlignment alignment, double alpha);
  void createNameLabelWithFrame(const platform::ui::Rect& frame, double fontSize, const platform::ui::Color& color,
                                platform::ui::TextAlignment alignment, bool needLineBreak);
  void createDescibleLabelWithFrame(const platform::ui::Rect& frame, double fontSize, const platform::ui::Color& color,
                                    platform::ui::TextAlignment alignment, bool needLineBreak);
  void createScroeLabelWithFrame(const platform::ui::Rect& frame, double fontSize, const platform::ui::Color& color,
                                 platform::ui::TextAlignment alignment);
  void createTimeLabelWithSuperView(const std::shared_ptr<platform::ui::View>& superView,
                                    const platform::ui::Rect& frame, double fontSize, const platform::ui::Color& color,
                                    platform::ui::TextAlignment alignment);
  void createPlayNumLabelWithSuperView(const std::shared_ptr<platform::ui::View>& superView,
                                       const platform::ui::Rect& frame, double fontSize,
                                       const platform::ui::Color& color, platform::ui::TextAlignment alignment);
  void createAlbumMarkWithFrame(const platform::ui::Rect& frame);

protected:
  // Makes the tile's parts in its fixed order (create() calls it once).
  virtual void createViews() {}
  // Loads the picture of `url` with the tile's placeholder.
  void loadPicture(const std::optional<std::string>& url);
  // The strip shows "  text" when text is there, else hides.
  void showStrip(const std::optional<std::string>& text);
  // Hidden when the score is missing or its integer part is 0.
  void showScoreUnlessZero(const std::optional<std::string>& score);
  void showDuration(const std::shared_ptr<VmpMediaItemEntity>& e, double pictureW, double pictureH);
  std::shared_ptr<platform::ui::Label> makeLabel(const platform::ui::Rect& frame, double fontSize,
                                                 const platform::ui::Color& color,
                                                 platform::ui::TextAlignment alignment);

  Entity m_itemData;
  std::string m_placeholder;
  std::shared_ptr<VmpIVOImageView> m_sdImgV;
  std::shared_ptr<platform::ui::Label> m_nameLabel;
  std::shared_ptr<platform::ui::Label> m_imgLabel;
  std::shared_ptr<platform::ui::Label> m_scoreLabel;
  std::shared_ptr<platform::ui::Label> m_descLabel;
  std::shared_ptr<platform::ui::Label> m_timeLabel;
  std::shared_ptr<platform::ui::Label> m_playNumLabel;
  std::shared_ptr<platform::ui::ImageView> m_albumMarkImg;
};

// The row-cell contract: tiles at fixed origins, one rule, filling by count.
class VMChannelTableCellBase : public platform::ui::TableViewCell {
public:
  using Entities = std::vector<std::shared_ptr<VmpMediaItemEntity>>;

  explicit VMChannelTableCellBase(const std::string& reuseIdentifier);
  std::string class_name() const override { return "VMChannelTableCellBase"; }

  // Makes a cell of class T with its tiles and rule.
  template <class T, class... Args>
  static std::shared_ptr<T> create(const std::string& reuseIdentifier, Args&&... args) {
    auto cell = std::make_shared<T>(reuseIdentifier, std::forward<Args>(args)...);
    cell->createItems();
    cell->drawLine();
    return cell;
  }

  // Nothing for an empty array; otherwise every tile shows and, for n in
  // 1..tiles, tile i < n takes entity i and the others hide.
  virtual void refreshData(std::size_t n, const Entities& datas);
  void clearData();

  std::shared_ptr<VMChannelDetailItemProtocol> channelDetailItemDelegate() const { return m_delegate.lock(); }
  void setChannelDetailItemDelegate(const std::shared_ptr<VMChannelDetailItemProtocol>& d) { m_delegate = d; }
  const std::vector<std::shared_ptr<VMChannelItemBase>>& items() const { return m_items; }

  // A rule from `begin` rightwards to end.x, 1 point high (0.5 on a 2x screen).
  void drawHoriLineWithBeginP(platform::ui::Point begin, platform::ui::Point end);
  void channelDetailItemTouched(VMChannelItemBase& item);

  virtual void createItems() {}
  // The rule under the first tile, `lineGap()` below it, equal margins.
  virtual void drawLine();

protected:
  virtual double lineGap() const { return 0; }
  // Adds a tile made by the subclass and routes its touches to the page.
  void addItem(const std::shared_ptr<VMChannelItemBase>& item);

  std::vector<std::shared_ptr<VMChannelItemBase>> m_items;
  std::weak_ptr<VMChannelDetailItemProtocol> m_delegate;
};
