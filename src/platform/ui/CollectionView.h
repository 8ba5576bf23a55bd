#pragma once
// A scrolling grid of items in sections, placed by a flow layout. Like the
// table view, only the items intersecting the visible bounds exist as
// subviews; items scrolling out wait in the reuse queue for
// dequeue_reusable_cell(). Item sizes come from the delegate when it gives
// them, otherwise from the layout. Taps select (and tell the delegate);
// select_item()/deselect_item() from code do not. Data source and delegate
// are held weakly. Main thread.

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ReusePool.h"
#include "platform/ui/ScrollView.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::ui {

class CollectionView;

enum class CollectionViewScrollPosition { kNone, kTop, kCenteredVertically, kBottom, kLeft, kCenteredHorizontally, kRight };

class CollectionViewDataSource {
public:
  virtual ~CollectionViewDataSource() = default;
  virtual int number_of_sections(CollectionView&) { return 1; }
  virtual int number_of_items(CollectionView&, int section) = 0;
  virtual std::shared_ptr<CollectionViewCell> cell_for_item(CollectionView&, const IndexPath&) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
  // nullopt: the layout's item size.
  virtual std::optional<Size> size_for_item(CollectionView&, const IndexPath&) { return std::nullopt; }
  virtual void will_display_cell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
  virtual void did_select_item(CollectionView&, const IndexPath&) {}
  virtual void did_deselect_item(CollectionView&, const IndexPath&) {}
};

class CollectionView : public ScrollView {
public:
  explicit CollectionView(const Rect& frame, CollectionViewFlowLayout layout = {});
  std::string class_name() const override { return "CollectionView"; }

  // Changing the layout relays out the items.
  const CollectionViewFlowLayout& layout() const { return m_layout; }
  void set_layout(CollectionViewFlowLayout layout);

  std::shared_ptr<CollectionViewDataSource> data_source() const { return m_data_source.lock(); }
  void set_data_source(const std::shared_ptr<CollectionViewDataSource>& ds);
  std::shared_ptr<CollectionViewDelegate> collection_delegate() const { return m_collection_delegate.lock(); }
  void set_collection_delegate(const std::shared_ptr<CollectionViewDelegate>& d);

  void register_cell(const std::string& identifier, std::function<std::shared_ptr<CollectionViewCell>()> factory);
  // A recycled cell, else one from the identifier's factory, else null.
  std::shared_ptr<CollectionViewCell> dequeue_reusable_cell(const std::string& identifier);

  void reload_data();
  int number_of_sections();
  int number_of_items(int section);
  Rect frame_for_item(const IndexPath& ip);
  std::optional<IndexPath> index_path_for_item_at_point(Point p);
  std::vector<std::shared_ptr<CollectionViewCell>> visible_cells();
  std::vector<IndexPath> index_paths_for_visible_items();
  std::shared_ptr<CollectionViewCell> cell_for_item(const IndexPath& ip);
  void scroll_to_item(const IndexPath& ip, CollectionViewScrollPosition position, bool animated = false);

  bool allows_selection() const { return m_allows_selection; }
  void set_allows_selection(bool on) { m_allows_selection = on; }
  bool allows_multiple_selection() const { return m_allows_multiple; }
  void set_allows_multiple_selection(bool on) { m_allows_multiple = on; }
  std::vector<IndexPath> index_paths_for_selected_items() const { return {m_selected.begin(), m_selected.end()}; }
  void select_item(const IndexPath& ip, bool animated = false,
                   CollectionViewScrollPosition position = CollectionViewScrollPosition::kNone);
  void deselect_item(const IndexPath& ip, bool animated = false);

  bool handle_tap(Point p) override;
  void dump_attributes(std::vector<std::string>& out) const override;

protected:
  void layout_subviews() override;

private:
  void ensure_data();
  void recycle_all();

  CollectionViewFlowLayout m_layout;
  std::weak_ptr<CollectionViewDataSource> m_data_source;
  std::weak_ptr<CollectionViewDelegate> m_collection_delegate;
  bool m_allows_selection = true;
  bool m_allows_multiple = false;

  bool m_needs_reload = true;
  Size m_prepared_for;  // the view size the layout was prepared for
  std::vector<int> m_counts;
  ReusePool<CollectionViewCell> m_pool;
  std::vector<std::pair<IndexPath, std::shared_ptr<CollectionViewCell>>> m_visible;  // in index order
  std::set<IndexPath> m_selected;
};

}  // namespace platform::ui
