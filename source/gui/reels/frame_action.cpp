#include "gui/reels/frame_action.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "gui/framework/gui_object.h"
#include "gui/framework/list_readers.h"
#include "script/interned_name.h"
#include "utility/system/error.h"
#include "utility/text/number_reader.h"
#include "xml/xml_node.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

constexpr float action_byte_scale = 0.003921569f;
constexpr float action_degrees_to_radians = 0.017453292f;

std::vector<idstring> split_names(const std::string& text) {
    std::vector<idstring> names;
    std::istringstream words(text);
    std::string word;
    while (words >> word) names.emplace_back(word);
    return names;
}

template <typename T>
std::unique_ptr<FrameAction> make_action() {
    return std::make_unique<T>();
}

float blend(float a, float b, float t) { return a * (1.0f - t) + b * t; }

Color blend(const Color& a, const Color& b, float t) {
    return {blend(a.r, b.r, t), blend(a.g, b.g, t), blend(a.b, b.b, t), blend(a.a, b.a, t)};
}

MovieBudget* current_budget = nullptr;

// What makes two tween keys belong together.
bool same_key(const SetAction& a, const SetAction& b) {
    return a.object == b.object && a.children_of == b.children_of && a.given == b.given &&
           a.track_mouse == b.track_mouse && a.material == b.material;
}

}  // namespace

MovieBudget::MovieBudget(std::uint64_t file_bytes)
    : limit_(allowance + per_byte * static_cast<std::int64_t>(file_bytes)) {}

void MovieBudget::spend(std::int64_t count, const XMLNode& node) {
    MovieBudget* const budget = current_budget;
    if (budget == nullptr) return;
    if (count > budget->left())
        throw MovieLimitError("[GUI] " + node.location_text() + ": the movie file makes more than " +
                              std::to_string(budget->limit_) +
                              " frames, actions and columns, all its size allows");
    budget->spent_ += count;
}

MovieBudget::Current::Current(MovieBudget& budget) : previous_(current_budget) { current_budget = &budget; }

MovieBudget::Current::~Current() { current_budget = previous_; }

ActionList clone_actions(const ActionList& actions) {
    ActionList copies;
    copies.reserve(actions.size());
    for (const auto& action : actions) copies.push_back(action->clone());
    return copies;
}

void FrameAction::keep_place(const XMLNode& node, idstring attribute) {
    if (!node.has_parameter_id(attribute)) return;
    if (!places_) places_ = std::make_shared<NamePlaces>();
    places_->entries.push_back({attribute, data_value_place(node, attribute), false});
}

FrameAction::NamePlace* FrameAction::place_of(idstring attribute) const {
    if (!places_) return nullptr;
    for (NamePlace& entry : places_->entries)
        if (entry.attribute == attribute) return &entry;
    return nullptr;
}

void FrameAction::say_at(idstring attribute, std::string_view what,
                         const std::vector<std::string_view>& known, std::string_view value) const {
    NamePlace* const entry = place_of(attribute);
    if (entry == nullptr || entry->said) return;
    entry->said = true;
    DataPlace place = entry->place;
    if (!value.empty()) place.value = std::string(value);
    warn_data_place("GUI", place, what, known);
}

void ObjectAction::load(const XMLNode& node) {
    node.read_id(object, interned<"object">());
    node.read_id(children_of, interned<"children_of">());
    keep_place(node, interned<"object">());
    keep_place(node, interned<"children_of">());
}

void PlayerAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    // A frame of a reel: below 0 there is none.
    node.read_int(number, interned<"number">(), NumberRange<std::int32_t>{0, Reel::max_frames - 1});
    node.read_id(label, interned<"name">());
    keep_place(node, interned<"name">());
}

void PlayAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    std::string to;
    if (node.read_string(to, interned<"to">())) {
        has_to = true;
        // A frame number when the text is wholly a whole number of 32 bits;
        // anything else ("12b" too) is a label.
        if (const NumberReading<std::int32_t> frame = read_int32_number(to)) {
            to_frame = frame.value;
        } else {
            to_is_label = true;
            to_label = idstring(to);
            keep_place(node, interned<"to">());
        }
    }
    has_delta = node.read_int(delta, interned<"delta">());
    node.read_bool(backwards, interned<"backwards">());
}

void SetSizeAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    has_size = node.read_vector2(size.x, size.y, interned<"size">());
}

void ScrollTableAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    node.read_int(rows, interned<"rows">());
    node.read_int(cols, interned<"cols">());
}

void ConnectionAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    node.read_id(to, interned<"to">());
    node.read_id(signal, interned<"signal">());
    node.read_id(slot, interned<"slot">());
    keep_place(node, interned<"to">());
}

void SetSlotAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    node.read_id(slot, interned<"slot">());
    node.read_id(trigger, interned<"trigger">());
    keep_place(node, interned<"trigger">());
}

void TriggerSlotAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    node.read_id(slot, interned<"slot">());
}

void EmitAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    node.read_id(signal, interned<"signal">());
}

void SetAction::load(const XMLNode& node) {
    ObjectAction::load(node);
    std::string text;
    if (node.read_string(text, interned<"axes">())) {
        axes = 0;
        if (text.find('x') != std::string::npos) axes |= axis_x;
        if (text.find('y') != std::string::npos) axes |= axis_y;
        if (text.find('z') != std::string::npos) axes |= axis_z;
    }
    if (node.read_vector3(position, interned<"at">())) given |= at;
    if (node.read_float(rotation, interned<"rotation">())) {
        rotation *= action_degrees_to_radians;
        given |= rotation_given;
    }
    if (node.read_vector2(scale.x, scale.y, interned<"scale">())) given |= scale_given;
    if (node.read_id(material, interned<"material">())) given |= material_given;
    Color read;
    if (node.read_color_attribute(read, interned<"color">())) {
        color.r = read.r;
        color.g = read.g;
        color.b = read.b;
        given |= color_given;
    }
    if (node.read_float(color.a, interned<"alpha">())) {
        color.a *= action_byte_scale;
        given |= alpha_given;
    }
    if (node.read_color_attribute(read, interned<"gradient_color">())) {
        gradient_color.r = read.r;
        gradient_color.g = read.g;
        gradient_color.b = read.b;
        given |= gradient_color_given;
    }
    if (node.read_float(gradient_color.a, interned<"gradient_alpha">())) {
        gradient_color.a *= action_byte_scale;
        given |= gradient_alpha_given;
    }
    if (node.read_vector2(align.x, align.y, interned<"align">())) given |= align_given;
    if (node.read_vector2(size.x, size.y, interned<"size">())) given |= size_given;
    if (node.read_bool(track_mouse, interned<"track_mouse">())) given |= track_mouse_given;
    if (read_point_list(node, grid, interned<"grid">()) && !grid.empty()) given |= grid_given;
    if (node.read_string(text, interned<"mouse_visibility">())) {
        mouse_visibility = text == "over" ? 1 : text == "up" ? 2 : 0;
        given |= mouse_visibility_given;
    }
    if (node.read_float(volume, interned<"volume">())) given |= volume_given;
}

void SetTextAction::load(const XMLNode& node) {
    SetAction::load(node);
    std::string text;
    if (node.read_string(text, interned<"text">())) texts[interned<"text">()] = text;
    for (const char* name : {"caret", "filter"})
        if (node.read_string(text, idstring(name)) && !text.empty()) texts[idstring(name)] = text;
    node.read_id(text_id, interned<"text_id">());
    node.read_id(font, interned<"font">());
    for (const char* name :
         {"wrap", "word_wrap", "justified", "edit", "erase_on_input", "multi_line", "password"}) {
        bool flag = false;
        if (node.read_bool(flag, idstring(name))) flags[idstring(name)] = flag;
    }
    for (const char* name : {"wrap_width", "kern", "line_height"}) {
        float number = 0.0f;
        if (node.read_float(number, idstring(name))) numbers[idstring(name)] = number;
    }
    if (node.read_string(text, interned<"monospace">())) {
        has_monospace = true;
        // Unlike the element, the action takes "true" as one unit.
        const NumberReading<float> number = read_float_number(text);
        if (text != "true" && text != "false" && !number) {
            node.warn_unread(interned<"monospace">(), text,
                             number_fault_text(number, NumberRange<float>{}) + "; it reads as 1");
        }
        monospace = text == "true" ? 1.0f : text == "false" ? 0.0f : number ? number.value : 1.0f;
        if (monospace < 0.0f) monospace = 1.0f;
    }
    if (node.read_vector2(text_size.x, text_size.y, interned<"font_size">()))
        size_mode = 0;
    else if (node.read_vector2(text_size.x, text_size.y, interned<"text_size">()))
        size_mode = 1;
    else if (node.read_float(text_size.x, interned<"text_size_x">()))
        size_mode = 2;
    node.read_int(log_rows, interned<"log_rows">());
}

// Up to `most` finite numbers of the attribute into `out` (those not given
// stay 0); false, said with the file and line, when absent or refused.
template <std::size_t N>
bool read_uv_numbers(const XMLNode& node, script::idstring name, float (&out)[N]) {
    const std::string* text = node.find_parameter(name, nullptr);
    if (text == nullptr) return false;
    std::size_t count = 0;
    const NumberFault fault = read_float_list(*text, out, N, count);
    if (fault == NumberFault::none || text->find_first_not_of(" \t\n\v\f\r") == std::string::npos)
        return true;
    node.warn_unread(name, *text, float_list_fault_text(N) + "; it is ignored");
    return false;
}

void read_uv_corners(const XMLNode& node, Vector2 (&uv)[4], bool& given) {
    if (float r[4] = {}; read_uv_numbers(node, interned<"uv_rect">(), r)) {
        const float u = r[0], v = r[1], w = r[2], h = r[3];
        uv[0] = {u, v};
        uv[1] = {u + w, v};
        uv[2] = {u, v + h};
        uv[3] = {u + w, v + h};
        given = true;
    }
    if (float c[8] = {}; read_uv_numbers(node, interned<"uv_coordinates">(), c)) {
        for (std::size_t i = 0; i < 4; ++i) uv[i] = {c[2 * i], c[2 * i + 1]};
        given = true;
    }
}

void SetBitmapAction::load(const XMLNode& node) {
    SetAction::load(node);
    has_texture = node.read_id(texture, interned<"texture">());
    has_tile = node.read_bool(tile, interned<"tile">());
    read_uv_corners(node, uv, has_uv);
}

void SetVideoAction::load(const XMLNode& node) {
    SetAction::load(node);
    node.read_string(video, interned<"video">());
    has_video_size = node.read_vector2(video_size.x, video_size.y, interned<"video_size">());
    has_loop = node.read_bool(loop, interned<"loop">());
}

void SetButtonAction::load(const XMLNode& node) {
    SetAction::load(node);
    for (const char* name : {"trigger", "left", "right", "up", "down", "mode", "state"}) {
        idstring value;
        if (node.read_id(value, idstring(name))) names[idstring(name)] = value;
    }
    for (const char* name : {"trigger", "left", "right", "up", "down"}) keep_place(node, idstring(name));
    has_enabled = node.read_bool(enabled, interned<"enabled">());
    std::string text;
    if (node.read_string(text, interned<"button">())) {
        has_buttons = true;
        buttons = split_names(text);
    }
    has_repeat = node.read_bool(repeat, interned<"repeat">());
    // Without button attributes the element's body is the button's trigger.
    if (names.empty() && !has_enabled && !has_buttons && !has_repeat) {
        const auto& maker = ObjectDefinition::anonymous_trigger_maker();
        const idstring made = maker ? maker(node) : idstring();
        if (made != idstring()) names[interned<"trigger">()] = idstring("/" + made.text());
    }
}

void SetLineAction::load(const XMLNode& node) {
    SetAction::load(node);
    node.read_float(line_width, interned<"line_width">());
    has_to = node.read_vector3(to, interned<"to">());
}

void SetUnitAction::load(const XMLNode& node) {
    SetAction::load(node);
    has_unit = node.read_id(unit, interned<"unit">());
}

void SoundAction::load(const XMLNode& node) {
    node.read_id(cue, interned<"cue">());
    node.read_id(bank, interned<"bank">());
    node.read_id(id, interned<"id">());
    if (id == idstring()) id = cue;
    node.read_bool(world, interned<"world">());
}

void StopSoundAction::load(const XMLNode& node) {
    node.read_id(id, interned<"cue">());
    node.read_id(id, interned<"id">());
}

void CloneAction::load(const XMLNode& node) {
    node.read_id(object, interned<"object">());
    node.read_id(name, interned<"name">());
    keep_place(node, interned<"object">());
    keep_place(node, interned<"name">());
    // The objects it makes are named, as the movie's definitions are.
    if (MovieNameChecks* checks = MovieNameChecks::current(); checks != nullptr && name != idstring()) {
        const std::string& path = name.text();
        checks->made_names.insert(path.substr(path.rfind('/') + 1));
    }
}

void CallbackAction::load(const XMLNode& node) {
    if (node.read_id(function, interned<"function">())) place = kvr::data_value_place(node, interned<"function">());
    if (node.read_id(function, interned<"callback">())) place = kvr::data_value_place(node, interned<"callback">());
    char attribute[32];
    for (int i = 1;; ++i) {
        std::snprintf(attribute, sizeof attribute, "parameter%d", i);
        idstring value;
        if (!node.read_id(value, idstring(attribute))) break;
        parameters.push_back(value);
    }
    for (int i = 1;; ++i) {
        std::snprintf(attribute, sizeof attribute, "object%d", i);
        idstring value;
        if (!node.read_id(value, idstring(attribute))) break;
        objects.push_back(value);
        keep_place(node, idstring(attribute));
    }
}

void PlayMovieAction::load(const XMLNode& node) {
    CallbackAction::load(node);
    if (node.read_id(name, interned<"name">())) name_place = kvr::data_value_place(node, interned<"name">());
}

std::unique_ptr<FrameAction> read_action(const XMLNode& node) {
    using Maker = std::unique_ptr<FrameAction> (*)();
    static const std::map<idstring, Maker> makers = {
        {interned<"place">(), &make_action<PlaceAction>},
        {interned<"remove">(), &make_action<RemoveAction>},
        {interned<"rewind">(), &make_action<RewindAction>},
        {interned<"goto_frame">(), &make_action<GotoFrameAction>},
        {interned<"pause">(), &make_action<PauseAction>},
        {interned<"play">(), &make_action<PlayAction>},
        {interned<"play_to_frame">(), &make_action<PlayToFrameAction>},
        {interned<"set_text">(), &make_action<SetTextAction>},
        {interned<"set_bitmap">(), &make_action<SetBitmapAction>},
        {interned<"set_video">(), &make_action<SetVideoAction>},
        {interned<"set_button">(), &make_action<SetButtonAction>},
        {interned<"set_action">(), &make_action<SetButtonAction>},
        {interned<"set_line">(), &make_action<SetLineAction>},
        {interned<"set_unit">(), &make_action<SetUnitAction>},
        {interned<"set_size">(), &make_action<SetSizeAction>},
        {interned<"select_button">(), &make_action<SelectButtonAction>},
        {interned<"scroll_table">(), &make_action<ScrollTableAction>},
        {interned<"connect">(), &make_action<ConnectAction>},
        {interned<"disconnect">(), &make_action<DisconnectAction>},
        {interned<"set_slot">(), &make_action<SetSlotAction>},
        {interned<"trigger_slot">(), &make_action<TriggerSlotAction>},
        {interned<"emit">(), &make_action<EmitAction>},
        {interned<"sound">(), &make_action<SoundAction>},
        {interned<"stop_sound">(), &make_action<StopSoundAction>},
        {interned<"clone">(), &make_action<CloneAction>},
        {interned<"callback">(), &make_action<CallbackAction>},
        {interned<"play_movie">(), &make_action<PlayMovieAction>},
    };
    const auto found = makers.find(node.name_id());
    if (found == makers.end()) return nullptr;
    MovieBudget::spend(1, node);
    std::unique_ptr<FrameAction> action = found->second();
    action->kind = node.name_id();
    action->load(node);
    return action;
}

void read_actions(const XMLNode& node, ActionList& actions) {
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child)
        if (auto action = read_action(**child)) actions.push_back(std::move(action));
}

// TweenBuilder

void TweenBuilder::read_key(const XMLNode& node, std::int32_t frame, Frames& frames) {
    PlaceAction key;
    key.kind = interned<"place">();
    key.load(node);
    const idstring name = node.name_id();
    if (name != interned<"tween_start">()) {
        auto open = pending_.begin();
        while (open != pending_.end() && !same_key(open->start, key)) ++open;
        if (open == pending_.end()) return;
        const int per_frame = (open->start.has(SetAction::blended) ? 1 : 0) +
                              (open->start.has(SetAction::volume_given) ? 1 : 0);
        MovieBudget::spend(std::int64_t{per_frame} * (frame - open->start_frame + 1), node);
        Tween finished = std::move(*open);
        pending_.erase(open);
        finished.end_frame = frame;
        finished.end = key;
        generate(finished, frames);
        if (name != interned<"tween_middle">()) return;
    }
    Tween opened;
    opened.start_frame = frame;
    opened.start = std::move(key);
    pending_.push_back(std::move(opened));
}

void TweenBuilder::generate(const Tween& tween, Frames& frames) {
    const PlaceAction& first = tween.start;
    const PlaceAction& key = tween.end;
    const std::int32_t start = tween.start_frame;
    const std::int32_t frame = tween.end_frame;
    for (std::int32_t i = start; i <= frame; ++i) {
        // A key closed in its own frame has no span: it shows the closing key.
        const float t =
            frame == start ? 1.0f : static_cast<float>(i - start) / static_cast<float>(frame - start);
        ActionList& target = frames[static_cast<std::size_t>(i)];
        if (first.has(SetAction::blended)) {
            auto between = std::make_unique<PlaceAction>(first);
            between->position = {blend(first.position.x, key.position.x, t),
                                 blend(first.position.y, key.position.y, t),
                                 blend(first.position.z, key.position.z, t)};
            between->rotation = blend(first.rotation, key.rotation, t);
            between->scale = {blend(first.scale.x, key.scale.x, t), blend(first.scale.y, key.scale.y, t)};
            between->align = {blend(first.align.x, key.align.x, t), blend(first.align.y, key.align.y, t)};
            between->size = {blend(first.size.x, key.size.x, t), blend(first.size.y, key.size.y, t)};
            between->color = blend(first.color, key.color, t);
            between->gradient_color = blend(first.gradient_color, key.gradient_color, t);
            between->volume = blend(first.volume, key.volume, t);
            target.push_back(std::move(between));
        }
        if (first.has(SetAction::volume_given)) {
            auto volume = std::make_unique<SetVideoAction>();
            volume->kind = interned<"set_video">();
            volume->object = first.object;
            volume->children_of = first.children_of;
            volume->given = SetAction::volume_given;
            volume->volume = blend(first.volume, key.volume, t);
            target.push_back(std::move(volume));
        }
    }
}

// Reel

Reel::Reel(const Reel& other) : labels_(other.labels_) {
    frames_.reserve(other.frames_.size());
    for (const Frame& frame : other.frames_) frames_.push_back(clone_actions(frame));
}

Reel& Reel::operator=(const Reel& other) {
    if (this != &other) *this = Reel(other);
    return *this;
}

void Reel::read_frame(const XMLNode& node) {
    std::int32_t skip = 0;
    // A count of frames: below 0 is said, and none are skipped.
    node.read_int(skip, interned<"skip">(),
                  NumberRange<std::int32_t>{0, std::numeric_limits<std::int32_t>::max()});
    // A skip written by mistake (or garbage) would ask for more frames than memory holds.
    if (skip > Reel::max_frames - 1 - static_cast<std::int32_t>(frames_.size()))
        throw MovieLimitError("[GUI] " + node.location_text() + ": a reel holds at most " +
                              std::to_string(Reel::max_frames) + " frames");
    MovieBudget::spend(std::int64_t{std::max(skip, 0)} + 1, node);
    for (std::int32_t i = 0; i < skip; ++i) frames_.emplace_back();
    const auto number = static_cast<std::int32_t>(frames_.size());
    frames_.emplace_back();
    idstring label;
    if (node.read_id(label, interned<"name">())) {
        std::string& first = label_places_[label];
        if (labels_.count(label) != 0) {
            warn_named_twice("GUI", node, interned<"name">(), "frame of the reel", first,
                             "the label goes to this later frame");
        } else {
            first = node.location_text();
        }
        labels_[label] = number;
    }
    const idstring tween_start = interned<"tween_start">();
    const idstring tween_middle = interned<"tween_middle">();
    const idstring tween_end = interned<"tween_end">();
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child) {
        const idstring name = child->name_id();
        if (name == tween_start || name == tween_middle || name == tween_end) {
            tween_builder_.read_key(**child, number, frames_);
        } else if (auto action = read_action(**child)) {
            frames_[static_cast<std::size_t>(number)].push_back(std::move(action));
        }
    }
}

void Reel::preload() {
    for (Frame& frame : frames_)
        for (auto& action : frame) action->preload();
}

std::int32_t Reel::label_frame(idstring label) const {
    const auto found = labels_.find(label);
    return found != labels_.end() ? found->second : -1;
}

}  // namespace kvr::gui
