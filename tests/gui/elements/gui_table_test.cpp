// Tables in movies: cells made from column templates and named by their
// positions through row and column changes, a clamped scrolling window that
// alone is shown and placed, and scrolling by slots and frame actions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "gui/elements/gui_table.h"
#include "gui/gui_test_support.h"
#include "script/language/script_rte.h"
#include "script/script_error.h"

namespace kvr {
namespace {

using script::idstring;

// Columns 20 and 30 wide; frame 0 scrolls down by the movie's choice.
std::string table_movie(int rows, int visible_rows, int visible_columns = 1000, int scrolled = 0) {
    return R"(<movie name="m"><rect name="cell"/><rect name="wide"/>
        <table name="t" rows=")" +
           std::to_string(rows) + R"(" row_height="10" visible_rows=")" + std::to_string(visible_rows) +
           R"(" visible_columns=")" + std::to_string(visible_columns) + R"(">
          <column object="cell" width="20"/><column object="wide" width="30"/><other object="wide"/>
        </table>
        <frame><place object="t"/><scroll_table object="t" rows=")" +
           std::to_string(scrolled) + R"("/></frame></movie>)";
}

class GuiTableTest : public test::GuiTest {
protected:
    gui::Table& table(gui::Movie& movie) { return static_cast<gui::Table&>(object(movie, "t")); }

    // Every cell is the child named by its position, and the table has
    // one for each row and column.
    static void expect_cells_named(gui::Movie& movie, gui::Table& t) {
        EXPECT_EQ(t.cell_count(), static_cast<std::size_t>(t.rows() * t.columns()));
        for (std::int32_t row = 0; row < t.rows(); ++row) {
            for (std::int32_t column = 0; column < t.columns(); ++column) {
                const std::string name = std::to_string(row) + "," + std::to_string(column);
                gui::Object* cell = t.get(row, column);
                ASSERT_NE(cell, nullptr) << name;
                EXPECT_EQ(cell->name().text(), name);
                EXPECT_EQ(movie.name_space_root().find_element("t/" + name, nullptr), cell) << name;
                EXPECT_EQ(t.row_of_item(cell), row);
                EXPECT_EQ(t.column_of_item(cell), column);
            }
        }
    }
};

TEST_F(GuiTableTest, CellsKeepTheNamesOfTheirPositionsAsRowsAndColumnsMove) {
    gui::Movie& movie = play(table_movie(3, 4), "m");
    gui::Table& t = table(movie);
    ASSERT_EQ(t.columns(), 2);
    expect_cells_named(movie, t);
    EXPECT_EQ(t.get(0, 1)->type(), idstring("wide"));
    EXPECT_EQ(t.get(3, 0), nullptr);
    EXPECT_EQ(t.row_of_item(&t), -1);

    gui::Object* row1 = t.get(1, 0);
    gui::Object* row2 = t.get(2, 1);
    t.insert_row(1);
    EXPECT_EQ(t.rows(), 4);
    expect_cells_named(movie, t);
    EXPECT_EQ(t.get(2, 0), row1);
    EXPECT_EQ(t.get(3, 1), row2);
    EXPECT_NE(t.get(1, 0), row1);

    t.delete_row(0);
    EXPECT_EQ(t.rows(), 3);
    expect_cells_named(movie, t);
    EXPECT_EQ(t.get(1, 0), row1);
    EXPECT_EQ(t.add_row(), 3);
    expect_cells_named(movie, t);

    gui::Object* first = t.get(0, 0);
    t.insert_column(0, idstring("wide"), 5.0f);
    expect_cells_named(movie, t);
    EXPECT_EQ(t.get(0, 1), first);
    EXPECT_EQ(t.get(0, 0)->type(), idstring("wide"));
    EXPECT_EQ(t.column_width(0), 5.0f);
    t.delete_column(1);
    expect_cells_named(movie, t);
    EXPECT_EQ(t.get(0, 1)->type(), idstring("wide"));
    t.add_column(idstring("cell"), 1.0f);
    expect_cells_named(movie, t);
    EXPECT_EQ(t.get(3, 2)->type(), idstring("cell"));

    t.set(1, 1, idstring("cell"));
    EXPECT_EQ(t.get(1, 1)->type(), idstring("cell"));
    expect_cells_named(movie, t);

    // Out of the column list, or naming no definition: nothing changes.
    t.insert_column(9, idstring("cell"), 1.0f);
    t.delete_column(-1);
    t.set(0, 7, idstring("cell"));
    t.set_column_width(5, 2.0f);
    EXPECT_EQ(t.column_width(5), 0.0f);
    t.set(0, 0, idstring("no_such"));
    EXPECT_EQ(t.get(0, 0), nullptr);
    EXPECT_EQ(t.columns(), 3);

    // A cell destroyed through the namespace leaves the table; the rows stay.
    t.destroy("2,1");
    EXPECT_EQ(t.get(2, 1), nullptr);
    EXPECT_EQ(t.rows(), 4);
    frame();
    t.clear_rows();
    EXPECT_EQ(t.rows(), 0);
    EXPECT_EQ(t.cell_count(), 0u);
    EXPECT_EQ(movie.name_space_root().find_element("t/1,0", nullptr), nullptr);
    frame();
}

// Scripts may make a cell at any row; one in the last row a 32-bit number
// names cannot move down, so no row is inserted above it.
// A column whose object names no object of the movie is said once, at the
// movie file's line; the table keeps its other cells.
TEST_F(GuiTableTest, AColumnOfNoObjectIsSaidOnceAtItsLine) {
    testing::internal::CaptureStderr();
    gui::Movie& movie = play(
        "<movie name=\"m\"><rect name=\"type_name\"/><table name=\"t\" rows=\"3\">\n"
        "<column object=\"type_nam\"/><column object=\"type_name\"/></table>"
        "<frame><place object=\"t\"/></frame></movie>",
        "m");
    table(movie).set(0, 0, idstring("nothing"));
    frame();
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[GUI] ui/movies.xml(2): object=\"type_nam\" names no object of the movie; the column makes no cells "
        "(did you mean type_name?)\n");
    EXPECT_NE(table(movie).get(2, 1), nullptr);
}

TEST_F(GuiTableTest, NoRowIsInsertedAboveACellInTheLastNumberedRow) {
    gui::Movie& movie = play(table_movie(2, 4), "m");
    gui::Table& t = table(movie);
    constexpr std::int32_t last = 2147483647;
    t.set(last, 0, idstring("cell"));
    gui::Object* bottom = t.get(last, 0);
    ASSERT_NE(bottom, nullptr);
    gui::Object* top = t.get(0, 0);
    testing::internal::CaptureStderr();
    t.insert_row(0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[GUI] Table \"t\""), std::string::npos);
    EXPECT_EQ(t.rows(), 2);
    EXPECT_EQ(t.get(0, 0), top);
    EXPECT_EQ(t.get(last, 0), bottom);
    EXPECT_EQ(bottom->name().text(), "2147483647,0");
    frame();
}

// A cell left outside the columns (its column deleted while it lay outside
// the rows) in the first numbered row has no row above it to move up to.
TEST_F(GuiTableTest, NoRowIsDeletedBelowACellInTheFirstNumberedRow) {
    gui::Movie& movie = play(table_movie(2, 4), "m");
    gui::Table& t = table(movie);
    constexpr std::int32_t first = -2147483647 - 1;
    t.set(first, 0, idstring("cell"));
    t.delete_column(0);
    gui::Object* stray = t.get(first, -1);
    ASSERT_NE(stray, nullptr);
    gui::Object* kept = t.get(1, 0);
    testing::internal::CaptureStderr();
    t.delete_row(first);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[GUI] Table \"t\""), std::string::npos);
    EXPECT_EQ(t.rows(), 2);
    EXPECT_EQ(t.get(first, -1), stray);
    EXPECT_EQ(t.get(1, 0), kept);
    frame();
}

TEST_F(GuiTableTest, ScrollingStaysInsideTheTable) {
    struct Case {
        const char* name;
        int rows;
        int start;  // offset row before
        const char* slot;
        int item_row;  // the sender's row, -1 none
        int offset;
    };
    const Case cases[] = {
        {"to bottom", 10, 0, "scroll_to_bottom", -1, 6},
        {"down at the bottom", 10, 6, "scroll_down", -1, 6},
        {"up", 10, 6, "scroll_up", -1, 5},
        {"to top", 10, 6, "scroll_to_top", -1, 0},
        {"short table down", 3, 0, "scroll_down", -1, 0},
        {"short table to bottom", 3, 0, "scroll_to_bottom", -1, 0},
        {"into view below", 10, 0, "scroll_to_view", 8, 5},
        {"into view above", 10, 5, "scroll_to_view", 2, 2},
        {"in view already", 10, 5, "scroll_to_view", 6, 5},
        {"not a cell", 10, 5, "scroll_to_view", -1, 0},
        {"centred, clamped", 10, 0, "scroll_to_center", 8, 6},
        {"centred", 10, 0, "scroll_to_center", 5, 4},
        {"centre of no cell", 10, 5, "scroll_to_center", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::Movie& movie = play(table_movie(c.rows, 4, 1000, c.start), "m");
        gui::Table& t = table(movie);
        ASSERT_EQ(t.offset_row(), c.start);
        gui::Object* sender = c.item_row >= 0 ? t.get(c.item_row, 0) : &t;
        EXPECT_TRUE(t.trigger_slot(idstring(c.slot), sender));
        EXPECT_EQ(t.offset_row(), c.offset);
        gui.clear_workspaces();
    }
}

TEST_F(GuiTableTest, OnlyTheWindowIsShownAndPlaced) {
    gui::Movie& movie = play(table_movie(10, 4, 1), "m");
    gui::Table& t = table(movie);
    frame();
    struct Expected {
        int row, column;
        bool shown;
        float x, y;
    };
    const auto check = [&](std::initializer_list<Expected> cells) {
        for (const Expected& e : cells) {
            SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
            gui::Object* cell = t.get(e.row, e.column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(!cell->is_hidden(), e.shown);
            if (!e.shown) continue;
            EXPECT_FLOAT_EQ(cell->position().x, e.x);
            EXPECT_FLOAT_EQ(cell->position().y, e.y);
        }
    };
    check({{0, 0, true, 0, 0}, {3, 0, true, 0, 30}, {4, 0, false, 0, 0}, {0, 1, false, 0, 0}});

    EXPECT_TRUE(t.trigger_slot(idstring("scroll_down"), nullptr));
    EXPECT_TRUE(t.trigger_slot(idstring("scroll_right"), nullptr));
    EXPECT_FALSE(t.trigger_slot(idstring("no_slot"), nullptr));
    frame();
    check({{0, 0, false, 0, 0}, {4, 1, true, 0, 30}, {1, 1, true, 0, 0}, {4, 0, false, 0, 0}});

    // Counts apply at the next update; a new row height places again.
    t.set_visible_columns(2);
    t.set_row_height(5.0f);
    frame();
    check({{1, 0, false, 0, 0}, {2, 1, true, 0, 5}, {5, 1, false, 0, 0}});
    t.scroll_left();
    frame();
    check({{1, 0, true, 0, 0}, {2, 1, true, 20, 5}});

    // Hidden, the table hides nothing of its own; shown again it goes on.
    t.hide();
    frame();
    EXPECT_FALSE(t.get(1, 0)->is_hidden());
    t.show();
    t.scroll(-1, 0);
    frame();
    check({{0, 0, true, 0, 0}, {4, 0, false, 0, 0}});

    // Cleared, the offsets stay: the next row lies above the window.
    t.scroll_to_bottom();
    t.clear_rows();
    EXPECT_EQ(t.offset_row(), 6);
    t.add_row();
    frame();
    check({{0, 0, false, 0, 0}});
    t.scroll_to_top();
    frame();
    check({{0, 0, true, 0, 0}});
}

// Tables in the cells of tables multiply: past the movie's bound on cells,
// tables make no more and say so, and the movie goes on. Row counts from
// the file or scripts make no work of their size where rows make no cells.
TEST_F(GuiTableTest, NestedTablesStopAtTheMoviesCellLimit) {
    load(R"(<movie name="m"><rect name="cell"/>
        <table name="inner" rows="1000" visible_rows="1"><column object="cell"/></table>
        <table name="outer" rows="1000" visible_rows="1"><column object="inner"/></table>
        <table name="bare" rows="2147483647"/>
        <frame><place object="bare"/><place object="outer"/></frame></movie>)");
    gui::Workspace& workspace = screen();
    workspace.play(idstring("m"));
    testing::internal::CaptureStderr();
    frame(0.0f);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("makes no more cells: its movie holds 262144 table cells, all it may\n"),
              std::string::npos)
        << said;
    gui::Movie& movie = *workspace.movie();
    gui::Table& outer = static_cast<gui::Table&>(object(movie, "outer"));
    EXPECT_EQ(outer.rows(), 1000);
    EXPECT_LE(movie.table_cells(), gui::Movie::table_cell_limit + 1);
    gui::Table& bare = static_cast<gui::Table&>(object(movie, "bare"));
    EXPECT_EQ(bare.rows(), 2147483647);
    // Columns whose template makes nothing, or that find the movie full,
    // stop at the first row.
    bare.add_column(idstring("missing"), 1.0f);
    bare.add_column(idstring("cell"), 1.0f);
    EXPECT_EQ(bare.cell_count(), 0u);
    // A row count at the largest number has no next row to add or insert:
    // it stays as it is and says so.
    testing::internal::CaptureStderr();
    EXPECT_EQ(bare.add_row(), -1);
    bare.insert_row(0);
    const std::string full = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bare.rows(), 2147483647);
    EXPECT_NE(full.find("[GUI] Table \"bare\""), std::string::npos) << full;
}

TEST_F(GuiTableTest, ScriptsReachTheTable) {
    gui::Movie& movie = play(table_movie(10, 4, 1000, 3), "m");
    gui::Table& t = table(movie);
    EXPECT_EQ(t.offset_row(), 3);
    script::ScriptRTE runtime{"\\data\\lib", 0};
    script::ScriptRTE::LoadedScript* script = runtime.load_script_text(R"(f(t) {
        t.scroll_to_bottom();
        object c := t.get(9, 1);
        t.scroll_to_view(t.get(0, 0));
        t.add_column("cell", 5);
        return t.add_row() * 1000 + t.offset_row() * 100 + t.row_of_item(c) * 10 + t.columns();
    })");
    EXPECT_EQ(script->call_with(idstring("f"), {script::ScriptValue::from_object(&t)}).to_number(), 10093.0f);
    runtime.release_script(script);
    EXPECT_EQ(t.get(10, 2)->type(), idstring("cell"));
}

// Making a cell runs its scripts (a clip's first frame), which may destroy
// the table: adding rows and columns stops there.
class GuiTableScriptTest : public test::GuiScriptTest {};

TEST_F(GuiTableScriptTest, ACellWhoseMakingDestroysTheTableEndsTheChange) {
    struct Case {
        const char* name;
        const char* table;
        std::function<void(gui::Table&)> change;
    };
    const Case cases[] = {
        {"add_row", "rows", [](gui::Table& t) { t.add_row(); }},
        {"insert_row", "rows", [](gui::Table& t) { t.insert_row(0); }},
        {"add_column", "columns", [](gui::Table& t) { t.add_column(idstring("s"), 1.0f); }},
        {"insert_column", "columns", [](gui::Table& t) { t.insert_column(0, idstring("s"), 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::Movie& movie = play(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
            <sprite name="s"><frame><trigger_slot object="/kill" slot="trigger"/></frame></sprite>
            <rect name="cell"/>
            <table name="rows"><column object="s"/><column object="cell"/></table>
            <table name="columns" rows="2"><column object="cell"/></table>
            <frame><place object="kill"/><place object="rows"/><place object="columns"/></frame></movie>)",
                                 "m");
        int kills = 0;
        run_script = [&](const std::string&) {
            ++kills;
            movie.destroy(c.table);
        };
        c.change(static_cast<gui::Table&>(object(movie, c.table)));
        EXPECT_EQ(kills, 1);
        EXPECT_EQ(movie.find_child(c.table), nullptr);
        frame();
        run_script = [](const std::string&) {};
        gui.clear_workspaces();
    }
}

// While a cell is made (its clip's first frame runs), the table has not
// filed it: its scripts may not move, fill or clear the place it goes to.
// Each such member is refused with a script error (its trigger's script
// stops), and the cell is filed where it was made, once.
TEST_F(GuiTableScriptTest, ACellsMakingChangesNoRowsOrColumns) {
    struct Case {
        const char* member;
        std::function<void(gui::Table&)> change;
    };
    const Case cases[] = {
        {"add_row", [](gui::Table& t) { t.add_row(); }},
        {"insert_row", [](gui::Table& t) { t.insert_row(0); }},
        {"delete_row", [](gui::Table& t) { t.delete_row(0); }},
        {"clear_rows", [](gui::Table& t) { t.clear_rows(); }},
        {"add_column", [](gui::Table& t) { t.add_column(idstring("cell"), 1.0f); }},
        {"insert_column", [](gui::Table& t) { t.insert_column(0, idstring("cell"), 1.0f); }},
        {"delete_column", [](gui::Table& t) { t.delete_column(0); }},
        {"set", [](gui::Table& t) { t.set(0, 0, idstring("cell")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        gui::Movie& movie = play(R"(<movie name="m"><trigger name="ask" type="script">ask</trigger>
            <sprite name="s"><frame><trigger_slot object="/ask" slot="trigger"/></frame></sprite>
            <rect name="cell"/><table name="t"><column object="s"/><column object="cell"/></table>
            <frame><place object="ask"/><place object="t"/></frame></movie>)",
                                 "m");
        auto& t = static_cast<gui::Table&>(object(movie, "t"));
        std::string refused;
        bool asked = false;
        run_script = [&](const std::string&) {
            if (std::exchange(asked, true)) return;
            try {
                c.change(t);
            } catch (const script::TSError& error) {
                refused = error.what();
            }
        };
        EXPECT_EQ(t.add_row(), 0);
        EXPECT_EQ(refused, std::string("[GUI] ") + c.member +
                               ": the table \"t\" is still making its cell \"0,0\", whose scripts ask");
        EXPECT_EQ(t.rows(), 1);
        EXPECT_EQ(t.columns(), 2);
        ASSERT_NE(t.get(0, 0), nullptr);
        EXPECT_EQ(t.get(0, 0)->type(), idstring("s"));
        EXPECT_EQ(static_cast<gui::NamespaceElement&>(t).children().size(), 2u);
        run_script = [](const std::string&) {};
        // Once it is filed, they change the table again.
        c.change(t);
        frame();
        gui.clear_workspaces();
    }
}

}  // namespace
}  // namespace kvr
