/*
 * Queues prompt requests and draws the front one through a single HUD inside a mask view. A
 * request is appended, then the front entry is copied to m_current, sized and filled by its type,
 * attached to a view and given a timed hide. When the HUD reports that it was hidden, the drawing
 * state is reset, the front entry is removed and the next one is shown. While a prompt is up,
 * m_current therefore matches the front of the queue, and the steps of that callback must keep
 * their order.
 */
#include "app/UI/Shell/VMVelPrompt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <typeinfo>

#include "app/UI/Shell/VMAppDelegate.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

// Guards the pointer only. The queue and the views have no lock of their own, so they rely on
// calls staying on the main thread.
std::mutex g_vel_prompt_mutex;
std::shared_ptr<VMVelPrompt> g_vel_prompt_shared; // guarded by g_vel_prompt_mutex

struct TextType {
  std::int32_t type;
  const char* text;
  float margin;
};

// Types drawn as one measured line of text.
constexpr TextType kSingleLine[] = {
    {3, "无法获取数据，请稍后再试", 12}, {7, "下载任务添加失败！", 12},     {9, "磁盘空间已满，无法继续下载", 10},
    {11, "图片保存失败!", 10},           {12, "已经是最后一页了", 10},       {13, "请您填写正确的联系方式", 10},
    {14, "需要填写问题描述", 10},        {15, "请输入用户名或邮箱", 12},     {16, "请输入密码", 12},
    {17, "账号或密码输入错误", 12},      {18, "请阅读并接受许可协议", 12},   {19, "注册成功", 12},
    {20, "注册失败，请稍后重试", 12},    {21, "评论内容不可以超过140字", 10}, {22, "请评分", 10},
    {24, "发布失败", 10},                {25, "收藏成功", 12},               {26, "已取消收藏", 12},
    {10002, "正在跳转到上次观看位置", 10},
};

struct ImageType {
  std::int32_t type;
  const char* image;
  const char* text;
};

constexpr ImageType kImage[] = {
    {2, "NetworkUnavilable", "网络不可用，请检查后重试"},
    {4, "wifi.png", "Wi-fi已连接"},
    {5, "IsUsing3GWLAN", "正在使用3G或4G网络"},
    {6, "succeed.png", "下载任务添加成功！"},
    {10, "succeed.png", "已成功保存到相册！"},
    {23, "succeed.png", "发布成功，审核中..."},
};

// One decimal is kept: 12.34 gives "12.3M". The size passed to snprintf cuts an extremely long
// number short instead of writing past the buffer.
std::string format_amount(double megabytes) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "下载任务添加失败，\n还需要%.1fM空间", megabytes);
  return buf;
}

// Goes through float first, so a value a hair below a whole number is rounded up to it before the
// floor: 344.99999999 gives 345, where a plain double floor gives 344.
double floor_float(double v) { return std::floor(static_cast<double>(static_cast<float>(v))); }

} // namespace

std::shared_ptr<VMVelPrompt> VMVelPrompt::sharedInstance() {
  std::lock_guard lock(g_vel_prompt_mutex);
  if (!g_vel_prompt_shared) {
    // init() needs weak_from_this(), which works only once a shared_ptr owns the object, so it
    // cannot run in the constructor. The mutex is held meanwhile and is not recursive: calling
    // sharedInstance() from init() would deadlock.
    g_vel_prompt_shared.reset(new VMVelPrompt());
    g_vel_prompt_shared->init();
  }
  return g_vel_prompt_shared;
}

void VMVelPrompt::releaseInstance() {
  // The instance is moved out under the lock and cleaned up after it, so the last reference is not
  // dropped while the mutex is held. A later sharedInstance() builds a new one with an empty
  // queue.
  std::shared_ptr<VMVelPrompt> gone;
  {
    std::lock_guard lock(g_vel_prompt_mutex);
    gone.swap(g_vel_prompt_shared);
  }
  if (gone) {
    pf::NotificationCenter::default_center().remove_observer(gone.get());
    gone->m_hud->cancelPendingHides();
  }
}

void VMVelPrompt::init() {
  m_mask = std::make_shared<pui::View>(pui::Rect{});
  m_mask->set_identifier("promptMask");
  m_mask->set_background_color(pui::Color::clear());
  m_mask->set_hidden(true);
  m_hud = std::make_shared<VMProgressHUD>(pui::Rect{});
  m_hud->setDelegate(weak_from_this());
  m_hud->setLabelText("");
  m_hud->setDetailsLabelText("");
  m_hud->setMode(VMProgressHUDMode::kIndeterminate);
  m_mask->add_subview(m_hud);
  // Captured weakly, so the observer block does not keep the instance alive after
  // releaseInstance().
  std::weak_ptr<VMVelPrompt> weak = weak_from_this();
  pf::NotificationCenter::default_center().add_observer(weak, kNoDiskSpaceNotification,
                                                        [weak](const pf::Notification&) {
                                                          if (auto self = weak.lock()) self->showPromptWithType(9, {});
                                                        });
}

std::shared_ptr<pui::View> VMVelPrompt::rootView() const {
  auto app = VMAppDelegate::defaultAppDelegate();
  // The key window is used only when there is no application delegate; a delegate without a window
  // gives null, and the prompt is then not queued.
  auto window = app ? app->window() : pui::Window::key_window();
  if (!window || !window->root_view_controller()) return nullptr;
  return window->root_view_controller()->view();
}

void VMVelPrompt::showPromptWithType(std::int32_t type, VMPromptSubInfo subInfo) {
  auto root = rootView();
  if (!root) return; // no window yet: nothing to show a prompt on
  showPromptWithType(type, std::move(subInfo), std::move(root));
}

void VMVelPrompt::showPromptWithType(std::int32_t type, VMPromptSubInfo subInfo, std::shared_ptr<pui::View> superView) {
  showPromptWithType(type, type == 0 ? kWaitingTime : kDefaultTime, std::move(subInfo), std::move(superView), 0);
}

void VMVelPrompt::showPromptWithType(std::int32_t type, VMPromptSubInfo subInfo, std::shared_ptr<pui::View> superView,
                                     float offset) {
  showPromptWithType(type, kDefaultTime, std::move(subInfo), std::move(superView), offset);
}

void VMVelPrompt::showPromptWithType(std::int32_t type, double forTime, VMPromptSubInfo subInfo,
                                     std::shared_ptr<pui::View> superView, float offset) {
  if (!superView) return;
  // Queued before anything is drawn, so a request that cannot be shown yet still gets its turn.
  // Equal types are not merged.
  m_queue.push_back(VMPromptEntity{type, forTime, std::move(subInfo), superView});
  showFirstWaitingPrompt(superView, offset);
}

// Draws the front entry on `view`, which may belong to a newer request: asking for a prompt on
// another view moves the current one there. m_current keeps the view the entry was queued with,
// and the spinner check compares against that one.
void VMVelPrompt::showFirstWaitingPrompt(const std::shared_ptr<pui::View>& view, float offset) {
  if (m_queue.empty()) return;
  // A waiting spinner on the same view is never disturbed.
  if (m_current && m_current->type == 0 && m_current->superView == view) return;
  const VMPromptEntity head = m_queue.front();
  m_current = head;
  prepare(head.type, head.subInfo);
  m_mask->set_hidden(false);
  const auto root = rootView();
  bool rootClass = false;
  if (root) {
    const pui::View& shown = *view;
    const pui::View& top = *root;
    // Compares the exact class, not the object: a different view of the root view's class also
    // takes the second branch, and a label does not.
    rootClass = typeid(shown) == typeid(top);
  }
  if (!rootClass && offset == 0) {
    if (head.type == 23) {
      const auto mask = m_mask->frame().size;
      m_hud->set_frame(pui::Rect{0, 0, mask.width, mask.height});
      const auto vf = view->frame().size;
      // The middle in the view's own coordinates, while center() is given in its parent's. For a
      // view at {100, 100, 400, 300} these are (200, 150) and (300, 250).
      m_hud->set_center(pui::Point{vf.width / 2, vf.height / 2});
    } else {
      m_hud->set_center(view->center());
    }
    view->add_subview(m_mask);
  } else {
    view->add_subview(m_mask);
    view->bring_subview_to_front(*m_mask);
    m_mask->bring_subview_to_front(*m_hud);
    if (offset != 0) {
      const auto size = m_hud->frame().size;
      const auto c = view->center();
      // Puts the HUD's top edge `offset` above the view's centre line. The spinner with offset 30
      // on a 1024x768 view gets x = 512 - 85 = 427 and y = 384 - 30 = 354.
      m_hud->set_frame(pui::Rect{c.x - size.width / 2, c.y - offset, size.width, size.height});
    }
  }
  m_hud->show(true);
  m_hud->hideAfterDelay(true, head.showForTime);
}

void VMVelPrompt::hidePromptWithType(std::int32_t type) {
  if (!m_current || m_current->type != type) return;
  // Dropped before the hide, which shows the next head at once here.
  m_hud->cancelPendingHides();
  // Cancelling after this call would also drop the hide just armed for the next head, which would
  // then stay on screen.
  m_hud->hide(true);
}

bool VMVelPrompt::isPromptInfoInWaittingList(std::int32_t type) const {
  for (const auto& e : m_queue) {
    if (e.type == type) return true;
  }
  return false;
}

void VMVelPrompt::hudWasHidden(VMProgressHUD& /*hud*/) {
  // Must come before the next show: a finished spinner still in m_current would make
  // showFirstWaitingPrompt return early for an entry on the same view.
  resetView();
  if (!m_queue.empty()) m_queue.pop_front();
  if (!m_queue.empty()) {
    auto view = m_queue.front().superView;
    // The offset is not stored in the queue entry, so a prompt that had to wait is shown without
    // it.
    showFirstWaitingPrompt(view, 0);
  }
}

// Leaves the queue alone, and the mask stays attached to its last view, only hidden. Prompts that
// set no mode or text of their own build on this state.
void VMVelPrompt::resetView() {
  m_current.reset();
  m_mask->set_hidden(true);
  m_mask->set_frame(pui::Rect{});
  m_hud->setLabelText("");
  m_hud->setDetailsLabelText("");
  m_hud->set_frame(pui::Rect{});
  m_hud->setMode(VMProgressHUDMode::kIndeterminate);
}

pui::Rect VMVelPrompt::frameWithSize(pui::Size size, double down) const {
  pui::Point c{512, 384};
  if (auto root = rootView()) c = root->center();
  double x = 0, y = 0;
  if (VMUtility_SystemInfo::currentSystemType() >= 8) {
    x = c.x - size.width / 2;
    y = c.y - size.height / 2;
  } else {
    x = c.y - size.width / 2;
    y = c.x - size.height / 2;
  }
  // A 223x123 box around (512, 384) starts at (400.5, 322.5), floored to (400, 322). `down` is
  // added after the floor, so a fraction in it is kept.
  return pui::Rect{floor_float(x), floor_float(y) + down, size.width, size.height};
}

void VMVelPrompt::setBox(const pui::Rect& box) {
  m_mask->set_frame(box);
  m_hud->set_frame(pui::Rect{0, 0, box.size.width, box.size.height});
  m_hud->setLabelFont(pui::Font::system(16));
  m_hud->setOpacity(0);
}

void VMVelPrompt::onlyLineTextPrompt(const std::string& text, float margin) {
  // The huge width keeps the text from wrapping, so the box follows its real length. Text measured
  // at 64x20 gives a box of 128x89.
  const auto measured =
      pui::TextLayout::make(text, pui::Font("HelveticaNeue", 16), 1e9, 1, pui::LineBreakMode::kClip).size();
  setBox(frameWithSize(pui::Size{measured.width + 64, measured.height + 69}));
  m_hud->setMargin(margin);
  m_hud->setMode(VMProgressHUDMode::kText);
  m_hud->setLabelText(text);
}

void VMVelPrompt::twoLinesPrompt(const std::string& text, float margin) {
  setBox(frameWithSize(pui::Size{223, 123}));
  m_hud->setMargin(margin);
  m_hud->setMode(VMProgressHUDMode::kText);
  m_hud->setLabelText(text);
}

void VMVelPrompt::imagePrompt(const std::string& text, float margin, const std::string& image, double down) {
  setBox(frameWithSize(pui::Size{243, 170}, down));
  m_hud->setMargin(margin);
  m_hud->setMode(VMProgressHUDMode::kCustomView);
  auto picture = VmpImageNamed(image);
  auto view = std::make_shared<pui::ImageView>(picture);
  view->set_identifier(image);
  m_hud->setCustomView(view);
  m_hud->setLabelText(text);
}

// Sets no mode: the spinner comes from the indeterminate mode that resetView() leaves behind.
void VMVelPrompt::spinnerPrompt(const std::string& text, float margin) {
  setBox(frameWithSize(pui::Size{80, 80}));
  m_hud->setMargin(margin);
  m_hud->setLabelText(text);
}

void VMVelPrompt::waitingViewOnly() {
  // Covers the landscape screen so that it takes every touch.
  m_mask->set_frame(pui::Rect{0, 0, 1024, 768});
  const auto c = pui::Point{512, 384};
  m_hud->set_frame(pui::Rect{c.x - 85, c.y - 60, 170, 120});
  m_hud->setLabelFont(pui::Font::system(16));
}

// The two tables are searched first, so a type listed there never reaches the switch. Extra info
// of the wrong kind is not an error: get_if returns null and a default is used, so type 8 with a
// string shows 0.0M and type 10003 with a number shows an empty name.
void VMVelPrompt::prepare(std::int32_t type, const VMPromptSubInfo& subInfo) {
  for (const auto& t : kSingleLine) {
    if (t.type == type) return onlyLineTextPrompt(t.text, t.margin);
  }
  for (const auto& t : kImage) {
    if (t.type != type) continue;
    const auto* point = std::get_if<pui::Point>(&subInfo);
    // Only type 2 can be moved down: a point with y = 50 takes its box from y = 299 to 349. The
    // other pictures ignore the point.
    return imagePrompt(t.text, 10, t.image, type == 2 && point ? point->y : 0);
  }
  switch (type) {
  case 0:
    return waitingViewOnly();
  case 1:
    return setBox(frameWithSize(pui::Size{80, 80}));
  case 8: {
    const auto* amount = std::get_if<double>(&subInfo);
    return twoLinesPrompt(format_amount(amount ? *amount : 0), 12);
  }
  case 10000:
    return spinnerPrompt("正在缓冲...", 10);
  case 10001:
    return spinnerPrompt("正在加载...", 10);
  case 10003: {
    const auto* name = std::get_if<std::string>(&subInfo);
    return twoLinesPrompt("即将为您播放\n" + (name ? *name : std::string()), 16);
  }
  case 10004:
    return twoLinesPrompt("正在边下边看，\n建议等待一会观看", 16);
  case 10005: {
    const auto* text = std::get_if<std::string>(&subInfo);
    return onlyLineTextPrompt(text ? *text : std::string(), 12);
  }
  default:
    return; // an unknown type shows the reset state for its time
  }
}
