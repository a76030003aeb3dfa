#include "gui/framework/movie_definition.h"

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "script/interned_name.h"
#include "utility/system/error.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_read_check.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

constexpr float movie_byte_scale = 0.003921569f;

// The movie whose file is being read, for anonymous triggers.
MovieDefinition* current_movie = nullptr;
// Never reset: anonymous names stay unique across movies.
std::int32_t anonymous_count = 0;

std::vector<idstring> name_list(const std::string& text) {
    std::vector<idstring> names;
    std::istringstream words(text);
    std::string word;
    while (words >> word) names.emplace_back(word);
    return names;
}

void fetch(std::function<void(idstring)>& fetcher, idstring name) {
    if (fetcher) fetcher(name);
}

// What a copy of the button makes again: its actions, grid points, button
// names, slots and connections.
std::int64_t copied_items(const ButtonDefinition& button) {
    std::size_t items =
        button.grid.size() + button.buttons.size() + button.slots.size() + button.connections.size();
    for (const auto& [state, actions] : button.states) items += actions.size();
    return static_cast<std::int64_t>(items);
}

const char* const wrapper_head =
    "import Application, World, Math, Global, Sound, Input;\n\nrun() {\n\tobject movie := "
    "Application.running_movie();\n\tobject obj := movie.object_context();\n\tobject callback := "
    "movie.callback_object();\n\n\t";

constexpr std::string_view anonymous_prefix = "__anon_";

// Restores the reader's current movie however parse ends.
struct CurrentMovie {
    explicit CurrentMovie(MovieDefinition* movie)
        : previous(current_movie), previous_checks(MovieNameChecks::current()) {
        current_movie = movie;
        MovieNameChecks::current() = &checks;
        ObjectDefinition::anonymous_trigger_maker() = [](const XMLNode& node) {
            return MovieDefinition::add_trigger(node);
        };
    }
    ~CurrentMovie() {
        current_movie = previous;
        MovieNameChecks::current() = previous_checks;
        if (!current_movie) ObjectDefinition::anonymous_trigger_maker() = nullptr;
    }
    MovieDefinition* previous;
    MovieNameChecks* previous_checks;
    MovieNameChecks checks;
};

// A table's cell: "<row>,<column>".
bool cell_name(std::string_view part) {
    const std::size_t comma = part.find(',');
    if (comma == std::string_view::npos || comma == 0 || comma + 1 == part.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (i != comma && (part[i] < '0' || part[i] > '9')) return false;
    return true;
}

// Each part of each noted path that names no definition of the movie and
// no object its clone actions make is said once, at its line.
void check_paths(const MovieDefinition& movie, const MovieNameChecks& checks) {
    for (const MovieNameChecks::Path& noted : checks.paths) {
        std::string_view rest = noted.path;
        for (;;) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            const bool named = part.empty() || part == "." || part == ".." || cell_name(part) ||
                               movie.find_definition(idstring(part)) != nullptr ||
                               checks.made_names.find(part) != checks.made_names.end();
            if (!named) {
                DataPlace place = noted.place;
                place.value = std::string(part);
                const std::string what =
                    part == noted.path ? std::string("names no object or definition")
                                       : "names nothing: \"" + place.value + "\" is no object or definition";
                warn_data_place("GUI", place,
                                what + " of the movie \"" + movie.name.text() + "\"; " + noted.consequence,
                                movie.object_names());
                break;
            }
            if (slash == std::string_view::npos) break;
            rest = rest.substr(slash + 1);
        }
    }
}

}  // namespace

std::function<std::unique_ptr<TriggerProgram>(const std::string&)>& MovieResources::script_compiler() {
    static std::function<std::unique_ptr<TriggerProgram>(const std::string&)> compiler;
    return compiler;
}

void BitmapDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_id(texture, interned<"texture">());
    node.read_bool(tile, interned<"tile">());
    bool given = false;
    read_uv_corners(node, uv, given);
}

void BitmapDefinition::preload() { fetch(MovieResources::texture_fetcher(), texture); }

void LineDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_vector3(to, interned<"to">());
    node.read_float(line_width, interned<"line_width">(),
                    NumberRange<float>{0.0f, std::numeric_limits<float>::max()});
}

void PolylineDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_float(line_width, interned<"line_width">());
    // Pairs; a lone x is dropped.
    if (std::vector<float> numbers; read_number_list(node, numbers, interned<"points">())) {
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
            points.emplace_back(numbers[i], numbers[i + 1]);
    }
    node.read_bool(closed, interned<"closed">());
}

void TextDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_string(text, interned<"text">());
    node.read_id(text_id, interned<"text_id">());
    if (node.read_id(font, interned<"font">())) font_place = data_value_place(node, interned<"font">());
    node.read_bool(wrap, interned<"wrap">());
    node.read_bool(word_wrap, interned<"word_wrap">());
    node.read_float(wrap_width, interned<"wrap_width">());
    node.read_float(monospace, interned<"monospace">());
    node.read_float(kern, interned<"kern">());
    node.read_bool(justified, interned<"justified">());
    node.read_bool(edit, interned<"edit">());
    node.read_bool(erase_on_input, interned<"erase_on_input">());
    node.read_bool(multi_line, interned<"multi_line">());
    // A size of 0 or less draws no text: said, and the size kept.
    const auto read_size = [&](idstring attribute) {
        Vector2 given = text_size;
        if (!node.read_vector2(given.x, given.y, attribute)) return false;
        if (given.x > 0.0f && given.y > 0.0f) {
            text_size = given;
        } else {
            node.warn_unread(attribute, node.parameter(attribute.text()), "is not above 0; it is ignored");
        }
        return true;
    };
    if (read_size(interned<"font_size">()))
        size_mode = 0;
    else if (read_size(interned<"text_size">()))
        size_mode = 1;
    else if (node.read_float(text_size.x, interned<"text_size_x">()))
        size_mode = 2;
    node.read_string(caret, interned<"caret">());
    node.read_string(filter, interned<"filter">());
    node.read_bool(password, interned<"password">());
    node.read_float(line_height, interned<"line_height">());
    node.read_int(log_rows, interned<"log_rows">());
}

void TextDefinition::preload() {
    // A text without a font draws nothing; there is no font to fetch.
    if (font == idstring()) return;
    try {
        fetch(MovieResources::font_fetcher(), font);
    } catch (const ErrorWithCStack& error) {
        // The font's own words, then the movie file's line that named it.
        throw ErrorWithCStack(error.what() + data_origin(font_place));
    }
}

void TriggerDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_id(type, interned<"type">());
    place = node.location_text();
    if (type == interned<"script">()) {
        std::string text;
        for (auto child = node.children_begin(XMLNode::text_node); child != node.children_end(); ++child)
            text += child->collect_text();
        script = text.find("import") == std::string::npos ? wrapper_head + text + "\n}\n" : text;
        if (const auto& compile = MovieResources::script_compiler()) {
            program = compile(script);
            // The compiler's own words place the error in the wrapped text
            // only: this says which movie file and trigger it is.
            if (program == nullptr)
                std::fprintf(stderr, "[GUI] %s: trigger \"%s\" runs no script\n", place.c_str(),
                             node.parameter("name").c_str());
        }
    } else {
        // Any other type runs the children as actions; text there is then
        // a script typed wrongly.
        if (type != idstring()) {
            std::string text;
            for (auto child = node.children_begin(XMLNode::text_node); child != node.children_end(); ++child)
                text += child->collect_text();
            if (text.find_first_not_of(" \t\r\n") != std::string::npos)
                warn_data_value("GUI", node, interned<"type">(),
                                "is not script; the trigger runs its child actions and not its text",
                                {"script"});
        }
        read_actions(node, actions);
    }
    std::string words;
    if (node.read_string(words, interned<"button">())) buttons = name_list(words);
    node.read_bool(always, interned<"always">());
    node.read_bool(repeat, interned<"repeat">());
}

ButtonDefinition::ButtonDefinition(const ButtonDefinition& other)
    : ObjectDefinition(other),
      grid(other.grid),
      enabled(other.enabled),
      has_repeat(other.has_repeat),
      repeat(other.repeat),
      mode(other.mode),
      buttons(other.buttons) {
    for (const auto& [state, actions] : other.states) states[state] = clone_actions(actions);
}

void ButtonDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    // Not inherited through "uses".
    mode = interned<"normal">();
    has_repeat = false;
    repeat = false;
    std::string text;
    read_point_list(node, grid, interned<"grid">());
    node.read_bool(enabled, interned<"enabled">());
    has_repeat = node.read_bool(repeat, interned<"repeat">());
    static const idstring modes[] = {interned<"normal">(), interned<"toggle">(), interned<"select">(),
                                     idstring()};
    node.read_enum(mode, interned<"mode">(), modes, modes);
    if (node.read_string(text, interned<"button">())) buttons = name_list(text);
    static const idstring state_names[] = {interned<"start">(), interned<"up">(),       interned<"down">(),
                                           interned<"over">(),  interned<"disabled">(), interned<"action">()};
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child)
        for (const idstring& state : state_names)
            if (child->name_id() == state) read_actions(**child, states[state]);
}

void ButtonDefinition::preload() {
    for (auto& [state, actions] : states)
        for (auto& action : actions) action->preload();
}

void SpriteDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child)
        if (child->name_id() == interned<"frame">()) reel.read_frame(**child);
    reel.finish();
}

void VideoDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    if (node.read_string(video, interned<"video">()))
        video_place = data_value_place(node, interned<"video">());
    node.read_int(track_id, interned<"track_id">(),
                  NumberRange<std::int32_t>{0, std::numeric_limits<std::int32_t>::max()});
    node.read_vector2(size.x, size.y, interned<"size">());
    node.read_vector2(video_size.x, video_size.y, interned<"video_size">());
    node.read_float(volume, interned<"volume">());
    node.read_bool(loop, interned<"loop">());
    static const char* const all_languages[] = {"english", "french",   "german", "italian",
                                                "spanish", "japanese", "russian"};
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child) {
        if (child->name_id() != interned<"track_length">()) continue;
        idstring language;
        std::int32_t track = 0;
        float length = 0.0f;
        if (!child->read_id(language, interned<"language">()) ||
            !child->read_int(track, interned<"track_id">()) ||
            !child->read_float(length, interned<"length">()))
            continue;
        if (language == interned<"all">()) {
            for (const char* each : all_languages)
                track_lengths.emplace(std::pair(idstring(each), track), length);
        } else {
            track_lengths.emplace(std::pair(language, track), length);
        }
    }
    read_actions(node, actions);
}

void LayoutDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_vector2(reference_size.x, reference_size.y, interned<"size">());
    const float width = reference_size.x, height = reference_size.y;
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child) {
        const XMLNode& entry = **child;
        LayoutRule rule;
        entry.read_id(rule.object, interned<"object">());
        MovieNameChecks::note(entry, interned<"object">(), "the layout does not place it");
        Vector2 from_at, from_size, from_scale;
        rule.has_position = entry.read_vector2(from_at.x, from_at.y, interned<"at">());
        rule.has_size = entry.read_vector2(from_size.x, from_size.y, interned<"size">());
        rule.has_scale = entry.read_vector2(from_scale.x, from_scale.y, interned<"scale">());
        Vector2 at_2 = from_at, size_2 = from_size, scale_2 = from_scale;
        if (entry.has_parameter_id(interned<"at2">()) || entry.has_parameter_id(interned<"size2">()) ||
            entry.has_parameter_id(interned<"scale2">())) {
            entry.read_vector2(at_2.x, at_2.y, interned<"at2">());
            entry.read_vector2(size_2.x, size_2.y, interned<"size2">());
            entry.read_vector2(scale_2.x, scale_2.y, interned<"scale2">());
        } else {
            const idstring x = entry.parameter_id(interned<"x">(), interned<"left">());
            const idstring y = entry.parameter_id(interned<"y">(), interned<"top">());
            if (x == interned<"center">()) at_2.x = from_at.x + width * 0.5f;
            if (x == interned<"right">()) at_2.x = from_at.x + width;
            if (x == interned<"grow">()) {
                size_2.x = from_size.x + width;
                scale_2.x = from_scale.x + 1.0f;
            }
            if (y == interned<"center">()) at_2.y = from_at.y + height * 0.5f;
            if (y == interned<"bottom">()) at_2.y = from_at.y + height;
            if (y == interned<"grow">()) {
                size_2.y = from_size.y + height;
                scale_2.y = from_scale.y + 1.0f;
            }
        }
        // A zero reference size has no growth to follow: such an axis keeps
        // the first state's values (the second one, written out or made by
        // "grow", has no size to be reached at).
        const auto axis = [](float first, float second, float extent, float& factor, float& base) {
            factor = extent != 0.0f ? (second - first) / extent : 0.0f;
            base = extent != 0.0f ? 2.0f * first - second : first;
        };
        axis(from_at.x, at_2.x, width, rule.position_factor.x, rule.position_base.x);
        axis(from_at.y, at_2.y, height, rule.position_factor.y, rule.position_base.y);
        axis(from_size.x, size_2.x, width, rule.size_factor.x, rule.size_base.x);
        axis(from_size.y, size_2.y, height, rule.size_factor.y, rule.size_base.y);
        axis(from_scale.x, scale_2.x, width, rule.scale_factor.x, rule.scale_base.x);
        axis(from_scale.y, scale_2.y, height, rule.scale_factor.y, rule.scale_base.y);
        rules.push_back(rule);
    }
}

void UnitDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_id(unit, interned<"unit">());
    node.read_bool(detach, interned<"detach">());
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child) {
        if (child->name_id() != interned<"connect_material">()) continue;
        MaterialConnection connection;
        child->read_id(connection.material, interned<"material">());
        child->read_id(connection.color, interned<"color">());
        child->read_id(connection.alpha, interned<"alpha">());
        child->read_color_attribute(connection.start, interned<"start_color">());
        if (child->read_float(connection.start.a, interned<"start_alpha">()))
            connection.start.a *= movie_byte_scale;
        materials.push_back(connection);
    }
}

void ModelDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    node.read_id(object_name, interned<"object">());
}

void TableDefinition::load(const XMLNode& node) {
    ObjectDefinition::load(node);
    // A count below 0 is said and keeps what was there.
    const NumberRange<std::int32_t> count{0, std::numeric_limits<std::int32_t>::max()};
    node.read_int(rows, interned<"rows">(), count);
    node.read_int(column_count, interned<"columns">(), count);
    node.read_float(row_height, interned<"row_height">(),
                    NumberRange<float>{0.0f, std::numeric_limits<float>::max()});
    node.read_int(visible_rows, interned<"visible_rows">(), count);
    node.read_int(visible_columns, interned<"visible_columns">(), count);
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child) {
        if (child->name_id() != interned<"column">()) continue;
        Column column;
        if (child->read_id(column.object, interned<"object">()))
            column.object_place = data_value_place(**child, interned<"object">());
        child->read_float(column.width, interned<"width">(),
                          NumberRange<float>{0.0f, std::numeric_limits<float>::max()});
        columns.push_back(column);
    }
    // Without any column there is none to copy: the table has no columns.
    if (!columns.empty() && static_cast<std::int32_t>(columns.size()) < column_count) {
        MovieBudget::spend(column_count - static_cast<std::int64_t>(columns.size()), node);
        const Column last = columns.back();
        columns.resize(static_cast<std::size_t>(column_count), last);
    }
    // The cells the element makes count against the file too.
    if (rows > 0 && !columns.empty())
        MovieBudget::spend(std::int64_t{rows} * static_cast<std::int64_t>(columns.size()), node);
    update_column_positions();
}

// MovieDefinition

namespace {

using DefinitionMaker = std::unique_ptr<ObjectDefinition> (*)();

const std::map<idstring, DefinitionMaker>& definition_makers() {
    static const std::map<idstring, DefinitionMaker> makers = {
        {interned<"bitmap">(), [] { return std::unique_ptr<ObjectDefinition>(new BitmapDefinition); }},
        {interned<"rect">(), [] { return std::unique_ptr<ObjectDefinition>(new RectDefinition); }},
        {interned<"line">(), [] { return std::unique_ptr<ObjectDefinition>(new LineDefinition); }},
        {interned<"polyline">(), [] { return std::unique_ptr<ObjectDefinition>(new PolylineDefinition); }},
        {interned<"text">(), [] { return std::unique_ptr<ObjectDefinition>(new TextDefinition); }},
        {interned<"button">(), [] { return std::unique_ptr<ObjectDefinition>(new ButtonDefinition); }},
        {interned<"sprite">(), [] { return std::unique_ptr<ObjectDefinition>(new SpriteDefinition); }},
        {interned<"trigger">(), [] { return std::unique_ptr<ObjectDefinition>(new TriggerDefinition); }},
        {interned<"video">(), [] { return std::unique_ptr<ObjectDefinition>(new VideoDefinition); }},
        {interned<"layout">(), [] { return std::unique_ptr<ObjectDefinition>(new LayoutDefinition); }},
        {interned<"unit">(), [] { return std::unique_ptr<ObjectDefinition>(new UnitDefinition); }},
        {interned<"model">(), [] { return std::unique_ptr<ObjectDefinition>(new ModelDefinition); }},
        {interned<"table">(), [] { return std::unique_ptr<ObjectDefinition>(new TableDefinition); }},
    };
    return makers;
}

}  // namespace

void MovieDefinition::parse(const XMLNode& node, MovieBudget& budget) {
    const CurrentMovie reading(this);
    const MovieBudget::Current spending(budget);
    // A movie's elements, for a near name of one that is not.
    static const std::vector<idstring> element_names = [] {
        std::vector<idstring> names{interned<"frame">(), interned<"texture">()};
        for (const auto& [kind, maker] : definition_makers()) names.push_back(kind);
        return names;
    }();
    XMLReadCheck::know_children(node.name_id(), element_names);
    node.read_id(name, interned<"name">());
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child)
        add_element(**child);
    reel.finish();
    read_id_list(node, activate_buttons, interned<"activate_button">());
    check_paths(*this, reading.checks);
}

void MovieDefinition::add_element(const XMLNode& node) {
    const std::map<idstring, DefinitionMaker>& makers = definition_makers();
    const idstring kind = node.name_id();
    if (kind == interned<"frame">()) {
        reel.read_frame(node);
        return;
    }
    if (kind == interned<"texture">()) {
        textures.push_back(node.parameter_id(interned<"path">(), idstring()));
        return;
    }
    std::unique_ptr<ObjectDefinition> definition;
    if (kind == interned<"button">()) {
        idstring uses;
        // Only a button can be the model of a button.
        const bool copies = node.read_id(uses, interned<"uses">());
        const auto* model = copies ? dynamic_cast<const ButtonDefinition*>(find_definition(uses)) : nullptr;
        if (model) {
            MovieBudget::spend(copied_items(*model), node);
            definition = std::make_unique<ButtonDefinition>(*model);
        } else if (copies) {
            std::vector<std::string_view> buttons;
            for (const auto& [filed, each] : definitions)
                if (dynamic_cast<const ButtonDefinition*>(each.get()) != nullptr)
                    buttons.push_back(filed.text());
            warn_data_value("GUI", node, interned<"uses">(),
                            "names no button written before it in the movie; the button copies none",
                            buttons);
        }
    }
    if (!definition) {
        const auto maker = makers.find(kind);
        if (maker == makers.end()) return;
        definition = maker->second();
    }
    definition->load(node);
    definition->where = node.location_text();
    const idstring filed = definition->name;
    std::unique_ptr<ObjectDefinition>& entry = definitions[filed];
    // The later one replaces the earlier, as it always has; said at it.
    if (entry && !filed.empty()) {
        if (node.has_parameter_id(interned<"name">())) {
            warn_named_twice("GUI", node, interned<"name">(), "object of the movie \"" + name.text() + "\"",
                             entry->where, "this later one replaces it");
        } else {
            // A copy without a name of its own takes its model's.
            warn_data_value("GUI", node, interned<"uses">(),
                            "is copied without a name of its own: the copy takes the name \"" + filed.text() +
                                "\" and replaces that button (the first at " + entry->where + ")");
        }
    }
    entry = std::move(definition);
}

idstring MovieDefinition::add_trigger(const XMLNode& node) {
    if (!current_movie) return idstring();
    auto trigger = std::make_unique<TriggerDefinition>();
    trigger->load(node);
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", anonymous_prefix.data(), anonymous_count++);
    trigger->name = idstring(name);
    current_movie->definitions[trigger->name] = std::move(trigger);
    return idstring(name);
}

void MovieDefinition::preload() {
    for (auto& [filed, definition] : definitions) definition->preload();
    reel.preload();
    for (const idstring& texture : textures) fetch(MovieResources::texture_fetcher(), texture);
}

std::vector<std::string_view> MovieDefinition::object_names() const {
    std::vector<std::string_view> names;
    names.reserve(definitions.size());
    for (const auto& [filed, definition] : definitions)
        if (!filed.text().starts_with(anonymous_prefix)) names.push_back(filed.text());
    return names;
}

ObjectDefinition* MovieDefinition::find_definition(idstring definition_name) const {
    const auto found = definitions.find(definition_name);
    return found != definitions.end() ? found->second.get() : nullptr;
}

}  // namespace kvr::gui
