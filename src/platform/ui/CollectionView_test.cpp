/*
 * Checks the flow layout's arithmetic on its own, then a collection view in a window, driven
 * through scrolling, taps and a reload. Items is both data source and delegate: it sets up the
 * cells it dequeues and logs the selection callbacks, while the registered factory counts the
 * cells created. The collection view test is one sequence, whose later steps depend on the offset
 * and selection left by earlier ones.
 */
#include "platform/ui/CollectionView.h"

#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

TEST(CollectionViewFlowLayout, PlacesItemsInLines) {
  struct Case {
    const char* name;
    ScrollDirection direction;
    Size view;
    EdgeInsets inset;
    std::vector<int> counts;
    std::vector<Rect> first_section;  // frames of section 0
    Size content;
  };
  // Items 100x50, spacing 10 between items and between lines.
  const Case cases[] = {
      {"full rows spread edge to edge, the last keeps the minimum",
       ScrollDirection::kVertical, {340, 500}, {}, {4},
       {{0, 0, 100, 50}, {120, 0, 100, 50}, {240, 0, 100, 50}, {0, 60, 100, 50}}, {340, 110}},
      {"insets narrow the line and pad the section",
       ScrollDirection::kVertical, {340, 500}, {5, 20, 5, 20}, {3},
       {{20, 5, 100, 50}, {220, 5, 100, 50}, {20, 65, 100, 50}}, {340, 120}},
      {"an item wider than the line gets a line of its own",
       ScrollDirection::kVertical, {80, 500}, {}, {2},
       {{0, 0, 100, 50}, {0, 60, 100, 50}}, {80, 110}},
      {"horizontal: columns top to bottom",
       ScrollDirection::kHorizontal, {500, 110}, {}, {3},
       {{0, 0, 100, 50}, {0, 60, 100, 50}, {110, 0, 100, 50}}, {210, 110}},
      {"sections follow one another",
       ScrollDirection::kVertical, {340, 500}, {10, 0, 10, 0}, {1, 0},
       {{0, 10, 100, 50}}, {340, 90}},
  };
  // Only section 0's frames are compared; later sections show up in the content size. In the last
  // case the empty second section adds insets of 10 + 10 to the first one's 10 + 50 + 10, giving
  // 90.
  for (const auto& c : cases) {
    CollectionViewFlowLayout layout;
    layout.set_item_size({100, 50});
    layout.set_scroll_direction(c.direction);
    layout.set_section_inset(c.inset);
    layout.prepare(c.counts, c.view);
    for (size_t i = 0; i < c.first_section.size(); ++i) {
      EXPECT_EQ(layout.frame_for_item(IndexPath{0, int(i)}), c.first_section[i]) << c.name << " item " << i;
    }
    EXPECT_EQ(layout.content_size(), c.content) << c.name;
  }
}

// The 80-point item sets the line height, so the 40-point ones start at (80 - 40) / 2 = 20. The
// three fit on one line, which is also the last, so the spacing stays at 10.
TEST(CollectionViewFlowLayout, MixedSizesCentreAcrossTheLine) {
  CollectionViewFlowLayout layout;
  layout.size_for_item = [](const IndexPath& ip) { return ip.row == 1 ? Size{50, 80} : Size{50, 40}; };
  layout.prepare({3}, {200, 300});
  EXPECT_EQ(layout.frame_for_item({0, 0}), (Rect{0, 20, 50, 40}));
  EXPECT_EQ(layout.frame_for_item({0, 1}), (Rect{60, 0, 50, 80}));
  // The rect spans x 55 to 65: item 0 ends at 50 and item 1 starts at 60.
  EXPECT_EQ(layout.items_in_rect(Rect{55, 0, 10, 10}), (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(layout.item_at_point({5, 5}), std::nullopt);  // above the shorter item
  EXPECT_EQ(layout.frame_for_item({0, 9}), Rect{});
}

class Items : public CollectionViewDataSource, public CollectionViewDelegate {
public:
  int count = 60;
  int made = 0;
  std::vector<std::string> log;
  int number_of_items(CollectionView&, int) override { return count; }
  std::shared_ptr<CollectionViewCell> cell_for_item(CollectionView& cv, const IndexPath& ip) override {
    auto cell = cv.dequeue_reusable_cell("item");
    // The tag tells which row a cell was last set up for, so a recycled cell that skipped this
    // step would show its old row.
    cell->set_tag(ip.row);
    return cell;
  }
  void did_select_item(CollectionView&, const IndexPath& ip) override { log.push_back("select" + to_string(ip)); }
  void did_deselect_item(CollectionView&, const IndexPath& ip) override { log.push_back("deselect" + to_string(ip)); }
};

TEST(CollectionView, ReusesCellsAndSelectsByTap) {
  auto window = Window::make(Rect{0, 0, 340, 120});
  window->set_hidden(false);
  CollectionViewFlowLayout layout;
  layout.set_item_size({100, 50});
  auto cv = std::make_shared<CollectionView>(Rect{0, 0, 340, 120}, layout);
  window->add_subview(cv);
  auto items = std::make_shared<Items>();
  cv->register_cell("item", [&] {
    ++items->made;
    return std::make_shared<CollectionViewCell>();
  });
  cv->set_data_source(items);
  cv->set_collection_delegate(items);

  // Rows at 0, 60, 120: two rows show (120 is outside the half-open bounds).
  EXPECT_EQ(cv->index_paths_for_visible_items().size(), 6u);
  EXPECT_EQ(items->made, 6);
  // 60 items at three a row make 20 rows: 20 * 50 + 19 * 10 = 1190.
  EXPECT_EQ(cv->content_size(), (Size{340, 1190}));
  // Row 10 starts at 600, so items 30 to 35 show. The count of made cells staying at 6 proves that
  // the first six were recycled.
  cv->set_content_offset(Point{0, 600});
  auto visible = cv->index_paths_for_visible_items();
  ASSERT_EQ(visible.size(), 6u);
  EXPECT_EQ(visible.front(), (IndexPath{0, 30}));
  EXPECT_EQ(items->made, 6);
  EXPECT_EQ(cv->cell_for_item(IndexPath{0, 31})->tag(), 31);

  // Taps are in window points and the offset of 600 is added to reach content: y 80 becomes 680,
  // inside the row from 660 to 710.
  window->tap(Point{170, 20});  // item 31 (content y 620)
  window->tap(Point{50, 80});   // item 33
  window->tap(Point{110, 80});  // the gap between items: nothing
  EXPECT_EQ(items->log, (std::vector<std::string>{"select[0,31]", "deselect[0,31]", "select[0,33]"}));
  EXPECT_TRUE(cv->cell_for_item(IndexPath{0, 33})->selected());

  // Item 59 is in the last row, which ends at 1190, so its bottom meets that of the 120-point view
  // at offset 1070.
  cv->scroll_to_item(IndexPath{0, 59}, CollectionViewScrollPosition::kBottom);
  EXPECT_EQ(cv->content_offset().y, 1190 - 120);
  // The selected item 33 no longer exists with two items, and the reload must leave no selection
  // behind.
  items->count = 2;
  cv->reload_data();
  EXPECT_EQ(cv->number_of_items(0), 2);
  EXPECT_TRUE(cv->index_paths_for_selected_items().empty());
}

}  // namespace
}  // namespace platform::ui
