#pragma once
// The poster items of the user centre's grids (history, favourites,
// guess-you-like): a 227-point picture with a name under it, an optional
// strip or badge on the picture, a "new" mark and a delete button for edit
// mode. A tap on the tile runs onTap, the delete button onDelete. Rows of
// three tiles are VMPosterRowCell. Named "tile:<name>" and "delete:<name>"
// for scripted sessions. Main thread; std::make_shared.

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class VmpIVOImageView;

class VMPosterTile : public platform::ui::Button {
public:
  static constexpr double kWidth = 227;
  static constexpr double kPictureHeight = 128;

  // Tiles and rows build their subviews once owned: make them with make().
  static std::shared_ptr<VMPosterTile> make(platform::ui::Point origin, double height);
  VMPosterTile(platform::ui::Point origin, double height);
  std::string class_name() const override { return "VMPosterTile"; }

  // The picture of `url` (empty: the placeholder "227-128.png").
  void setPicture(const std::string& url);
  // The name under the picture: two lines when it does not fit one.
  void setName(const std::string& name);
  // singleLine: always one line, 20 points high, truncated at the tail
  // (guess-you-like's "mplay" items, whose tagline sits under the name).
  void setName(const std::string& name, bool singleLine);
  // The badge at the picture's lower right (history, durations); empty hides.
  void setBadge(const std::string& text);
  // The strip across the picture's foot (update notes); empty hides.
  void setStrip(const std::string& text);
  // Guess-you-like's own badges: the update note as one line across the
  // picture's foot (20 points, a leading space), and the duration at the
  // picture's lower right in a smaller font, at most 80 points of text.
  // Empty hides.
  void setUpdateNote(const std::string& text);
  void setDurationBadge(const std::string& text);
  // The one-line tagline under the name (guess-you-like); empty hides.
  void setTagline(const std::string& text);
  // The album badge at the picture's top right.
  void setAlbumBadge(bool shown);
  void setNewMark(bool shown);
  void setEditing(bool editing);

  std::function<void()> onTap;
  std::function<void()> onDelete;

  const std::shared_ptr<platform::ui::Label>& nameLabel() const { return m_nameLabel; }
  const std::shared_ptr<platform::ui::Label>& badgeLabel() const { return m_badge; }
  const std::shared_ptr<platform::ui::Label>& stripLabel() const { return m_strip; }
  const std::shared_ptr<platform::ui::Button>& deleteButton() const { return m_delete; }
  const std::shared_ptr<platform::ui::Label>& taglineLabel() const { return m_tagline; }
  const std::shared_ptr<platform::ui::View>& albumBadge() const { return m_album; }

private:
  void build();

  std::shared_ptr<VmpIVOImageView> m_picture;
  std::shared_ptr<platform::ui::Label> m_nameLabel;
  std::shared_ptr<platform::ui::Label> m_badge;
  std::shared_ptr<platform::ui::Label> m_strip;
  std::shared_ptr<platform::ui::ImageView> m_newMark;
  std::shared_ptr<platform::ui::Label> m_tagline;
  std::shared_ptr<platform::ui::View> m_album;
  std::shared_ptr<platform::ui::Button> m_delete;
};

// A table row (`rowHeight` high) of three tiles 22 points apart from `left`,
// with a thin line along its foot.
class VMPosterRowCell : public platform::ui::TableViewCell {
public:
  static std::shared_ptr<VMPosterRowCell> make(const std::string& identifier, double left,
                                               double tileHeight, double rowHeight);
  explicit VMPosterRowCell(const std::string& identifier);
  std::string class_name() const override { return "VMPosterRowCell"; }
  const std::shared_ptr<VMPosterTile>& tile(std::size_t k) const { return m_tiles[k]; }
  // Shows the first `count` tiles and hides the rest.
  void showTiles(std::size_t count);

private:
  std::array<std::shared_ptr<VMPosterTile>, 3> m_tiles;
};
