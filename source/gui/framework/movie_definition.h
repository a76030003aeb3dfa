// A movie as its file gives it: the movie's name, one element definition
// per named object, the textures to fetch, the movie's own reel and the
// controller buttons that activate the selected button. Movie files hold a
// "gui" root whose "movie" children are read one at a time.
//
// The element definitions keep what their elements' attributes say, and
// each makes its element's object (gui_bitmap.h, gui_text.h,
// gui_trigger.h, gui_button.h, gui_line.h, gui_sprite.h, gui_video.h,
// gui_layout.h, gui_table.h, gui_model.h, gui_unit.h).
//
// Main thread only: the movie being read is process-wide while parse runs,
// so that "slot" children and actions can file anonymous triggers in it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/framework/gui_object.h"
#include "gui/framework/list_readers.h"
#include "gui/reels/frame_action.h"
#include "script/interned_name.h"
#include "xml/data_mistakes.h"

namespace kvr::gui {

class RectDefinition : public ObjectDefinition {
public:
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
};

class BitmapDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    void preload() override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    script::idstring texture;
    bool tile = false;
    // Top left, top right, bottom left, bottom right.
    Vector2 uv[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
};

class LineDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    Vector3 to{1.0f, 1.0f, 1.0f};
    float line_width = 0.1f;
};

class PolylineDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    float line_width = 0.1f;
    std::vector<Vector2> points;
    bool closed = false;
};

class TextDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    void preload() override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    std::string text;
    script::idstring text_id;
    script::idstring font;
    // Where the font was named, for the error of a font that cannot be made.
    DataPlace font_place;
    bool wrap = false;
    bool word_wrap = true;
    float wrap_width = 80.0f;
    float monospace = 0.0f;
    float kern = 0.0f;
    bool justified = false;
    bool edit = false;
    bool erase_on_input = false;
    bool multi_line = true;
    Vector2 text_size{0.1f, 0.1f};
    std::int32_t size_mode = 0;
    std::string caret;
    std::string filter;
    bool password = false;
    float line_height = -1.0f;
    // No limit unless given.
    std::int32_t log_rows = -1;
};

// A trigger's script, compiled when its movie is read.
class TriggerProgram {
public:
    virtual ~TriggerProgram() = default;
    // Calls the script's function "run"; throws the script's error.
    virtual void run() = 0;
};

class TriggerDefinition : public ObjectDefinition {
public:
    // A script trigger compiles its script through
    // MovieResources::script_compiler.
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    script::idstring type;
    // The script as it is compiled: wrapped in "run" unless it imports.
    std::string script;
    // Null without a script or without a compiler.
    std::shared_ptr<TriggerProgram> program;
    // "<file>(<line>)", for messages; whether a failing run of the script
    // was said (once a definition).
    std::string place;
    mutable bool failure_said = false;
    ActionList actions;
    std::vector<script::idstring> buttons;
    bool always = false;
    bool repeat = false;
};

class ButtonDefinition : public ObjectDefinition {
public:
    ButtonDefinition() = default;
    ButtonDefinition(const ButtonDefinition& other);
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    void preload() override;
    std::vector<Vector2> grid;
    bool enabled = true;
    bool has_repeat = false;
    bool repeat = false;
    script::idstring mode = script::interned<"normal">();
    std::vector<script::idstring> buttons;
    // "start", "up", "down", "over", "disabled", "action".
    std::map<script::idstring, ActionList> states;
};

class SpriteDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    void preload() override { reel.preload(); }
    Reel reel;
};

class VideoDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    std::string video;
    // Where `video` was written; `video_said` once a file that did not open
    // has been said there (the element tries again each frame).
    DataPlace video_place;
    mutable bool video_said = false;
    std::int32_t track_id = 0;
    Vector2 video_size{128.0f, 128.0f};
    float volume = 0.0f;
    bool loop = true;
    // (language, track) to the sound track's length.
    std::map<std::pair<script::idstring, std::int32_t>, float> track_lengths;
    ActionList actions;
};

// How a layout places one object for a parent size P: position = P x
// position factor + position base (per axis), and likewise size and scale,
// each raised to 0 when negative; only what the rule's element gave.
struct LayoutRule {
    script::idstring object;
    Vector2 position_factor, position_base;
    Vector2 size_factor, size_base;
    Vector2 scale_factor, scale_base;
    bool has_position = false;
    bool has_scale = false;
    bool has_size = false;
};

class LayoutDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    Vector2 reference_size{1.0f, 1.0f};
    std::vector<LayoutRule> rules;
};

class UnitDefinition : public ObjectDefinition {
public:
    struct MaterialConnection {
        script::idstring material;
        script::idstring color;
        script::idstring alpha;
        Color start{1000.0f, 1000.0f, 1000.0f, 1000.0f};
    };
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    script::idstring unit;
    bool detach = true;
    std::vector<MaterialConnection> materials;
};

class ModelDefinition : public ObjectDefinition {
public:
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    script::idstring object_name;
};

class TableDefinition : public ObjectDefinition {
public:
    struct Column {
        script::idstring object;
        float width = 0.1f;
        float offset = 0.0f;
        // Where `object` was written; shared by the copies a table makes,
        // so that an object of no definition is said once.
        DataPlace object_place;
        std::shared_ptr<bool> object_said = std::make_shared<bool>(false);
    };
    void load(const XMLNode& node) override;
    Object* create(script::idstring definition, NamespaceElement* parent, script::idstring name) override;
    // Each column's left edge: the widths before it.
    void update_column_positions();
    std::int32_t rows = 0;
    std::int32_t column_count = 0;
    float row_height = 0.1f;
    std::int32_t visible_rows = 1000;
    std::int32_t visible_columns = 1000;
    std::vector<Column> columns;
};

class MovieDefinition {
public:
    MovieDefinition() = default;
    MovieDefinition(const MovieDefinition&) = delete;
    MovieDefinition& operator=(const MovieDefinition&) = delete;

    // Fills this empty movie from one "movie" element, spending from the
    // budget of its file (one budget for all movies of a file). Throws
    // MovieLimitError, with the element's file and line, for a reel too long
    // to hold or a file past its budget, and any error of the script
    // compiler; the half-read movie is then the caller's to drop.
    void parse(const XMLNode& node, MovieBudget& budget);
    void add_element(const XMLNode& node);
    // Files the element as an anonymous trigger of the movie being read and
    // answers its name; the empty name when no movie is being read.
    static script::idstring add_trigger(const XMLNode& node);
    // The definitions' preload, the reel's, then each listed texture.
    void preload();
    ObjectDefinition* find_definition(script::idstring name) const;
    // The names of its definitions, for the near name of a mistaken one
    // (anonymous triggers left out).
    std::vector<std::string_view> object_names() const;

    script::idstring name;
    std::map<script::idstring, std::unique_ptr<ObjectDefinition>> definitions;
    std::vector<script::idstring> textures;
    Reel reel;
    ButtonNameSet activate_buttons{{script::interned<"0">()}};
};

// What reading and preloading a movie call on: the fetchers fetch from the
// movie library (movie_library.cpp) unless replaced; the script compiler is
// the application's, which compiles a text into a loaded program, answers
// null for a text that does not compile (the trigger then runs nothing) and
// lets other errors pass; while it is empty, trigger scripts stay text.
struct MovieResources {
    static std::function<void(script::idstring)>& texture_fetcher();
    static std::function<void(script::idstring)>& font_fetcher();
    static std::function<std::unique_ptr<TriggerProgram>(const std::string& text)>& script_compiler();
};

}  // namespace kvr::gui
