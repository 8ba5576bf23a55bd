/*
 * Builds a poster tile, a button with a picture, labels and marks at fixed coordinates, and a
 * table row that holds three of them. The two make() functions construct the object first and then
 * create its subviews, which the setters and showTiles dereference unchecked, so an object made by
 * its constructor alone must not be given content. The tile's optional parts start hidden, and
 * each setter shows or hides its part by whether the text is empty or by a flag. Taps reach the
 * owner through onTap and onDelete, read at the moment of the tap, so they may be assigned after
 * make().
 */
#include "app/UI/PersonCenter/VMPosterTile.h"

#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>

namespace pui = platform::ui;

VMPosterTile::VMPosterTile(pui::Point origin, double height)
    : pui::Button(pui::ButtonType::kCustom) {
  set_frame({origin.x, origin.y, kWidth, height});
}

std::shared_ptr<VMPosterTile> VMPosterTile::make(pui::Point origin, double height) {
  auto tile = std::make_shared<VMPosterTile>(origin, height);
  tile->build();
  return tile;
}

void VMPosterTile::build() {
  // The picture starts 10 points down and spans y 10 to 138, so whatever is laid over it adds the
  // same 10.
  m_picture = std::make_shared<VmpIVOImageView>(pui::Rect{0, 10, kWidth, kPictureHeight},
                                                VmpImageNamed("227-128.png"));
  m_picture->set_background_color(pui::Color::white(0.9));
  // Interaction is off here and on the other decorations, leaving the tap to the tile's own
  // action.
  m_picture->set_user_interaction_enabled(false);
  add_subview(m_picture);
  m_strip = vmuc::label({0, 10 + kPictureHeight - 22, kWidth, 22}, "",
                        pui::Font("HelveticaNeue", 13), pui::Color::white());
  m_strip->set_background_color(pui::Color::rgba(0, 0, 0, 0.6));
  m_strip->set_user_interaction_enabled(false);
  add_subview(m_strip);
  // The width of 10 is provisional: setBadge and setDurationBadge compute the frame from the text.
  m_badge = vmuc::label({0, 10 + kPictureHeight - 22, 10, 18}, "", pui::Font("HelveticaNeue", 13),
                        pui::Color::white(), pui::TextAlignment::kCenter);
  m_badge->set_background_color(pui::Color::rgba(0, 0, 0, 0.5));
  m_badge->set_user_interaction_enabled(false);
  m_badge->set_identifier("badge");
  add_subview(m_badge);
  // The "new" mark on the picture's top right corner.
  m_newMark = std::make_shared<pui::ImageView>(VmpImageNamed("media_is_new.png"));
  const auto mark = m_newMark->frame().size;
  m_newMark->set_frame({kWidth - mark.width, 10, mark.width, mark.height});
  m_newMark->set_identifier("newMark");
  m_newMark->set_user_interaction_enabled(false);
  add_subview(m_newMark);
  m_nameLabel =
      vmuc::label({0, 148, kWidth, 15}, "", pui::Font("HelveticaNeue", 15), pui::Color::white(0.2));
  m_nameLabel->set_user_interaction_enabled(false);
  add_subview(m_nameLabel);
  m_tagline =
      vmuc::label({0, 173, kWidth, 15}, "", pui::Font("HelveticaNeue", 13), pui::Color::white(0.6));
  m_tagline->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  m_tagline->set_user_interaction_enabled(false);
  m_tagline->set_identifier("tagline");
  add_subview(m_tagline);
  // Without the catalogue picture an orange text label takes its place; m_album is a plain View
  // pointer, so setAlbumBadge works with either.
  if (auto picture = VmpImageNamed("album_budge.png")) {
    auto badge = std::make_shared<pui::ImageView>(picture);
    badge->set_frame(
        {kWidth - picture->size().width, 10, picture->size().width, picture->size().height});
    m_album = badge;
  } else {
    auto badge = vmuc::label({kWidth - 40, 10, 40, 20}, "专辑", pui::Font::bold_system(12),
                             pui::Color::white(), pui::TextAlignment::kCenter);
    badge->set_background_color(vmuc::kOrange);
    m_album = badge;
  }
  m_album->set_identifier("albumBadge");
  m_album->set_user_interaction_enabled(false);
  add_subview(m_album);
  m_delete = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_delete->set_frame({-6, 0, 30, 30});
  m_delete->set_image(VmpImageNamed("delete_img.png"));
  m_delete->set_image(VmpImageNamed("delete_img_press.png"), pui::ControlState::kHighlighted);
  if (!m_delete->image(pui::ControlState::kNormal)) {
    m_delete->set_title("×");
    m_delete->set_title_color(pui::Color::white());
    m_delete->set_background_color(pui::Color::rgba(0.85, 0.2, 0.2));
  }
  // Both actions capture a plain this, since a shared_ptr to the tile held in its own action would
  // be a cycle that keeps it alive. An unset callback is skipped because calling an empty
  // std::function throws.
  m_delete->add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control&) {
    if (onDelete) onDelete();
  });
  add_subview(m_delete);
  add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control&) {
    if (onTap) onTap();
  });
  setBadge("");
  setStrip("");
  setTagline("");
  setAlbumBadge(false);
  setNewMark(false);
  setEditing(false);
}

void VMPosterTile::setPicture(const std::string& url) { m_picture->setImageURL(url); }

void VMPosterTile::setName(const std::string& name) { setName(name, false); }

// Also renames the identifiers of the tile and its delete button, so they follow the name when a
// tile is given new content.
void VMPosterTile::setName(const std::string& name, bool singleLine) {
  m_nameLabel->set_text(name);
  set_identifier("tile:" + name);
  m_delete->set_identifier("delete:" + name);
  if (singleLine) {
    m_nameLabel->set_number_of_lines(1);
    m_nameLabel->set_frame({0, 148, kWidth, 20});
    return;
  }
  // Measures the name as one unbroken line and compares it with 227. A 300-point name gets two
  // lines and 35 points, ending at y 183, below the tagline's top at 173; the single-line form
  // ends at 168 and leaves the tagline clear.
  const bool wide =
      pui::TextLayout::make(name, m_nameLabel->font(), 1e9, 1, pui::LineBreakMode::kClip)
          .size()
          .width > kWidth;
  m_nameLabel->set_number_of_lines(wide ? 2 : 1);
  m_nameLabel->set_frame({0, 148, kWidth, wide ? 35.0 : 15.0});
}

void VMPosterTile::setBadge(const std::string& text) {
  m_badge->set_text(text);
  m_badge->set_hidden(text.empty());
  // The box is the text plus 10 points and its right edge stays at 217: a 40-point text gives w =
  // 50 and x = 167.
  const double w =
      pui::TextLayout::make(text, m_badge->font(), 1e9, 1, pui::LineBreakMode::kClip).size().width +
      10;
  m_badge->set_frame({kWidth - 10 - w, 10 + kPictureHeight - 24, w, 18});
}

void VMPosterTile::setStrip(const std::string& text) {
  // The leading spaces serve as a left margin.
  m_strip->set_text(text.empty() ? "" : "  " + text);
  m_strip->set_hidden(text.empty());
}

// Uses the same label as setStrip but also changes its colour and frame, which setStrip does not
// put back.
void VMPosterTile::setUpdateNote(const std::string& text) {
  m_strip->set_text(text.empty() ? "" : " " + text);
  m_strip->set_hidden(text.empty());
  m_strip->set_background_color(pui::Color::rgba(0, 0, 0, 0.5));
  m_strip->set_frame({0, 10 + kPictureHeight - 20, kWidth, 20});
}

void VMPosterTile::setDurationBadge(const std::string& text) {
  // The font must change before the measurement below, which reads it from the label.
  m_badge->set_font(pui::Font("HelveticaNeue", 12));
  m_badge->set_text(text);
  m_badge->set_hidden(text.empty());
  // The cap applies to the text before the padding: a 100-point text gives w = 80, x = 127 and a
  // box 90 wide, ending at 217 as in setBadge.
  const double w = std::min(
      80.0,
      pui::TextLayout::make(text, m_badge->font(), 1e9, 1, pui::LineBreakMode::kClip).size().width);
  m_badge->set_frame({kWidth - w - 20, 10 + 108, w + 10, 15});
}

void VMPosterTile::setTagline(const std::string& text) {
  m_tagline->set_text(text);
  m_tagline->set_hidden(text.empty());
}

void VMPosterTile::setAlbumBadge(bool shown) { m_album->set_hidden(!shown); }

void VMPosterTile::setNewMark(bool shown) { m_newMark->set_hidden(!shown); }

void VMPosterTile::setEditing(bool editing) { m_delete->set_hidden(!editing); }

VMPosterRowCell::VMPosterRowCell(const std::string& identifier)
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, identifier) {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
}

std::shared_ptr<VMPosterRowCell> VMPosterRowCell::make(const std::string& identifier, double left,
                                                       double tileHeight, double rowHeight) {
  auto cell = std::make_shared<VMPosterRowCell>(identifier);
  for (std::size_t k = 0; k < cell->m_tiles.size(); ++k) {
    // The step of 249 is the tile's 227 plus a gap of 22. With left = 22 the tiles start at 22,
    // 271 and 520, and the last ends at 747, level with the end of the line below.
    cell->m_tiles[k] =
        VMPosterTile::make(pui::Point{left + 249.0 * static_cast<double>(k), 0}, tileHeight);
    cell->content_view()->add_subview(cell->m_tiles[k]);
  }
  auto line = std::make_shared<pui::View>(pui::Rect{22, rowHeight - 2, 725, 1});
  line->set_background_color(pui::Color::white(0.9));
  cell->content_view()->add_subview(line);
  return cell;
}

// A count of 0 hides the whole row and one above three shows all; hidden tiles keep their content
// and callbacks.
void VMPosterRowCell::showTiles(std::size_t count) {
  for (std::size_t k = 0; k < m_tiles.size(); ++k)
    m_tiles[k]->set_hidden(k >= count);
}
