/*
 * Lays out and fills the two programme rows of live TV. In both, build() makes the labels and
 * pictures and must run before refreshCell(), which uses them unchecked. Rows are reused, so a
 * refresh sets texts, pictures and colours again instead of relying on what the last programme
 * left. In the programme row a touch on the state button travels from the button's action through
 * stateButtonClicked() to the delegate, carrying the programme of the latest refresh; the booking
 * row reports nothing and works out its state from the clock.
 */
#include "app/UI/LiveTV/VmpLiveProgramCells.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <cstdlib>

namespace pui = platform::ui;

namespace {

const pui::Color kLine = pui::Color::rgba(200 / 255.0, 199 / 255.0, 204 / 255.0);
const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 99 / 255.0, 0);

std::shared_ptr<VmpCustomUILabel> label(const pui::Rect& frame, double size, const pui::Color& colour,
                                        pui::TextAlignment align = pui::TextAlignment::kLeft) {
  auto l = std::make_shared<VmpCustomUILabel>(frame);
  l->set_font(pui::Font::system(size));
  l->set_text_color(colour);
  l->set_text_alignment(align);
  l->set_user_interaction_enabled(false);
  return l;
}

std::shared_ptr<pui::ImageView> picture(const char* name, const pui::Rect& frame) {
  auto view = std::make_shared<pui::ImageView>(VmpImageNamed(name));
  view->set_frame(frame);
  return view;
}

std::string text(const std::optional<std::string>& s) { return s.value_or(std::string()); }

} // namespace

// A field that is absent in the entity becomes an empty string, so a record can't tell "absent"
// from "empty".
VmpLiveProgramRecord VmpLiveRecordOf(const VmpLiveProgramEntity& p) {
  VmpLiveProgramRecord r;
  r.programID = text(p.programID);
  r.liveID = text(p.liveID);
  r.liveName = text(p.liveName);
  r.timestamp = text(p.timestamp);
  r.endtimestamp = text(p.endtimestamp);
  r.time = text(p.time);
  r.name = text(p.name);
  r.status = text(p.status);
  return r;
}

VmpLiveMeidaTableViewCell::VmpLiveMeidaTableViewCell()
    : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VmpLiveMeidaTableViewCell::build() {
  set_frame(pui::Rect{0, 0, 710, kHeight});
  set_background_color(pui::Color::white(246 / 255.0));
  stateButton = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  stateButton->set_frame(pui::Rect{600, 0, 85, kHeight});
  stateImagView = std::make_shared<pui::ImageView>();
  stateImagView->set_frame(pui::Rect{4, 16, 81, 31});
  stateImagView->set_user_interaction_enabled(false);
  // The picture is added before the label, so the state text is drawn over it. Neither takes
  // touches, which leaves them to the button.
  stateButton->add_subview(stateImagView);
  stateLabel = label(pui::Rect{0, 0, 85, kHeight}, 14, pui::Color::white(0.2), pui::TextAlignment::kCenter);
  stateButton->add_subview(stateLabel);
  programTimeLabel = label(pui::Rect{44, 0, 80, kHeight}, 16, pui::Color::white(0.2));
  // The width is 600 - 20 - 102 = 478: the name runs from 102 to 580 and stops 20 before the
  // button at 600.
  programNameLabel = label(pui::Rect{102, 0, 600 - 20 - 102, kHeight}, 16, pui::Color::white(0.2));
  // A long name keeps its end: it is cut at its start.
  programNameLabel->set_line_break_mode(pui::LineBreakMode::kTruncateHead);
  content_view()->add_subview(programTimeLabel);
  content_view()->add_subview(programNameLabel);
  content_view()->add_subview(stateButton);
  // Half a point on a retina screen, one point on the others.
  const double lineH = platform::foundation::Device::current().screen().scale >= 2 ? 0.5 : 1;
  // The line ends on the row's lower edge: with a height of 0.5 it covers 61.5 to 62.
  auto line = std::make_shared<pui::View>(pui::Rect{20, kHeight - lineH, 660, lineH});
  line->set_identifier("programLine");
  line->set_background_color(kLine);
  content_view()->add_subview(line);
}

// isOrdered counts for status "4" alone; a booked programme that has ended still reads "已结束". An
// absent status is read as empty and falls through to the last text.
std::string VmpLiveMeidaTableViewCell::stateText(const VmpLiveProgramEntity& p) {
  const std::string status = text(p.status);
  if (status == "3") return "正在直播";
  if (status == "2") return "已结束";
  if (status == "4") return p.isOrdered ? "已预约" : "预约";
  return "暂不支持";
}

// A null programme clears programData and returns, so the texts and colours of the previous
// programme stay on the row.
void VmpLiveMeidaTableViewCell::refreshCell(const std::shared_ptr<VmpLiveProgramEntity>& program) {
  programData = program;
  if (!program) return;
  programTimeLabel->set_text(text(program->time));
  programNameLabel->set_text(text(program->name));
  // Back to the dark colour first: a reused row may still have the grey of an ended programme, and
  // just the "2" case below sets a colour again.
  programTimeLabel->set_text_color(pui::Color::white(0.2));
  programNameLabel->set_text_color(pui::Color::white(0.2));
  const std::string status = text(program->status);
  const std::string state = stateText(*program);
  stateLabel->set_text(state);
  stateButton->set_identifier("programState:" + text(program->programID));
  if (status == "3") {
    stateImagView->set_image(VmpImageNamed("live_playing.png"));
    stateLabel->set_text_color(pui::Color::white());
  } else if (status == "4" && !program->isOrdered) {
    stateImagView->set_image(VmpImageNamed("live_order_no.png"));
    stateLabel->set_text_color(kOrange);
  } else {
    // Ended, booked and unsupported programmes share this picture; of these, only an ended one has
    // its time and name greyed.
    stateImagView->set_image(VmpImageNamed("live_order_ed.png"));
    stateLabel->set_text_color(pui::Color::white(0.2));
    if (status == "2") {
      programTimeLabel->set_text_color(pui::Color::white(0.6));
      programNameLabel->set_text_color(pui::Color::white(0.6));
    }
  }
  // The previous refresh's action is taken off before a new one is added; otherwise a row reused
  // three times would report one touch three times.
  stateButton->remove_action(m_token);
  // The button belongs to the cell and keeps the action, so a strong pointer here would form a
  // cycle and the cell would never be freed. shared_from_this() also requires that the cell is
  // held by a shared_ptr.
  std::weak_ptr<VmpLiveMeidaTableViewCell> weak = std::static_pointer_cast<VmpLiveMeidaTableViewCell>(shared_from_this());
  m_token = stateButton->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->stateButtonClicked();
  });
}

// programData is read at the time of the touch. If the delegate is gone, the touch does nothing.
void VmpLiveMeidaTableViewCell::stateButtonClicked() {
  if (auto d = m_delegate.lock()) d->meidaCellButtonClicked(programData);
}

VmpLiveOrderTableViewCell::VmpLiveOrderTableViewCell()
    : TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {}

void VmpLiveOrderTableViewCell::build() {
  set_frame(pui::Rect{0, 0, 1024, kHeight});
  startTimeLabel = label(pui::Rect{30, 25, 100, 40}, 16, pui::Color::white(0.2));
  startTimeLabel->setVerticalAlignment(0);
  // The width is 913 - 10 - 85 = 818, so the name ends at 903, 10 before the state pictures.
  programNameLabel = label(pui::Rect{85, 25, 913 - 10 - 85, 40}, 16, pui::Color::white(0.2));
  programNameLabel->setVerticalAlignment(0);
  liveNameLabel = label(pui::Rect{30, 47, 500, 40}, 14, pui::Color::white(0.6));
  liveNameLabel->setVerticalAlignment(0);
  // Both state pictures and the label share one frame. The label comes last in the list below and
  // so lies on top; refreshStateLabelWithPlaying() picks which picture is seen.
  playingStateView = picture("live_playing.png", pui::Rect{913, 27, 81, 29});
  noPlayingStateView = picture("live_order_ed.png", pui::Rect{913, 27, 81, 29});
  stateLabel = label(pui::Rect{913, 27, 81, 29}, 14, pui::Color::white(0.4), pui::TextAlignment::kCenter);
  for (const auto& v : std::initializer_list<std::shared_ptr<pui::View>>{
           startTimeLabel, programNameLabel, liveNameLabel, playingStateView, noPlayingStateView, stateLabel})
    content_view()->add_subview(v);
  auto line = std::make_shared<pui::View>(pui::Rect{25, kHeight - 1, 974, 1});
  line->set_background_color(kLine);
  content_view()->add_subview(line);
}

// The comparison is strict: for "1000" the programme has not started at 1000 but has at 1000.5.
// Text that isn't a number, or is empty, reads as 0 and so counts as started.
bool VmpLiveOrderTableViewCell::isProgramStartWithStartTime(const std::string& startTime) {
  const double now = platform::Clock::current()->wall_now().seconds_since_1970;
  return now > std::strtod(startTime.c_str(), nullptr);
}

// The state is worked out at the moment of this call; a row on screen goes from "未开播" to "正在直播"
// when it is next refreshed, not by itself.
void VmpLiveOrderTableViewCell::refreshCell(const VmpLiveProgramRecord& booking) {
  startTimeLabel->set_text(booking.time);
  programNameLabel->set_text(booking.name);
  liveNameLabel->set_text(booking.liveName);
  refreshStateLabelWithPlaying(isProgramStartWithStartTime(booking.timestamp));
}

// The two flags are opposites, so exactly one picture shows after this call.
void VmpLiveOrderTableViewCell::refreshStateLabelWithPlaying(bool started) {
  playingStateView->set_hidden(!started);
  noPlayingStateView->set_hidden(started);
  stateLabel->set_text(started ? "正在直播" : "未开播");
  stateLabel->set_text_color(started ? pui::Color::white() : pui::Color::white(0.4));
}

// Call it after refreshCell(), which would bring a picture and the text back.
void VmpLiveOrderTableViewCell::hideOrderState() {
  playingStateView->set_hidden(true);
  noPlayingStateView->set_hidden(true);
  stateLabel->set_text({});
}
