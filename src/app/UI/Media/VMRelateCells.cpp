/*
 * Lays out and fills the table rows of related media and related videos. A row's build() makes its
 * items and separator line once; loadIndex() then gives each item its delegate and index, calls
 * setData(), and applies the player's style last when playerPage is set. That order matters,
 * because the player's style shifts some labels from where setData() has just put them. Taps
 * travel the other way: the recogniser calls the item, and the item passes its index to the
 * delegate.
 */
#include "app/UI/Media/VMRelateCells.h"

#include "app/UI/Media/VmpMediaPageComon.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

#include <cmath>

namespace pui = platform::ui;

namespace {

const pui::Color kRelateCellsOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

pui::Color rgb(int r, int g, int b) { return pui::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

std::shared_ptr<pui::Label> makeLabel(const pui::Rect& frame, double size, const pui::Color& colour, int lines = 1) {
  auto l = std::make_shared<pui::Label>(frame);
  l->set_font(pui::Font("HelveticaNeue", size));
  l->set_text_color(colour);
  l->set_number_of_lines(lines);
  l->set_background_color(pui::Color::clear());
  l->set_user_interaction_enabled(false);
  return l;
}

// Unset and empty count the same, so an empty string from the data also gets the fallback.
bool hasText(const std::optional<std::string>& s) { return s && !s->empty(); }

// One tap with one finger runs `action` on the view.
template <typename V>
void addTap(const std::shared_ptr<V>& view, void (V::*action)()) {
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  tap->set_number_of_taps_required(1);
  tap->set_number_of_touches_required(1);
  // The view owns the recogniser and the recogniser owns this action, so a strong pointer here
  // would be a cycle that keeps the view alive for good.
  std::weak_ptr<V> weak = view;
  tap->add_action([weak, action](pui::GestureRecognizer&) {
    if (auto v = weak.lock()) ((*v).*action)();
  });
  view->add_gesture_recognizer(tap);
}

pui::Rect moved(pui::Rect r, double dx, double dy) {
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

} // namespace

double VmpMediaTextWidth(const std::string& text, double size) {
  return std::ceil(pui::TextLayout::make(text, pui::Font("HelveticaNeue", size), 0, 1, pui::LineBreakMode::kClip)
                       .size()
                       .width);
}

// ---------------------------------------------------------------- VMMediaRelate

void VMMediaRelate::build() {
  set_user_interaction_enabled(true);
  poster = std::make_shared<VmpIVOImageView>(pui::Rect{0, 0, 127, 178}, VmpImageNamed("relate_media"));
  add_subview(poster);
  nameLable = makeLabel({0, 186, 127, 15}, 15, rgb(85, 85, 85));
  add_subview(nameLable);
  starLable = makeLabel({0, 186, 127, 15}, 15, kRelateCellsOrange);
  add_subview(starLable);
  // The band covers the bottom 26 points of the poster (152 + 26 = 178). The caption is a sibling
  // added after it, not a child, so the 0.5 alpha is set on the band alone.
  cateBgView = std::make_shared<pui::View>(pui::Rect{0, 152, 127, 26});
  cateBgView->set_background_color(pui::Color::black());
  cateBgView->set_alpha(0.5);
  cateBgView->set_user_interaction_enabled(false);
  add_subview(cateBgView);
  categoryLable = makeLabel({4, 152, 123, 26}, 13, pui::Color::white());
  add_subview(categoryLable);
  otherLable = makeLabel({0, 207, 127, 13}, 13, rgb(153, 153, 153));
  add_subview(otherLable);
  // shared_from_this() needs a shared_ptr that already owns the item, which is why this work is in
  // build() and not in the constructor.
  addTap(std::static_pointer_cast<VMMediaRelate>(shared_from_this()), &VMMediaRelate::buttonClick);
}

void VMMediaRelate::setData(const std::shared_ptr<VmpRelateMedia>& media) {
  const bool none = !media;
  // Written in both directions, since an item that was blanked by an earlier load has to show its
  // parts again.
  for (const auto& v : std::vector<std::shared_ptr<pui::View>>{poster, nameLable, starLable, cateBgView,
                                                                categoryLable, otherLable})
    v->set_hidden(none);
  if (none) return;
  nameLable->set_text(media->name.value_or(""));
  if (hasText(media->update)) {
    categoryLable->set_text(*media->update);
    cateBgView->set_hidden(false);
  } else {
    categoryLable->set_text("");
    // The loop above has just shown the band, so without an update text it must be hidden again
    // here.
    cateBgView->set_hidden(true);
  }
  otherLable->set_text(media->aword.value_or(""));
  poster->setImageURL(media->poster.value_or(""));
  const std::string score = hasText(media->score) ? *media->score : kDefaultScore;
  starLable->set_text(score);
  // The score takes the width it needs and the name gets the rest. In an item 132 wide with a
  // score 20 wide, the score runs from x 109 to 129 and the name from 0 to 104, leaving 5 points
  // between them.
  const double w = VmpMediaTextWidth(score, 15);
  const double width = bounds().size.width;
  starLable->set_frame({width - w - 3, 186, w, 15});
  nameLable->set_frame({0, 186, width - w - 8, 15});
}

void VMMediaRelate::buttonClick() {
  // The delegate is held weakly, so a tap after its owner has gone does nothing.
  if (auto d = delegate.lock()) d->TapItem(index);
}

void VMMediaRelate::PlayerPageStyleSetting() {
  nameLable->set_text_color(rgb(209, 209, 210));
  // setData() measured the score at size 15, so at 13 the text is narrower than its frame; the
  // left alignment below fixes where it starts.
  starLable->set_font(pui::Font("HelveticaNeue", 13));
  starLable->set_text_color(rgb(248, 100, 0));
  starLable->set_text_alignment(pui::TextAlignment::kLeft);
  // A shift from the current frame, not a fixed place: it relies on setData() having set the frame
  // just before. Run twice in between, it would move the score by 6 and 4 instead of 3 and 2.
  starLable->set_frame(moved(starLable->frame(), 3, 2));
}

// ---------------------------------------------------------------- VMVideoRelate

void VMVideoRelate::build() {
  set_user_interaction_enabled(true);
  thumbnail = std::make_shared<VmpIVOImageView>(pui::Rect{0, 11, 127, 72}, VmpImageNamed("relate_video"));
  thumbnail->set_background_color(pui::Color::clear());
  thumbnail->set_exclusive_touch(true);
  add_subview(thumbnail);
  // 45 is a starting width for the shade and the text; setData() resizes both to the measured
  // duration.
  shadeImageview = std::make_shared<pui::View>(durationTextX(45));
  shadeImageview->set_background_color(pui::Color::black());
  shadeImageview->set_alpha(0.5);
  shadeImageview->set_user_interaction_enabled(false);
  add_subview(shadeImageview);
  lenLable = makeLabel(durationTextX(45), 12, pui::Color::white());
  lenLable->set_text_alignment(pui::TextAlignment::kCenter);
  add_subview(lenLable);
  nameLable = makeLabel({139, 7, 134, 46}, 14, pui::Color::black(), 2);
  add_subview(nameLable);
  infoLable = makeLabel({139, 67, 125, 12}, 12, rgb(153, 153, 153));
  add_subview(infoLable);
  addTap(std::static_pointer_cast<VMVideoRelate>(shared_from_this()), &VMVideoRelate::handleTap);
}

void VMVideoRelate::setData(const std::shared_ptr<VmpEntityVideoBaseInfo>& video) {
  const bool none = !video;
  for (const auto& v :
       std::vector<std::shared_ptr<pui::View>>{thumbnail, shadeImageview, lenLable, nameLable, infoLable})
    v->set_hidden(none);
  if (none) return;
  nameLable->set_text(video->name.value_or(""));
  // Reads checked, so the row has to set that before it calls setData().
  nameLable->set_text_color(checked ? rgb(255, 144, 0) : rgb(66, 69, 73));
  const std::string duration = video->duration.value_or("");
  lenLable->set_text(duration);
  // The 8 extra points leave 4 on each side of the centred text. A duration 30 wide gives a box 38
  // wide, from x 85 to 123.
  const double w = VmpMediaTextWidth(duration, 12);
  lenLable->set_frame(durationTextX(w + 8));
  shadeImageview->set_frame(durationTextX(w + 8));
  lenLable->set_hidden(duration.empty());
  thumbnail->setImageURL(video->still.value_or(""));
  infoLable->set_text("播放：" + video->vv.value_or(""));
}

void VMVideoRelate::buttonClick() {
  if (auto d = delegate.lock()) d->TapItem(index);
}

void VMVideoRelate::PlayerPageStyleSetting() {
  thumbnail->set_frame({0, 20, 138, 78});
  const double nameLeft = 138 + 10;
  nameLable->set_frame({nameLeft, 32, 145, 35});
  infoLable->set_frame({nameLeft, 32 + 35 + 10, 145, 12});
  infoLable->set_font(pui::Font("HelveticaNeue", 11));
  infoLable->set_text_color(rgb(135, 135, 135));
  // Replaces the colour setData() chose for the normal page; the checked colour is the same in
  // both styles.
  nameLable->set_text_color(checked ? rgb(255, 144, 0) : rgb(209, 209, 210));
  // Follows the larger thumbnail. The box now ends at x 134 and y 94 against thumbnail edges of
  // 138 and 98, the same 4 point margins as in the normal layout (123 and 79 against 127 and 83).
  // Like the score's shift, it counts on setData() having just placed both frames.
  lenLable->set_frame(moved(lenLable->frame(), 11, 15));
  shadeImageview->set_frame(moved(shadeImageview->frame(), 11, 15));
}

// ---------------------------------------------------------------- VMCellRelate

VMCellRelate::VMCellRelate() : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VMCellRelate::build() {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  set_background_color(pui::Color::white());
  // Two items 132 wide, set 146 apart, leave a gap of 14. The order in btnArr is left then right,
  // which loadIndex() relies on when it pairs n with an element.
  for (double x : {0.0, 146.0}) {
    auto item = std::make_shared<VMMediaRelate>(pui::Rect{kLeft + x, 0, VMMediaRelate::kWidth, VMMediaRelate::kHeight});
    item->build();
    item->set_background_color(pui::Color::clear());
    content_view()->add_subview(item);
    btnArr.push_back(item);
  }
  lineView = VmpMediaPageComon::createLineViewWithFrame({kLeft, 231, 273, 1}, content_view(), false);
}

void VMCellRelate::loadIndex(long row, const std::vector<std::shared_ptr<VmpRelateMedia>>& items,
                             const std::shared_ptr<TapRelateDelegate>& delegate) {
  for (int n = 0; n < 2; ++n) {
    auto& item = btnArr[n];
    const long at = 2 * row + n;
    item->delegate = delegate;
    item->index = static_cast<int>(at);
    // With 7 items, row 3 asks for element 6, the last one, and element 7, which becomes null and
    // blanks the right half.
    item->setData(at >= 0 && at < static_cast<long>(items.size()) ? items[at] : nullptr);
    // Comes after setData() because the style moves labels relative to the frames set there. A
    // change through setPlayerPage() therefore shows at the next loadIndex().
    if (playerPage) PlayerPageStyleSetting(*item, n);
  }
}

void VMCellRelate::PlayerPageStyleSetting(VMMediaRelate& item, int n) {
  set_background_color(pui::Color::clear());
  // The items start at x 34.5 and 180.5. The right one ends at 307.5, which is also where the
  // separator below ends (34.5 + 273).
  item.set_frame({kLeft + (n % 2 ? 160.5 : 14.5), 24, 127, 225});
  auto f = lineView->frame();
  lineView->set_frame({kLeft + 14.5, 254, 273, f.size.height});
  item.PlayerPageStyleSetting();
}

// ---------------------------------------------------------------- VMCellVideo

VMCellVideo::VMCellVideo() : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VMCellVideo::build() {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  set_background_color(pui::Color::white());
  auto item = std::make_shared<VMVideoRelate>(pui::Rect{kLeft, 0, 273, 94});
  item->build();
  item->set_background_color(pui::Color::clear());
  content_view()->add_subview(item);
  btnArr.push_back(item);
  lineView = VmpMediaPageComon::createLineViewWithFrame({kLeft, 94, 273, 1}, content_view(), false);
}

void VMCellVideo::loadIndex(long row, const std::vector<std::shared_ptr<VmpEntityRelateVideo>>& items,
                            const std::shared_ptr<TapRelateDelegate>& delegate, long selectedIndex) {
  // Needs build() to have run, as btnArr is empty until then.
  auto& item = btnArr[0];
  item->delegate = delegate;
  item->index = static_cast<int>(row);
  // Set on each load, before setData() picks the name's colour from it, so a reused row does not
  // keep the highlight of the video it showed before.
  item->checked = row == selectedIndex;
  item->setData(row >= 0 && row < static_cast<long>(items.size()) ? items[row] : nullptr);
  if (playerPage) PlayerPageStyleSetting(*item);
}

void VMCellVideo::PlayerPageStyleSetting(VMVideoRelate& item) {
  set_background_color(pui::Color::clear());
  // These frames are absolute, so repeating them on each load changes nothing; the relative shifts
  // are in the item's own method.
  item.set_frame({kLeft, 0, 303, 109});
  auto f = lineView->frame();
  lineView->set_frame({kLeft, 108, 303, f.size.height});
  item.PlayerPageStyleSetting();
}
