#pragma once
// A scrolling list of rows in sections, each section with an optional
// header and footer, between an optional table header and footer view.
// Rows come from the data source as cells; only the rows that intersect
// the visible bounds exist as subviews: a row scrolling out is put in the
// reuse queue and dequeue_reusable_cell() hands it to the next row shown.
// Heights are asked once per reload; the cells are asked at layout.
//
// The data source and delegate are held weakly. Selection by a tap (Window)
// tells the delegate; select_row()/deselect_row() from code do not. Plain
// tables scroll headers with the rows (they do not stick). In editing mode
// each row shows the control of its editing style; a row's delete control
// shows its confirmation button ("删除" unless the delegate says otherwise,
// one row at a time; a touch elsewhere in the table hides it), and the
// button commits the deletion through commit_editing(). Main thread.

#include "platform/ui/IndexPath.h"
#include "platform/ui/ReusePool.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::ui {

class TableView;

enum class TableViewStyle { kPlain, kGrouped };
enum class TableViewScrollPosition { kNone, kTop, kMiddle, kBottom };
enum class TableViewRowAnimation { kNone, kFade };
enum class TableViewSeparatorStyle { kNone, kSingleLine };

class TableViewDataSource {
public:
  virtual ~TableViewDataSource() = default;
  virtual int number_of_sections(TableView&) { return 1; }
  virtual int number_of_rows(TableView&, int section) = 0;
  // REQUIRES: a cell (null is replaced by an empty cell).
  virtual std::shared_ptr<TableViewCell> cell_for_row(TableView&, const IndexPath&) = 0;
  // A non-empty title makes a header (footer) label when the delegate gives
  // no view.
  virtual std::string title_for_header(TableView&, int /*section*/) { return {}; }
  virtual std::string title_for_footer(TableView&, int /*section*/) { return {}; }
  virtual bool can_edit_row(TableView&, const IndexPath&) { return true; }
  virtual void commit_editing(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
  // Heights below zero (the defaults) take the table's own.
  static constexpr double kAutomatic = -1;
  virtual double height_for_row(TableView&, const IndexPath&) { return kAutomatic; }
  virtual double height_for_header(TableView&, int /*section*/) { return kAutomatic; }
  virtual double height_for_footer(TableView&, int /*section*/) { return kAutomatic; }
  virtual std::shared_ptr<View> view_for_header(TableView&, int /*section*/) { return nullptr; }
  virtual std::shared_ptr<View> view_for_footer(TableView&, int /*section*/) { return nullptr; }
  virtual void will_display_cell(TableView&, TableViewCell&, const IndexPath&) {}
  virtual void did_select_row(TableView&, const IndexPath&) {}
  virtual void did_deselect_row(TableView&, const IndexPath&) {}
  virtual TableViewCellEditingStyle editing_style(TableView&, const IndexPath&) {
    return TableViewCellEditingStyle::kDelete;
  }
  virtual std::string title_for_delete_confirmation(TableView&, const IndexPath&) { return "删除"; }
};

class TableView : public ScrollView {
public:
  static constexpr double kDefaultRowHeight = 44;

  explicit TableView(const Rect& frame, TableViewStyle style = TableViewStyle::kPlain);
  std::string class_name() const override { return "TableView"; }
  TableViewStyle style() const { return m_style; }

  std::shared_ptr<TableViewDataSource> data_source() const { return m_data_source.lock(); }
  void set_data_source(const std::shared_ptr<TableViewDataSource>& ds);
  std::shared_ptr<TableViewDelegate> table_delegate() const { return m_table_delegate.lock(); }
  // Also the scroll view's delegate.
  void set_table_delegate(const std::shared_ptr<TableViewDelegate>& d);

  double row_height() const { return m_row_height; }
  void set_row_height(double h) { m_row_height = h; }
  // Below zero: automatic (see the .cpp: a titled header is 22 high in a
  // plain table, 38 in a grouped one; untitled 0, or 10 when grouped).
  void set_section_header_height(double h) { m_header_height = h; }
  void set_section_footer_height(double h) { m_footer_height = h; }
  TableViewSeparatorStyle separator_style() const { return m_separator_style; }
  void set_separator_style(TableViewSeparatorStyle s) { m_separator_style = s; }
  void set_separator_color(const Color& c) { m_separator_color = c; }
  // Above the first section / below the last; their frame height counts.
  std::shared_ptr<View> table_header_view() const { return m_table_header; }
  void set_table_header_view(const std::shared_ptr<View>& v);
  std::shared_ptr<View> table_footer_view() const { return m_table_footer; }
  void set_table_footer_view(const std::shared_ptr<View>& v);

  // --- reuse
  void register_cell(const std::string& identifier,
                     std::function<std::shared_ptr<TableViewCell>()> factory);
  // A recycled cell of `identifier`, a new one from its factory, or null.
  std::shared_ptr<TableViewCell> dequeue_reusable_cell(const std::string& identifier);

  // --- data
  // Asks the data source and delegate again; every visible cell goes to
  // the reuse queue and the rows are built at the next layout. Selection
  // is kept for rows that still exist.
  void reload_data();
  // Row changes: the data source already reflects them; the table reloads.
  // Reloading rows outside a batch while the row counts are unchanged asks
  // for those rows alone, as on the device: the other rows keep their cells.
  // With kFade a deleted row's cell stays where it was, fading out over
  // kFadeSeconds on the platform clock, and is reused only after that.
  // A reloaded row's old cell fades the same way over its new one.
  static constexpr double kFadeSeconds = 0.3;
  void insert_rows(const std::vector<IndexPath>& rows);
  void delete_rows(const std::vector<IndexPath>& rows,
                   TableViewRowAnimation animation = TableViewRowAnimation::kNone);
  void reload_rows(const std::vector<IndexPath>& rows,
                   TableViewRowAnimation animation = TableViewRowAnimation::kNone);
  // Section changes, the same way: with kFade a deleted section's rows and
  // its header and footer fade out where they were. Selected rows of a
  // deleted section are deselected; those of later sections move up.
  void delete_sections(const std::vector<int>& sections,
                       TableViewRowAnimation animation = TableViewRowAnimation::kNone);
  void reload_sections(const std::vector<int>& sections,
                       TableViewRowAnimation animation = TableViewRowAnimation::kNone);
  // A batch of row changes: between the two calls the changes above start
  // their fades but the table is reloaded once, at the outermost end.
  void begin_updates() { ++m_update_depth; }
  void end_updates();
  int number_of_sections();
  int number_of_rows(int section);

  // --- geometry (content co-ordinates); null rects for rows that do not exist
  Rect rect_for_row(const IndexPath& ip);
  Rect rect_for_header(int section);
  Rect rect_for_footer(int section);
  Rect rect_for_section(int section);
  std::optional<IndexPath> index_path_for_row_at_point(Point p);
  // Lays out first, so the answers match what is shown.
  std::vector<std::shared_ptr<TableViewCell>> visible_cells();
  std::vector<IndexPath> index_paths_for_visible_rows();
  // The visible cell of the row, or null.
  std::shared_ptr<TableViewCell> cell_for_row(const IndexPath& ip);
  std::optional<IndexPath> index_path_for_cell(const TableViewCell& cell);
  void scroll_to_row(const IndexPath& ip, TableViewScrollPosition position, bool animated = false);

  // --- selection
  bool allows_selection() const { return m_allows_selection; }
  void set_allows_selection(bool on) { m_allows_selection = on; }
  bool allows_multiple_selection() const { return m_allows_multiple; }
  void set_allows_multiple_selection(bool on) { m_allows_multiple = on; }
  // Taps select rows of an editing table only when this is on.
  bool allows_selection_during_editing() const { return m_allows_selection_editing; }
  void set_allows_selection_during_editing(bool on) { m_allows_selection_editing = on; }
  std::optional<IndexPath> index_path_for_selected_row() const;
  std::vector<IndexPath> index_paths_for_selected_rows() const;
  void select_row(const IndexPath& ip, bool animated = false,
                  TableViewScrollPosition position = TableViewScrollPosition::kNone);
  void deselect_row(const IndexPath& ip, bool animated = false);

  // --- editing
  bool editing() const { return m_editing; }
  void set_editing(bool editing, bool animated = false);
  // The row's delete (insert) button was pressed: the data source commits
  // the delegate's editing style for the row. False when the row cannot be
  // edited or has no style.
  bool commit_editing(const IndexPath& ip);
  // The row whose delete confirmation shows, if any.
  std::optional<IndexPath> index_path_for_delete_confirmation() const { return m_confirming; }

  bool handle_tap(Point p) override;
  // A finger on a row that a tap would select highlights it (its cell's
  // highlighted state) until the touch ends or turns into a drag; the
  // selection itself follows on lifting (handle_tap).
  void touches_began(const std::vector<TouchPoint>& touches) override;
  void touches_ended(const std::vector<TouchPoint>& touches) override;
  void touches_cancelled(const std::vector<TouchPoint>& touches) override;
  void dump_attributes(std::vector<std::string>& out) const override;

protected:
  void layout_subviews() override;

private:
  struct Section {
    double header_y = 0, header_h = 0;
    std::vector<double> row_y; // one more than the rows: the end of the last
    double footer_y = 0, footer_h = 0;
  };
  struct Supplementary {
    int section;
    bool header;
    std::shared_ptr<View> view;
  };

  void ensure_data();
  void fade_out_rows(const std::vector<IndexPath>& rows);
  void fade_out_sections(const std::vector<int>& sections);
  void fade_out(const std::shared_ptr<View>& v, bool recycle);
  void rows_changed();
  // Whether the data source still answers the section and row counts the
  // table last laid out.
  bool row_counts_unchanged();
  void compute_geometry();
  void recycle_all();
  std::shared_ptr<View> make_supplementary(int section, bool header);
  double header_height(int section, const std::string& title, bool has_view) const;
  void tap_select(const IndexPath& ip);
  TableViewCellEditingStyle editing_style_for(const IndexPath& ip);
  void prepare_editing(TableViewCell& cell, const IndexPath& ip);
  void show_delete_confirmation(std::optional<IndexPath> ip);
  bool selects_on_tap() const {
    return m_allows_selection && (!m_editing || m_allows_selection_editing);
  }
  void release_pressed_row();

  const TableViewStyle m_style;
  std::weak_ptr<TableViewDataSource> m_data_source;
  std::weak_ptr<TableViewDelegate> m_table_delegate;
  double m_row_height = kDefaultRowHeight;
  double m_header_height = -1;
  double m_footer_height = -1;
  TableViewSeparatorStyle m_separator_style = TableViewSeparatorStyle::kSingleLine;
  Color m_separator_color = Color::white(0.78);
  std::shared_ptr<View> m_table_header;
  std::shared_ptr<View> m_table_footer;
  bool m_allows_selection = true;
  bool m_allows_multiple = false;
  bool m_allows_selection_editing = false;
  bool m_editing = false;
  std::optional<IndexPath> m_confirming;
  std::weak_ptr<TableViewCell> m_pressed; // highlighted under a finger

  bool m_needs_reload = true;
  int m_update_depth = 0;
  bool m_batch_changed = false; // a change inside the batch waits for its end
  std::vector<Section> m_sections;
  ReusePool<TableViewCell> m_pool;
  std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> m_visible; // ordered by row
  std::vector<Supplementary> m_supplementary;
  std::set<IndexPath> m_selected;
};

} // namespace platform::ui
