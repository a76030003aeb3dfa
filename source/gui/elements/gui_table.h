// Tables: GUI objects arranged in rows and columns, of which a window of
// visible rows and columns is shown. Each column names an object definition
// of the movie (its template) and a width; each cell is an instance of its
// column's template, a child of the table named "row,column" ("3,1"), and
// keeps that name as rows and columns are inserted and deleted. Cells hang
// below the content node, which carries the table's alignment and size;
// rows grow along the workspace's y axis.
//
// Scrolling moves the window's first row and column, clamped so the window
// stays inside the table (at 0 when it is larger). Frame actions, slots and
// scripts scroll.
//
// The per-frame work is bounded by the window, not by the table: a cell is
// placed when it enters the window or after the layout changed, and a cell
// that leaves the window is hidden and told once (update_hidden, which every
// element treats as a state, not a step). Cells outside the window may thus
// keep an older position until they are shown.
//
// Making a cell runs its scripts (a clip's first frame) before the table
// files it (script/making.h): meanwhile the members that add, insert,
// delete, clear or replace rows, columns or cells refuse with a script
// error, since the table would file the cell at a place they moved or
// filled.
//
// Scripts see "<Table>", a GUI object with the row, column and scrolling
// members. Column indexes outside the column list change nothing (getters
// answer 0); main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/framework/gui_object.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/workspace.h"
#include "script/making.h"

namespace kvr::gui {

class Movie;

class Table : public Class<Table, Object> {
public:
    static constexpr std::uint32_t class_id = 0x273749ed;
    static constexpr std::string_view script_name = "Table";
    static void register_members(script::MemberSet& set);

    // (row, column), ordered by row, then column.
    using Key = std::pair<std::int32_t, std::int32_t>;
    // Scrolls by this much reach an end.
    static constexpr std::int32_t scroll_all = 1000000;

    Table(const TableDefinition& definition, script::idstring type, NamespaceElement* parent,
          script::idstring name);
    ~Table() override;

    // Makes the definition's rows.
    void begin(const ObjectDefinition& definition) override;

    static script::idstring cell_name(std::int32_t row, std::int32_t column);

    // Both refuse, saying so, while the row count is the largest number (a
    // file's count of rows that make no cells); add_row then answers -1.
    // These and set throw TSError while a cell is being made (see above).
    std::int32_t add_row();
    void insert_row(std::int32_t row);
    void delete_row(std::int32_t row);
    // The offsets stay.
    void clear_rows();
    void add_column(script::idstring object, float width);
    void insert_column(std::int32_t index, script::idstring object, float width);
    void delete_column(std::int32_t index);
    Object* get(std::int32_t row, std::int32_t column) const;
    // Replaces the cell by an instance of another definition.
    void set(std::int32_t row, std::int32_t column, script::idstring object);
    std::int32_t rows() const { return row_count_; }
    std::int32_t columns() const { return static_cast<std::int32_t>(definition_.columns.size()); }
    // -1 for an object that is no cell.
    std::int32_t row_of_item(const Object* item) const;
    std::int32_t column_of_item(const Object* item) const;

    void scroll(std::int32_t rows, std::int32_t columns);
    void scroll_down() { scroll(1, 0); }
    void scroll_up() { scroll(-1, 0); }
    void scroll_left() { scroll(0, -1); }
    void scroll_right() { scroll(0, 1); }
    void scroll_to_bottom() { scroll(scroll_all, 0); }
    void scroll_to_top() { scroll(-scroll_all, 0); }
    void scroll_to_left_edge() { scroll(0, -scroll_all); }
    void scroll_to_right_edge() { scroll(0, scroll_all); }
    void scroll_to_view(const Object* item);
    void scroll_to_center(const Object* item);
    std::int32_t visible_rows() const { return definition_.visible_rows; }
    std::int32_t visible_columns() const { return definition_.visible_columns; }
    // Counts take effect at the next update, offsets unclamped. A count
    // below 0 is refused with a warning, the count kept.
    void set_visible_rows(std::int32_t count);
    void set_visible_columns(std::int32_t count);
    float row_height() const { return definition_.row_height; }
    void set_row_height(float height);
    float column_width(std::int32_t index) const;
    void set_column_width(std::int32_t index, float width);
    std::int32_t offset_row() const { return offset_row_; }
    std::int32_t offset_column() const { return offset_column_; }
    std::size_t cell_count() const { return cells_.size(); }

    Vector3 content_to_world(const Vector3& point) const;
    Vector3 world_to_content(const Vector3& point) const;

    void set_align(const Vector2& align) override;
    Vector2 align() const override;
    void set_size(const Vector2& size) override;
    Vector2 size() const override;
    void update() override;
    void update_hidden() override;
    void render(RenderDevice* device) override;
    bool trigger_slot(script::idstring slot, Object* sender) override;
    // A cell destroyed through the namespace leaves the table; the row count stays.
    void child_removed(Object* child) override;

protected:
    // Its cells leave the movie's count.
    void on_end() override;

private:
    // The script side takes objects as they come.
    std::int32_t script_row_of_item(Object* item) { return row_of_item(item); }
    std::int32_t script_column_of_item(Object* item) { return column_of_item(item); }
    void script_scroll_to_view(Object* item) { scroll_to_view(item); }
    void script_scroll_to_center(Object* item) { scroll_to_center(item); }

    struct Cell {
        Object* object = nullptr;
        // The layout it was placed by.
        std::uint32_t placed = 0;
    };
    // Cells whose rows lie in the window, in key order (columns unchecked).
    template <typename Visit>
    void for_window_rows(Visit visit);
    bool in_window(const Key& key) const;
    // The cell (r, c) from the template, or the child of that name; false
    // when none is made (no such definition, or the movie holds all the
    // table cells it may). Making and showing it may run scripts, which may
    // destroy it or the table: callers check retired() after each.
    bool create_cell(std::int32_t row, std::int32_t column, script::idstring object);
    // Throws TSError naming the member while a cell is being made.
    void refuse_while_making(std::string_view member) const;
    // At the movie's cell limit: says so (once) and answers true.
    bool refuses_cells();
    void create_row_cells(std::int32_t row);
    void create_column_cells(std::int32_t column);
    void delete_cell(const Key& key);
    // Adds the delta to every row (column) index from the start on, renaming.
    void shift(bool rows, std::int32_t start, std::int32_t delta);
    // True, saying so, when no row can follow the last.
    bool rows_full() const;
    void changed_layout();
    void place(const Key& key, Object& cell) const;
    float left_edge(std::int32_t column) const;
    void hide_outside(const Key& key);
    // Tells the movie how many cells the table holds now.
    void count_cells();

    EmptyWorkspaceObject group_;
    AlignWorkspaceObject content_{{1.0f, 1.0f}};
    Movie* movie_;
    std::int64_t counted_ = 0;
    bool told_full_ = false;
    TableDefinition definition_;
    std::map<Key, Cell> cells_;
    // Set while create_cell makes the cell at making_key_.
    script::MakingFlag making_cell_;
    Key making_key_;
    std::int32_t row_count_ = 0;
    std::int32_t offset_row_ = 0;
    std::int32_t offset_column_ = 0;
    bool layout_dirty_ = false;
    // Bumped by each new layout; a cell in the window is placed when it
    // was placed by an older one.
    std::uint32_t layout_serial_ = 1;
    // Cells shown by the last update's window, and whether every cell must
    // be looked at (cells made, moved or shown since).
    std::vector<Key> shown_;
    bool full_pass_ = true;
};

}  // namespace kvr::gui
