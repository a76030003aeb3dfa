#include "gui/elements/gui_table.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/framework/movie.h"
#include "script/interned_name.h"
#include "script/library_helper.h"
#include "script/member_binding.h"
#include "script/script_warning.h"
#include "xml/data_mistakes.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

std::int32_t clamp_offset(std::int64_t offset, std::int32_t count, std::int32_t visible) {
    const std::int64_t most = std::max<std::int64_t>(std::int64_t{count} - visible, 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, most));
}

}  // namespace

Table::Table(const TableDefinition& definition, idstring type, NamespaceElement* parent, idstring name)
    : Class(type, parent, &group_, name), movie_(gui::movie(parent)), definition_(definition) {
    attach_below(parent);
    content_.set_parent(&group_);
    apply_definition(definition);
}

Table::~Table() { retire(); }

void Table::begin(const ObjectDefinition& definition) {
    Object::begin(definition);
    for (std::int32_t row = 0; row < definition_.rows && !retired(); ++row) {
        bool made = false;
        for (std::int32_t column = 0; column < columns() && !retired(); ++column)
            made = create_cell(row, column, definition_.columns[static_cast<std::size_t>(column)].object) ||
                   made;
        if (retired()) return;
        changed_layout();
        ++row_count_;
        // A row that made no cell (no columns, templates that make nothing,
        // no room left in the movie): the rest would make none either, and
        // a count from the file must not make work of its size.
        if (!made) {
            row_count_ = definition_.rows;
            return;
        }
    }
}

void Table::on_end() {
    cells_.clear();
    shown_.clear();
    if (movie_ != nullptr) movie_->remove_table_cells(counted_);
    counted_ = 0;
}

idstring Table::cell_name(std::int32_t row, std::int32_t column) {
    char text[24];
    std::snprintf(text, sizeof text, "%i,%i", static_cast<int>(row), static_cast<int>(column));
    return idstring(text);
}

// Cells

void Table::refuse_while_making(std::string_view member) const {
    if (!making_cell_.under_way()) return;
    making_cell_.refuse("GUI", member,
                        "the table \"" + name().text() + "\" is still making its cell \"" +
                            cell_name(making_key_.first, making_key_.second).text() +
                            "\", whose scripts ask");
}

bool Table::create_cell(std::int32_t row, std::int32_t column, idstring object) {
    Namespace* names = name_space();
    if (names == nullptr) return false;
    // Its scripts change no rows or columns (refuse_while_making) until it
    // is filed and shown.
    const script::Making making(making_cell_);
    if (!making) return false;
    making_key_ = {row, column};
    const idstring name = cell_name(row, column);
    NamespaceElement* element = find_child(name.text());
    if (element == nullptr) {
        if (refuses_cells()) return false;
        element = names->instantiate(this, object, name.text(), true);
    }
    Object* cell = element != nullptr && !retired() ? element->object() : nullptr;
    // A template that names no definition makes no cell; the movie file's
    // column is said once.
    if (cell == nullptr) {
        const TableDefinition::Column& said = definition_.columns[static_cast<std::size_t>(column)];
        if (element == nullptr && object == said.object && !said.object_place.said.empty() &&
            movie_ != nullptr && !*said.object_said &&
            movie_->definition().find_definition(object) == nullptr) {
            *said.object_said = true;
            std::vector<std::string_view> known;
            for (const auto& entry : movie_->definition().definitions) known.push_back(entry.first.text());
            warn_data_place("GUI", said.object_place,
                            "names no object of the movie; the column makes no cells", known);
        }
        return false;
    }
    if (WorkspaceObject* drawn = cell->workspace_object()) drawn->set_parent(&content_);
    cells_[{row, column}] = Cell{cell, 0};
    full_pass_ = true;
    count_cells();
    // A layout cell lays itself out as it shows and emits "resized"; a cell
    // destroyed meanwhile leaves cells_ (child_removed).
    cell->show();
    return true;
}

bool Table::refuses_cells() {
    if (movie_ == nullptr || !movie_->table_cells_full()) return false;
    if (!told_full_) {
        std::fprintf(stderr,
                     "[GUI] Table \"%s\" makes no more cells: its movie holds %lld table cells, all it may\n",
                     name().text().c_str(), static_cast<long long>(movie_->table_cells()));
    }
    told_full_ = true;
    return true;
}

void Table::count_cells() {
    const auto now = static_cast<std::int64_t>(cells_.size());
    if (movie_ == nullptr) {
        counted_ = now;
        return;
    }
    for (; counted_ < now; ++counted_) movie_->add_table_cell();
    if (counted_ > now) {
        movie_->remove_table_cells(counted_ - now);
        counted_ = now;
    }
}

// The columns and rows are read again after each cell: its scripts may
// change them.
void Table::create_row_cells(std::int32_t row) {
    for (std::int32_t column = 0; column < columns(); ++column) {
        create_cell(row, column, definition_.columns[static_cast<std::size_t>(column)].object);
        if (retired()) return;
    }
    changed_layout();
}

void Table::create_column_cells(std::int32_t column) {
    for (std::int32_t row = 0; row < row_count_ && column < columns(); ++row) {
        const bool made =
            create_cell(row, column, definition_.columns[static_cast<std::size_t>(column)].object);
        if (retired()) return;
        // The template makes nothing for the later rows either: the row
        // count may be any number a file or script gave.
        if (!made) break;
    }
    changed_layout();
}

void Table::delete_cell(const Key& key) {
    const auto found = cells_.find(key);
    if (found == cells_.end()) return;
    Object* cell = found->second.object;
    cells_.erase(found);
    full_pass_ = true;
    count_cells();
    // Out of the lookup first, without telling the table again; its end
    // may run scripts.
    remove_child(cell);
    script::dispose(cell);
}

void Table::shift(bool rows, std::int32_t start, std::int32_t delta) {
    std::vector<std::pair<Key, Cell>> moved;
    for (auto entry = cells_.begin(); entry != cells_.end();) {
        const std::int32_t index = rows ? entry->first.first : entry->first.second;
        if (index < start) {
            ++entry;
            continue;
        }
        Key key = entry->first;
        (rows ? key.first : key.second) += delta;
        moved.emplace_back(key, entry->second);
        entry = cells_.erase(entry);
    }
    // Renamed in the direction of the move, so that no cell takes the name
    // of one that has yet to move.
    if (delta > 0) std::reverse(moved.begin(), moved.end());
    for (auto& [key, cell] : moved) {
        cell.object->set_name(cell_name(key.first, key.second));
        cells_[key] = cell;
    }
    full_pass_ = true;
    changed_layout();
}

void Table::changed_layout() { layout_dirty_ = true; }

// Rows and columns

bool Table::rows_full() const {
    if (row_count_ < std::numeric_limits<std::int32_t>::max()) return false;
    std::fprintf(stderr, "[GUI] Table \"%s\": no row is added to its %d rows\n", name().text().c_str(),
                 static_cast<int>(row_count_));
    return true;
}

std::int32_t Table::add_row() {
    refuse_while_making("add_row");
    if (rows_full()) return -1;
    const std::int32_t row = row_count_;
    create_row_cells(row);
    if (!retired()) ++row_count_;
    return row;
}

void Table::insert_row(std::int32_t row) {
    refuse_while_making("insert_row");
    if (rows_full()) return;
    // Scripts may make cells at any row: one in the last row a number names
    // has no row below it to move to.
    constexpr std::int32_t last_row = std::numeric_limits<std::int32_t>::max();
    if (!cells_.empty() && cells_.rbegin()->first.first == last_row) {
        script::warn("GUI", "Table \"" + name().text() + "\": no row is inserted while row " +
                                std::to_string(last_row) + " holds a cell");
        return;
    }
    shift(true, row, 1);
    ++row_count_;
    create_row_cells(row);
}

// The cells' ends may run scripts (a button's tracker selects another),
// which may destroy the table.
void Table::delete_row(std::int32_t row) {
    refuse_while_making("delete_row");
    // A cell left outside the columns (its column deleted while it lay
    // outside the rows) in the first numbered row has no row above it to
    // move up to.
    constexpr std::int32_t first_row = std::numeric_limits<std::int32_t>::min();
    for (auto entry = cells_.begin(); row == first_row && entry != cells_.end() && entry->first.first == first_row;
         ++entry) {
        if (entry->first.second >= 0 && entry->first.second < columns()) continue;
        std::fprintf(stderr, "[GUI] Table \"%s\": no row is deleted while row %d holds a cell in column %d\n",
                     name().text().c_str(), static_cast<int>(first_row), static_cast<int>(entry->first.second));
        return;
    }
    for (std::int32_t column = 0; column < columns(); ++column) {
        delete_cell({row, column});
        if (retired()) return;
    }
    changed_layout();
    shift(true, row, -1);
    --row_count_;
}

void Table::clear_rows() {
    refuse_while_making("clear_rows");
    while (!cells_.empty() && !retired()) delete_cell(cells_.begin()->first);
    if (retired()) return;
    row_count_ = 0;
    shown_.clear();
}

void Table::add_column(idstring object, float width) {
    refuse_while_making("add_column");
    definition_.columns.push_back({object, width, 0.0f, {}, std::make_shared<bool>(false)});
    definition_.update_column_positions();
    create_column_cells(columns() - 1);
}

void Table::insert_column(std::int32_t index, idstring object, float width) {
    refuse_while_making("insert_column");
    if (index < 0 || index > columns()) return;
    definition_.columns.insert(definition_.columns.begin() + index,
                               {object, width, 0.0f, {}, std::make_shared<bool>(false)});
    definition_.update_column_positions();
    shift(false, index, 1);
    create_column_cells(index);
}

void Table::delete_column(std::int32_t index) {
    refuse_while_making("delete_column");
    if (index < 0 || index >= columns()) return;
    definition_.columns.erase(definition_.columns.begin() + index);
    definition_.update_column_positions();
    for (std::int32_t row = 0; row < row_count_; ++row) {
        delete_cell({row, index});
        if (retired()) return;
    }
    changed_layout();
    shift(false, index, -1);
}

Object* Table::get(std::int32_t row, std::int32_t column) const {
    const auto found = cells_.find({row, column});
    if (found != cells_.end()) return found->second.object;
    // Past its rows or columns: void, said, since the run would otherwise
    // end where the void is used.
    if (row < 0 || row >= row_count_ || column < 0 || column >= columns())
        script::warn("GUI", "Table \"" + name().text() + "\": get(" + std::to_string(row) + ", " +
                                std::to_string(column) +
                                ") is outside the table (rows: " + std::to_string(row_count_) +
                                ", columns: " + std::to_string(columns()) + "); the answer is void");
    return nullptr;
}

void Table::set_visible_rows(std::int32_t count) {
    if (count < 0) {
        script::warn("GUI", "Table \"" + name().text() + "\": set_visible_rows(" + std::to_string(count) +
                                ") is no count of rows; it stays " +
                                std::to_string(definition_.visible_rows));
        return;
    }
    definition_.visible_rows = count;
}

void Table::set_visible_columns(std::int32_t count) {
    if (count < 0) {
        script::warn("GUI", "Table \"" + name().text() + "\": set_visible_columns(" + std::to_string(count) +
                                ") is no count of columns; it stays " +
                                std::to_string(definition_.visible_columns));
        return;
    }
    definition_.visible_columns = count;
}

void Table::set(std::int32_t row, std::int32_t column, idstring object) {
    refuse_while_making("set");
    if (column < 0 || column >= columns()) return;
    delete_cell({row, column});
    if (!retired()) create_cell(row, column, object);
}

std::int32_t Table::row_of_item(const Object* item) const {
    for (const auto& [key, cell] : cells_)
        if (cell.object == item && item != nullptr) return key.first;
    return -1;
}

std::int32_t Table::column_of_item(const Object* item) const {
    for (const auto& [key, cell] : cells_)
        if (cell.object == item && item != nullptr) return key.second;
    return -1;
}

void Table::child_removed(Object* child) {
    for (auto entry = cells_.begin(); entry != cells_.end(); ++entry) {
        if (entry->second.object != child) continue;
        if (WorkspaceObject* drawn = child->workspace_object()) drawn->unlink();
        cells_.erase(entry);
        full_pass_ = true;
        count_cells();
        return;
    }
}

// Scrolling and sizes

void Table::scroll(std::int32_t rows, std::int32_t columns) {
    offset_row_ = clamp_offset(std::int64_t{offset_row_} + rows, row_count_, definition_.visible_rows);
    offset_column_ =
        clamp_offset(std::int64_t{offset_column_} + columns, this->columns(), definition_.visible_columns);
    changed_layout();
}

void Table::scroll_to_view(const Object* item) {
    const std::int32_t row = row_of_item(item);
    std::int64_t wanted =
        row < offset_row_
            ? row
            : std::max<std::int64_t>(offset_row_, std::int64_t{row} - definition_.visible_rows + 1);
    wanted = std::max<std::int64_t>(wanted, 0);
    if (wanted == offset_row_) return;
    offset_row_ = static_cast<std::int32_t>(wanted);
    changed_layout();
}

void Table::scroll_to_center(const Object* item) {
    const std::int32_t row = row_of_item(item);
    const std::int64_t centred = std::int64_t{row} - (std::int64_t{definition_.visible_rows} - 1) / 2;
    const std::int64_t most = std::max<std::int64_t>(std::int64_t{row_count_} - definition_.visible_rows, 0);
    // Not a cell: the top.
    const std::int64_t wanted = row < 0 ? 0 : (centred > most ? most : std::max<std::int64_t>(centred, 0));
    if (wanted == offset_row_) return;
    offset_row_ = static_cast<std::int32_t>(wanted);
    changed_layout();
}

void Table::set_row_height(float height) {
    definition_.row_height = height;
    changed_layout();
}

float Table::column_width(std::int32_t index) const {
    if (index < 0 || index >= columns()) return 0.0f;
    return definition_.columns[static_cast<std::size_t>(index)].width;
}

void Table::set_column_width(std::int32_t index, float width) {
    if (index < 0 || index >= columns()) return;
    definition_.columns[static_cast<std::size_t>(index)].width = width;
    definition_.update_column_positions();
    changed_layout();
}

Vector3 Table::content_to_world(const Vector3& point) const {
    return Vector3::transform(point, content_.world_transform());
}

Vector3 Table::world_to_content(const Vector3& point) const {
    Matrix4 inverse = content_.world_transform();
    inverse.invert();
    return Vector3::transform(point, inverse);
}

void Table::set_align(const Vector2& align) { content_.set_align(align); }

Vector2 Table::align() const { return content_.align(); }

void Table::set_size(const Vector2& size) { content_.set_size(size); }

Vector2 Table::size() const { return *content_.size(); }

// Frames

float Table::left_edge(std::int32_t column) const {
    if (column < 0 || definition_.columns.empty()) return 0.0f;
    if (column < columns()) return definition_.columns[static_cast<std::size_t>(column)].offset;
    const TableDefinition::Column& last = definition_.columns.back();
    return last.offset + last.width;
}

void Table::place(const Key& key, Object& cell) const {
    const float x = left_edge(key.second) - left_edge(offset_column_);
    const float y = static_cast<float>(key.first - offset_row_) * definition_.row_height;
    cell.set_position(x, y, cell.position().z);
}

bool Table::in_window(const Key& key) const {
    const std::int64_t row = key.first;
    const std::int64_t column = key.second;
    return row >= offset_row_ && row < std::int64_t{offset_row_} + definition_.visible_rows &&
           column >= offset_column_ && column < std::int64_t{offset_column_} + definition_.visible_columns;
}

template <typename Visit>
void Table::for_window_rows(Visit visit) {
    constexpr std::int32_t first_column = std::numeric_limits<std::int32_t>::min();
    const std::int64_t end_row = std::int64_t{offset_row_} + std::max(definition_.visible_rows, 0);
    auto entry = cells_.lower_bound({offset_row_, first_column});
    for (; entry != cells_.end() && entry->first.first < end_row; ++entry) visit(entry->first, entry->second);
}

void Table::hide_outside(const Key& key) {
    const auto found = cells_.find(key);
    if (found == cells_.end()) return;
    found->second.object->hide();
    found->second.object->update_hidden();
}

void Table::update() {
    if (is_hidden()) {
        update_hidden();
        return;
    }
    if (layout_dirty_) {
        ++layout_serial_;
        layout_dirty_ = false;
    }
    group_.apply_animation();
    content_.apply_animation();

    // What the window shows now, and what it showed before that it no longer does.
    std::vector<Key> window;
    std::vector<Key> left;
    if (full_pass_) {
        for (const auto& [key, cell] : cells_) (in_window(key) ? window : left).push_back(key);
        full_pass_ = false;
    } else {
        for_window_rows([&](const Key& key, Cell&) {
            if (in_window(key)) window.push_back(key);
        });
        for (const Key& key : shown_)
            if (!in_window(key)) left.push_back(key);
    }
    shown_ = window;

    const std::uint64_t own = serial();
    for (const Key& key : left) {
        hide_outside(key);
        if (!Object::lives(this, own)) return;
    }
    for (const Key& key : window) {
        const auto found = cells_.find(key);
        if (found == cells_.end()) continue;
        Object* cell = found->second.object;
        if (found->second.placed != layout_serial_) {
            place(key, *cell);
            found->second.placed = layout_serial_;
        }
        // Showing a layout cell emits "resized": its scripts may destroy
        // the cell or the table.
        const std::uint64_t cell_serial = cell->serial();
        cell->show();
        if (!Object::lives(this, own)) return;
        if (Object::lives(cell, cell_serial)) cell->update();
        if (!Object::lives(this, own)) return;
    }
}

void Table::update_hidden() {
    const std::uint64_t own = serial();
    std::vector<Key> keys;
    keys.reserve(cells_.size());
    for (const auto& [key, cell] : cells_) keys.push_back(key);
    for (const Key& key : keys) {
        const auto found = cells_.find(key);
        if (found != cells_.end()) found->second.object->update_hidden();
        if (!Object::lives(this, own)) return;
    }
}

void Table::render(RenderDevice* device) {
    if (is_hidden()) return;
    // The window's cells first: a unit cell spawns its unit as it draws,
    // and the spawn's scripts may delete cells or this table (which stay
    // until the next safe point, ended).
    std::vector<Object*> drawn;
    for_window_rows([&](const Key& key, Cell& cell) {
        if (in_window(key)) drawn.push_back(cell.object);
    });
    for (Object* cell : drawn) {
        if (retired()) break;
        if (!cell->retired()) cell->render(device);
    }
}

bool Table::trigger_slot(idstring slot, Object* sender) {
    const std::uint64_t own = serial();
    if (Object::trigger_slot(slot, sender)) return true;
    if (!Object::lives(this, own)) return false;
    struct Scroll {
        const char* slot;
        std::int32_t rows;
        std::int32_t columns;
    };
    static constexpr Scroll scrolls[] = {
        {"scroll_up", -1, 0},
        {"scroll_down", 1, 0},
        {"scroll_left", 0, -1},
        {"scroll_right", 0, 1},
        {"scroll_to_bottom", scroll_all, 0},
        {"scroll_to_top", -scroll_all, 0},
        {"scroll_to_left_edge", 0, -scroll_all},
        {"scroll_to_right_edge", 0, scroll_all},
    };
    for (const Scroll& entry : scrolls) {
        if (slot != idstring(entry.slot)) continue;
        scroll(entry.rows, entry.columns);
        return true;
    }
    if (slot == interned<"scroll_to_view">()) {
        scroll_to_view(sender);
    } else if (slot == interned<"scroll_to_center">()) {
        scroll_to_center(sender);
    } else {
        return false;
    }
    return true;
}

void Table::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"add_row",
             "appends a row of cells, one instance of each column's template; its index (-1 when the table "
             "holds all the rows it may)"},
            &Table::add_row);
    set.add({"insert_row", "(row) inserts a row of cells before the row"}, &Table::insert_row);
    set.add({"delete_row", "(row) deletes the row's cells; later rows move up"}, &Table::delete_row);
    set.add({"clear_rows", "deletes every row (the scroll offsets stay)"}, &Table::clear_rows);
    set.add({"add_column",
             "(template, width) appends a column of instances of the movie's definition, of that width in "
             "the table's units"},
            &Table::add_column);
    set.add({"insert_column", "(index, template, width) inserts a column before the index"},
            &Table::insert_column);
    set.add({"delete_column", "(index) deletes the column's cells; later columns move left"},
            &Table::delete_column);
    set.add(
        {"get",
         "(row, column) the cell's object (named \"row,column\"); void when there is none (with a warning "
         "outside its rows and columns)"},
        &Table::get);
    set.add({"set", "(row, column, template) replaces the cell with an instance of another definition"},
            &Table::set);
    set.add({"rows", "the number of rows"}, &Table::rows);
    set.add({"columns", "the number of columns"}, &Table::columns);
    set.add({"column_of_item", "(object) the column of the cell; -1 for an object that is no cell"},
            &Table::script_column_of_item);
    set.add({"row_of_item", "(object) the row of the cell; -1 for an object that is no cell"},
            &Table::script_row_of_item);
    set.add({"scroll_down", "scrolls the shown rows down by one"}, &Table::scroll_down);
    set.add({"scroll_up", "scrolls the shown rows up by one"}, &Table::scroll_up);
    set.add({"scroll_left", "scrolls the shown columns left by one"}, &Table::scroll_left);
    set.add({"scroll_right", "scrolls the shown columns right by one"}, &Table::scroll_right);
    set.add({"scroll_to_bottom", "shows the last rows"}, &Table::scroll_to_bottom);
    set.add({"scroll_to_top", "shows the first rows"}, &Table::scroll_to_top);
    set.add({"scroll_to_left_edge", "shows the first columns"}, &Table::scroll_to_left_edge);
    set.add({"scroll_to_right_edge", "shows the last columns"}, &Table::scroll_to_right_edge);
    set.add({"scroll_to_view", "(cell) scrolls the rows just enough to show the cell"},
            &Table::script_scroll_to_view);
    set.add({"scroll_to_center",
             "(cell) scrolls the rows to show the cell in the middle (an object that is no cell: the top)"},
            &Table::script_scroll_to_center);
    set.add({"scroll", "(rows, columns) scrolls by that many rows and columns, kept inside the table"},
            &Table::scroll);
    set.add({"visible_rows", "how many rows are shown at once"}, &Table::visible_rows);
    set.add({"visible_columns", "how many columns are shown at once"}, &Table::visible_columns);
    set.add({"row_height", "the height of a row, in the table's units"}, &Table::row_height);
    set.add({"column_width", "(index) the column's width, in the table's units; 0 outside the columns"},
            &Table::column_width);
    set.add(
        {"set_visible_rows",
         "(count) how many rows are shown at once, from the next update (0 or more; a warning otherwise)"},
        &Table::set_visible_rows);
    set.add(
        {"set_visible_columns",
         "(count) how many columns are shown at once, from the next update (0 or more; a warning otherwise)"},
        &Table::set_visible_columns);
    set.add({"set_row_height", "(height) the height of a row, in the table's units"}, &Table::set_row_height);
    set.add({"set_column_width", "(index, width) the column's width, in the table's units"},
            &Table::set_column_width);
    set.add({"offset_row", "the first shown row"}, &Table::offset_row);
    set.add({"offset_column", "the first shown column"}, &Table::offset_column);
}

// Definition

void TableDefinition::update_column_positions() {
    float offset = 0.0f;
    for (Column& column : columns) {
        column.offset = offset;
        offset += column.width;
    }
}

Object* TableDefinition::create(idstring definition, NamespaceElement* parent, idstring instance) {
    return new Table(*this, definition, parent, instance);
}

}  // namespace kvr::gui
