#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

#include "platform/Device.h"
#include "platform/PlatformLog.h"

#include <gtest/gtest.h>

#include <sstream>

namespace platform::ui {
namespace {

using Log = std::vector<std::string>;

// Records its lifecycle calls as "name:event".
class Probe : public ViewController {
public:
  Probe(std::string name, std::shared_ptr<Log> log)
      : m_name(std::move(name)), m_log(std::move(log)) {
    set_title(m_name);
  }

protected:
  void view_did_load() override { m_log->push_back(m_name + ":load"); }
  void view_will_appear(bool) override { m_log->push_back(m_name + ":will-appear"); }
  void view_did_appear(bool) override { m_log->push_back(m_name + ":did-appear"); }
  void view_will_disappear(bool) override { m_log->push_back(m_name + ":will-disappear"); }
  void view_did_disappear(bool) override { m_log->push_back(m_name + ":did-disappear"); }

private:
  std::string m_name;
  std::shared_ptr<Log> m_log;
};

class Controllers : public ::testing::Test {
protected:
  std::shared_ptr<Probe> probe(const std::string& name) {
    return std::make_shared<Probe>(name, log);
  }
  Log take() { return std::exchange(*log, {}); }

  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Window> window = Window::make();
  ScopedLogSink quiet{[](std::string_view) {}};
};

TEST_F(Controllers, RootAppearsWhenTheWindowIsShownAndSwaps) {
  auto a = probe("a"), b = probe("b");
  window->set_root_view_controller(a);
  EXPECT_EQ(take(), (Log{"a:load"})); // loaded, but the window is hidden
  window->make_key_and_visible();
  EXPECT_EQ(take(), (Log{"a:will-appear", "a:did-appear"}));
  EXPECT_TRUE(window->is_key_window());
  EXPECT_EQ(Window::key_window(), window);
  window->set_root_view_controller(b);
  EXPECT_EQ(take(), (Log{"b:load", "a:will-disappear", "b:will-appear", "a:did-disappear",
                         "b:did-appear"}));
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->frame(), window->bounds());
}

TEST_F(Controllers, NavigationPushPopMovesAppearanceAndBar) {
  auto root = probe("root"), detail = probe("detail"), more = probe("more");
  auto nav = NavigationController::make(root);
  window->set_root_view_controller(nav);
  window->make_key_and_visible();
  take();
  nav->push(detail);
  EXPECT_EQ(take(), (Log{"detail:load", "root:will-disappear", "detail:will-appear",
                         "root:did-disappear", "detail:did-appear"}));
  EXPECT_EQ(detail->navigation_controller(), nav);
  EXPECT_EQ(detail->view()->frame(), window->bounds()); // under the bar (system 8.4)
  EXPECT_EQ(root->view()->superview(), nullptr);
  EXPECT_FALSE(nav->back_button()->hidden());
  EXPECT_EQ(nav->back_button()->current_title(), "root");

  nav->push(more);
  nav->push(more); // already in the stack: ignored
  EXPECT_EQ(nav->view_controllers().size(), 3u);
  take();
  // The back button pops like a user would.
  window->tap(nav->back_button()->convert_point_to(Point{5, 5}, window.get()));
  EXPECT_EQ(take(), (Log{"more:will-disappear", "detail:will-appear", "more:did-disappear",
                         "detail:did-appear"}));
  EXPECT_EQ(more->parent(), nullptr);
  EXPECT_EQ(nav->pop_to_root(), (std::vector<std::shared_ptr<ViewController>>{detail}));
  EXPECT_EQ(nav->top_view_controller(), root);
  EXPECT_EQ(nav->pop(), nullptr); // the root stays
  EXPECT_TRUE(nav->back_button()->hidden());

  nav->set_navigation_bar_hidden(true);
  EXPECT_EQ(root->view()->frame(), window->bounds());
}

// From system 7.0 the top view fills the screen and the 44-point bar lies
// over it below the status bar, its backdrop reaching up to the top; before
// 7.0 the view starts below the bar. A hidden bar leaves the whole screen.
TEST_F(Controllers, NavigationLaysTheTopOutAsTheSystemVersionDoes) {
  const std::string saved = foundation::Device::current().system_version();
  struct Case {
    const char* version;
    Rect content, bar;
    bool backdrop;
  };
  const Case cases[] = {
      {"8.4", {0, 0, 1024, 768}, {0, 20, 1024, 44}, true},
      {"7.0", {0, 0, 1024, 768}, {0, 20, 1024, 44}, true},
      {"6.1", {0, 44, 1024, 724}, {0, 0, 1024, 44}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    foundation::Device::current().set_system_version(c.version);
    auto root = probe("root"), detail = probe("detail");
    auto nav = NavigationController::make(root);
    window->set_root_view_controller(nav);
    window->make_key_and_visible();
    EXPECT_EQ(root->view()->frame(), c.content);
    nav->push(detail);
    EXPECT_EQ(detail->view()->frame(), c.content);
    EXPECT_EQ(nav->navigation_bar()->frame(), c.bar);
    auto backdrop = nav->view()->view_with_identifier("navigation-bar-backdrop");
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(!backdrop->hidden(), c.backdrop);
    // The page's own top edge shows under the bar (and only there).
    auto top = std::make_shared<Button>(Rect{0, 0, 1024, 70}, "top");
    detail->view()->add_subview(top);
    EXPECT_EQ(window->hit_test(Point{500, 66}), top);
    EXPECT_NE(window->hit_test(Point{500, 40}), top);
    nav->set_navigation_bar_hidden(true);
    EXPECT_EQ(detail->view()->frame(), window->bounds());
    EXPECT_TRUE(backdrop->hidden());
  }
  foundation::Device::current().set_system_version(saved);
}

// A navigation item's title view is drawn in the middle of the bar, at its
// own size, in place of the title; the previous top's goes with it.
TEST_F(Controllers, TheTopsTitleViewTakesTheMiddleOfTheBar) {
  auto root = probe("root"), detail = probe("detail");
  auto nav = NavigationController::make(root);
  window->set_root_view_controller(nav);
  window->make_key_and_visible();
  auto tabs = std::make_shared<View>(Rect{0, 0, 387, 29});
  tabs->set_identifier("tabs");
  root->navigation_item().set_title_view(tabs);
  EXPECT_EQ(tabs->superview(), nav->navigation_bar());
  EXPECT_EQ(tabs->frame(), (Rect{318.5, 7.5, 387, 29}));
  EXPECT_EQ(window->hit_test(Point{512, 20 + 22}), tabs);
  // The title label's line in the bar's dump, empty when there is none.
  auto titleLine = [&](const std::string& title) {
    std::istringstream lines(dump_tree(*nav->navigation_bar(), DumpHidden::kShowAll));
    for (std::string line; std::getline(lines, line);)
      if (line.find("Label") != std::string::npos &&
          line.find('"' + title + '"') != std::string::npos)
        return line;
    return std::string();
  };
  EXPECT_NE(titleLine("root").find("hidden"), std::string::npos) << "the title gives way";

  nav->push(detail);
  EXPECT_EQ(tabs->superview(), nullptr);
  EXPECT_EQ(titleLine("detail").find("hidden"), std::string::npos);
  nav->pop();
  EXPECT_EQ(tabs->superview(), nav->navigation_bar());
  root->navigation_item().set_title_view(nullptr);
  EXPECT_EQ(tabs->superview(), nullptr);
}

// A navigation item's left items take the back button's place from the
// bar's left edge: a negative fixed space pulls the next item toward the
// edge, a picture item is a button drawn in its tint (system 7.0 on) that
// acts on a tap, a custom view keeps its size. A top without items shows
// the back button again.
TEST_F(Controllers, LeftItemsTakeTheBackButtonsPlaceFromTheBarsEdge) {
  auto root = probe("root"), detail = probe("detail");
  auto nav = NavigationController::make(root);
  window->set_root_view_controller(nav);
  window->make_key_and_visible();
  // A chevron-like picture: its right half drawn (red), its left half clear.
  Image picture(44, 44);
  for (int y = 0; y < 44; ++y)
    for (int x = 22; x < 44; ++x)
      picture.set_pixel(x, y, Rgba8{255, 0, 0, 255});
  int pressed = 0;
  auto back = BarButtonItem::with_image(std::make_shared<const Image>(picture), [&] { ++pressed; });
  back->set_tint_color(Color::dark_gray());
  auto tag = std::make_shared<View>(Rect{0, 0, 30, 24});
  root->navigation_item().set_left_bar_button_items(
      {BarButtonItem::fixed_space(-10), back, BarButtonItem::with_custom_view(tag)});
  auto bar = nav->navigation_bar();
  ASSERT_EQ(back->view()->superview(), bar);
  EXPECT_EQ(back->view()->frame(), (Rect{10, 0, 44, 44}));
  EXPECT_EQ(tag->frame(), (Rect{10 + 44 + 8, 10, 30, 24}));
  EXPECT_TRUE(nav->back_button()->hidden());

  // Drawn on the screen in the tint, where the picture has its shape.
  const Image screen = Renderer::render(*nav->view());
  EXPECT_EQ(screen.pixel(10 + 33, 20 + 22), Rgba8::from(Color::dark_gray()));
  EXPECT_GT(screen.pixel(10 + 5, 20 + 22).r, 200) << "the clear half shows the bar";
  window->tap(Point{10 + 33, 20 + 22});
  EXPECT_EQ(pressed, 1);

  // A pushed page without items: the back button; popped: the items again.
  nav->push(detail);
  EXPECT_EQ(back->view()->superview(), nullptr);
  EXPECT_FALSE(nav->back_button()->hidden());
  nav->pop();
  EXPECT_EQ(back->view()->superview(), bar);
  EXPECT_TRUE(nav->back_button()->hidden());
  root->navigation_item().set_left_bar_button_items({});
  EXPECT_EQ(tag->superview(), nullptr);

  // Before 7.0 a bar picture is drawn as it is.
  const std::string saved = foundation::Device::current().system_version();
  foundation::Device::current().set_system_version("6.1");
  auto old = BarButtonItem::with_image(std::make_shared<const Image>(picture), {});
  old->set_tint_color(Color::dark_gray());
  EXPECT_EQ(*std::static_pointer_cast<Button>(old->view())->image(ControlState::kNormal), picture);
  foundation::Device::current().set_system_version(saved);
}

TEST_F(Controllers, TabSelectionAsksAndSwitches) {
  auto one = probe("one"), two = probe("two"), three = probe("three");
  auto tabs = std::make_shared<TabBarController>();
  tabs->set_view_controllers({one, two, three});
  window->set_root_view_controller(tabs);
  window->make_key_and_visible();
  EXPECT_EQ(take(), (Log{"one:load", "one:will-appear", "one:did-appear"}));
  std::vector<std::string> asked, selected;
  tabs->should_select = [&](TabBarController&, ViewController& vc) {
    asked.push_back(vc.title());
    return vc.title() != "three";
  };
  tabs->on_select = [&](TabBarController&, ViewController& vc) { selected.push_back(vc.title()); };
  auto tap_tab = [&](size_t i) {
    window->tap(tabs->tab_button(i)->convert_point_to(Point{10, 10}, window.get()));
  };
  tap_tab(1);
  tap_tab(2); // refused
  EXPECT_EQ(asked, (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(selected, (std::vector<std::string>{"two"}));
  EXPECT_EQ(tabs->selected_view_controller(), two);
  EXPECT_TRUE(tabs->tab_button(1)->selected());
  EXPECT_FALSE(tabs->tab_button(0)->selected());
  EXPECT_EQ(take(), (Log{"two:load", "one:will-disappear", "two:will-appear", "one:did-disappear",
                         "two:did-appear"}));
  tabs->set_selected_index(7); // out of range: ignored
  EXPECT_EQ(tabs->selected_index(), 1u);
  EXPECT_EQ(two->tab_bar_controller(), tabs);
  EXPECT_EQ(two->view()->frame(), (Rect{0, 0, 1024, 719}));
}

TEST_F(Controllers, PresentAndDismissFromAnyLevel) {
  auto root = probe("root"), modal = probe("modal"), second = probe("second");
  auto nav = NavigationController::make(root);
  // Not in a window yet: refused.
  EXPECT_FALSE(root->present(modal, true));
  window->set_root_view_controller(nav);
  window->make_key_and_visible();
  take();
  bool done = false;
  EXPECT_TRUE(root->present(modal, true, [&] { done = true; }));
  EXPECT_TRUE(done);
  EXPECT_EQ(take(), (Log{"modal:load", "root:will-disappear", "modal:will-appear",
                         "modal:did-appear", "root:did-disappear"}));
  // The navigation controller (the context) presents on the child's behalf.
  EXPECT_EQ(nav->presented_view_controller(), modal);
  EXPECT_EQ(root->presented_view_controller(), modal);
  EXPECT_EQ(modal->presenting_view_controller(), nav);
  EXPECT_EQ(nav->visible_view_controller(), modal);
  EXPECT_EQ(window->subviews().back(), modal->view());
  EXPECT_FALSE(root->present(second, false)); // already presenting
  EXPECT_TRUE(modal->present(second, false));
  EXPECT_EQ(modal->presented_view_controller(), second);

  // A controller that presents dismisses what it presents...
  modal->dismiss(false);
  EXPECT_EQ(second->view()->superview(), nullptr);
  EXPECT_EQ(nav->presented_view_controller(), modal);
  // ...and the first presenter takes the whole chain down.
  EXPECT_TRUE(modal->present(second, false));
  root->dismiss(false);
  EXPECT_EQ(nav->presented_view_controller(), nullptr);
  EXPECT_EQ(second->presenting_view_controller(), nullptr);
  EXPECT_EQ(modal->view()->superview(), nullptr);
  EXPECT_EQ(second->view()->superview(), nullptr);
  EXPECT_TRUE(root->is_visible());
  EXPECT_FALSE(modal->is_visible());
}

TEST_F(Controllers, FullScreenPresentationCoversThePresenter) {
  auto root = probe("root"), modal = probe("modal"), sheet = probe("sheet");
  window->set_root_view_controller(root);
  window->make_key_and_visible();
  take();
  root->present(modal, false);
  EXPECT_EQ(take(), (Log{"modal:load", "root:will-disappear", "modal:will-appear",
                         "modal:did-appear", "root:did-disappear"}));
  root->dismiss(false);
  EXPECT_EQ(take(), (Log{"modal:will-disappear", "root:will-appear", "modal:did-disappear",
                         "root:did-appear"}));
  sheet->set_modal_presentation_style(PresentationStyle::kFormSheet);
  root->present(sheet, false);
  EXPECT_EQ(take(),
            (Log{"sheet:load", "sheet:will-appear", "sheet:did-appear"})); // root stays visible
  EXPECT_EQ(sheet->view()->frame(), (Rect{242, 74, 540, 620}));
}

// Under a full-screen presentation the presenter's views are not on screen:
// not drawn (a page whose top strip is see-through shows no header of the
// page below), not hit, not in the window's dump; dismissal puts them back
// in their place, under what the window holds above them.
TEST_F(Controllers, FullScreenPresentationTakesThePresenterOutOfTheWindow) {
  auto root = probe("root"), modal = probe("modal"), second = probe("second"),
       sheet = probe("sheet");
  window->set_root_view_controller(root);
  window->make_key_and_visible();
  auto header = std::make_shared<Button>(Rect{0, 0, 1024, 44}, "Header");
  header->set_background_color(Color::rgba(1, 0, 0));
  int header_taps = 0;
  header->add_action(ControlEvent::kTouchUpInside, [&](Control&) { ++header_taps; });
  root->view()->add_subview(header);
  auto overlay =
      std::make_shared<View>(Rect{0, 700, 10, 10}); // a view the window holds above the root's
  window->add_subview(overlay);
  take();

  // The presented page draws nothing in its top 20 points.
  modal->view()->set_background_color(Color::clear());
  auto panel = std::make_shared<View>(Rect{0, 20, 1024, 748});
  panel->set_background_color(Color::white());
  modal->view()->add_subview(panel);
  take();
  ASSERT_TRUE(root->present(modal, false));
  EXPECT_EQ(take(), (Log{"root:will-disappear", "modal:will-appear", "modal:did-appear",
                         "root:did-disappear"}));
  EXPECT_EQ(root->view()->window(), nullptr);
  EXPECT_EQ(header->window(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{overlay, modal->view()}));
  const Image shot = Renderer::render(*window, Color::black());
  EXPECT_EQ(shot.pixel(500, 10).r, 0) << "the header shows through the strip";
  window->tap(Point{500, 10});
  EXPECT_EQ(header_taps, 0);
  EXPECT_EQ(dump_tree(*window).find("Header"), std::string::npos);

  // A presentation over the presentation covers the first one the same way.
  ASSERT_TRUE(modal->present(second, false));
  EXPECT_EQ(modal->view()->window(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{overlay, second->view()}));
  modal->dismiss(false);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{overlay, modal->view()}));

  take();
  root->dismiss(false);
  EXPECT_EQ(take(), (Log{"modal:will-disappear", "root:will-appear", "modal:did-disappear",
                         "root:did-appear"}));
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{root->view(), overlay}));
  window->tap(Point{500, 10});
  EXPECT_EQ(header_taps, 1);

  // A form sheet leaves the page below on screen.
  sheet->set_modal_presentation_style(PresentationStyle::kFormSheet);
  ASSERT_TRUE(root->present(sheet, false));
  EXPECT_EQ(root->view()->window(), window);
  root->dismiss(false);

  // A root replaced while it presented does not come back on dismissal.
  ASSERT_TRUE(root->present(modal, false));
  auto other = probe("other");
  window->set_root_view_controller(other);
  root->dismiss(false);
  EXPECT_EQ(root->view()->superview(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{overlay, other->view()}));
}

TEST_F(Controllers, AlertsAreRecordedAndAnswered) {
  AlertController::clear_history();
  auto root = probe("root");
  window->set_root_view_controller(root);
  window->make_key_and_visible();
  std::vector<std::string> answers;
  auto alert = AlertController::make("Delete?", "The download will be removed.");
  alert->add_action("Cancel", AlertController::ActionStyle::kCancel,
                    [&] { answers.push_back("cancel"); });
  alert->add_action("Delete", AlertController::ActionStyle::kDestructive, [&] {
    // The alert is gone before the handler runs.
    answers.push_back(root->presented_view_controller() ? "delete-while-shown" : "delete");
  });
  EXPECT_FALSE(alert->tap_action(0)); // not on screen
  ASSERT_TRUE(root->present(alert, true));
  ASSERT_EQ(AlertController::visible().size(), 1u);
  EXPECT_TRUE(root->is_visible());
  EXPECT_TRUE(alert->tap_action("Delete"));
  EXPECT_EQ(answers, (std::vector<std::string>{"delete"}));
  EXPECT_TRUE(AlertController::visible().empty());
  ASSERT_EQ(AlertController::history().size(), 1u);
  EXPECT_EQ(AlertController::history()[0].title, "Delete?");
  EXPECT_EQ(AlertController::history()[0].buttons, (std::vector<std::string>{"Cancel", "Delete"}));

  // Its buttons answer a tap through the window too.
  auto again = AlertController::make("Retry?", "");
  again->add_action("OK", AlertController::ActionStyle::kDefault, [&] { answers.push_back("ok"); });
  root->present(again, false);
  auto box = again->view()->view_with_identifier("alert-box");
  ASSERT_TRUE(box);
  window->tap(box->convert_point_to(Point{135, box->bounds().size.height - 10}, window.get()));
  EXPECT_EQ(answers.back(), "ok");
  EXPECT_EQ(root->presented_view_controller(), nullptr);
}

// On the tablet an action sheet shows no cancel button, one button a row;
// a tap beside the sheet is its cancel, a tap on its title does nothing.
TEST_F(Controllers, ASheetHidesItsCancelAndATapBesideItCancels) {
  auto root = probe("root");
  window->set_root_view_controller(root);
  window->make_key_and_visible();
  std::vector<std::string> answers;
  const auto make_sheet = [&] {
    auto sheet = AlertController::make("Log out?", "", AlertController::Style::kActionSheet);
    sheet->add_action("OK", AlertController::ActionStyle::kDestructive,
                      [&] { answers.push_back("ok"); });
    sheet->add_action("Back", AlertController::ActionStyle::kDefault,
                      [&] { answers.push_back("back"); });
    sheet->add_action("Cancel", AlertController::ActionStyle::kCancel,
                      [&] { answers.push_back("cancel"); });
    return sheet;
  };
  auto sheet = make_sheet();
  root->present(sheet, false);
  auto box = sheet->view()->view_with_identifier("alert-box");
  ASSERT_TRUE(box);
  std::vector<std::string> titles;
  for (const auto& v : box->subviews())
    if (auto b = std::dynamic_pointer_cast<Button>(v)) {
      titles.push_back(b->current_title());
      EXPECT_EQ(b->frame().size.width, AlertController::kBoxWidth) << b->current_title();
    }
  EXPECT_EQ(titles, (std::vector<std::string>{"OK", "Back"}));
  EXPECT_EQ(sheet->button_titles(), (std::vector<std::string>{"OK", "Back", "Cancel"}));

  window->tap(box->convert_point_to(Point{135, 25}, window.get())); // its title
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(root->presented_view_controller(), sheet);
  window->tap(Point{20, 20});
  EXPECT_EQ(answers, (std::vector<std::string>{"cancel"}));
  EXPECT_EQ(root->presented_view_controller(), nullptr);

  auto again = make_sheet();
  root->present(again, false);
  box = again->view()->view_with_identifier("alert-box");
  window->tap(box->convert_point_to(Point{135, box->bounds().size.height - 10}, window.get()));
  EXPECT_EQ(answers.back(), "back");
}

TEST_F(Controllers, DumpShowsTheControllerTree) {
  auto root = probe("Home"), detail = probe("Detail");
  auto nav = NavigationController::make(root);
  window->set_root_view_controller(nav);
  window->make_key_and_visible();
  nav->push(detail);
  auto alert = AlertController::make("Hi", "");
  detail->present(alert, false);
  EXPECT_EQ(dump_controllers(*nav), "NavigationController [appeared]\n"
                                    "  ViewController \"Home\" [disappeared]\n"
                                    "  ViewController \"Detail\" [appeared]\n"
                                    "  presents:\n"
                                    "    AlertController \"Hi\" [appeared]\n");
}

} // namespace
} // namespace platform::ui
