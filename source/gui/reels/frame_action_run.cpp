// Running frame actions: finding their targets and players and acting on
// them (frame_action.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/elements/gui_bitmap.h"
#include "gui/elements/gui_button.h"
#include "gui/elements/gui_line.h"
#include "gui/elements/gui_table.h"
#include "gui/elements/gui_text.h"
#include "gui/elements/gui_unit.h"
#include "gui/elements/gui_video.h"
#include "gui/framework/gui_object.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "gui/reels/frame_action.h"
#include "gui/reels/reel_player.h"
#include "script/interned_name.h"
#include "script/script_value.h"
#include "utility/objects/collector.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

Namespace& names(const ActionContext& context) { return context.movie->name_space_root(); }

NamespaceElement* find(const ActionContext& context, idstring path) {
    return names(context).find_element(path.text(), context.element);
}

// The descendants with their serials, gathered before any is acted on:
// acting may emit signals whose scripts destroy some of them.
class DescendantCollector final : public Collector<Object*> {
public:
    void collect(Object* object) override {
        if (object != nullptr) found.emplace_back(object, object->serial());
    }

    std::vector<std::pair<Object*, std::uint64_t>> found;
};

// The context's element, as an object with its serial: an action's scripts
// may destroy it, or end the movie (their workspace goes). Either stays in
// memory until the next safe point.
struct ContextOwner {
    explicit ContextOwner(const ActionContext& context)
        : element(context.element),
          object(element != nullptr ? element->object() : nullptr),
          serial(object != nullptr ? object->serial() : 0) {}
    bool lives() const {
        if (object != nullptr) return Object::lives(object, serial);
        return element == nullptr || !element->ended();
    }

    NamespaceElement* element;
    Object* object;
    std::uint64_t serial;
};

// Each component whose axis bit is set from `given`, the rest from `current`.
Vector2 by_axes(std::uint32_t axes, const Vector2& given, const Vector2& current) {
    return {(axes & SetAction::axis_x) != 0 ? given.x : current.x,
            (axes & SetAction::axis_y) != 0 ? given.y : current.y};
}

}  // namespace

void FrameAction::say_unnamed(const ActionContext& context, idstring attribute, std::string_view path,
                              NamespaceElement* start, std::string_view follows) const {
    const NamePlace* const entry = place_of(attribute);
    if (entry == nullptr || entry->said || context.movie == nullptr) return;
    Namespace& space = names(context);
    const std::string_view unnamed = space.unnamed_segment(path, start);
    if (unnamed.empty()) return;
    const MovieDefinition& movie = context.movie->definition();
    std::vector<std::string_view> known = movie.object_names();
    if (NamespaceElement* from = start != nullptr ? start : space.root())
        for (const auto& [name, child] : from->children()) known.push_back(name);
    const std::string part(unnamed);
    std::string what = unnamed == path ? std::string("names no object or definition")
                                       : "names nothing: \"" + part + "\" is no object or definition";
    what += " of the movie \"" + movie.name.text() + "\"; " +
            (follows.empty() ? "the " + kind.text() + " action does nothing" : std::string(follows));
    say_at(attribute, what, known, part);
}

bool run_actions(const ActionList& actions, const ActionContext& context) {
    const ContextOwner owner(context);
    // An ended element or movie runs nothing, also when it ended before.
    for (const auto& action : actions) {
        if (!owner.lives()) return false;
        action->execute(context);
    }
    return owner.lives();
}

void ObjectAction::execute(const ActionContext& context) {
    if (context.movie == nullptr) return;
    const ContextOwner owner(context);
    // Finding a target may make it, and its making's scripts may destroy
    // the context's element.
    if (object != idstring()) {
        NamespaceElement* element = find(context, object);
        if (!owner.lives()) return;
        if (element == nullptr) say_unnamed(context, interned<"object">(), object.text(), context.element);
        if (Object* target = element != nullptr ? element->object() : nullptr)
            apply_to_object(context, *target);
        if (!owner.lives()) return;
    }
    if (children_of != idstring()) {
        NamespaceElement* element = find(context, children_of);
        if (!owner.lives()) return;
        if (element == nullptr)
            say_unnamed(context, interned<"children_of">(), children_of.text(), context.element);
        if (element != nullptr && element->object() != nullptr) {
            DescendantCollector collector;
            names(context).visit_descendants(element, collector);
            for (const auto& [target, serial] : collector.found) {
                if (Object::lives(target, serial)) apply_to_object(context, *target);
                if (!owner.lives()) return;
            }
        }
    }
    if (object == idstring() && children_of == idstring() && context.element != nullptr) {
        if (Object* own = context.element->object()) apply_to_object(context, *own);
    }
}

void PlayerAction::execute(const ActionContext& context) {
    if (context.movie == nullptr) return;
    const ContextOwner owner(context);
    NamespaceElement* element = context.element;
    // Finding the target may make it, and its making may end the context.
    if (object != idstring()) element = find(context, object);
    if (!owner.lives()) return;
    if (element == nullptr) {
        say_unnamed(context, interned<"object">(), object.text(), context.element);
        return;
    }
    Object* target = element->object();
    AbstractPlayer* player = target != nullptr ? target->player() : &context.movie->player();
    if (player == nullptr) return;
    // A label the reel lacks is said here, at the movie file's line, and
    // moves nothing.
    idstring attribute;
    const idstring wanted = wanted_label(attribute);
    if (const Reel* reel = player->reel();
        reel != nullptr && wanted != idstring() && reel->label_frame(wanted) < 0) {
        std::vector<std::string_view> known;
        for (const auto& [name, frame] : reel->labels()) known.push_back(name.text());
        say_at(attribute, "names no frame label of the reel; the " + kind.text() + " action does nothing",
               known);
        return;
    }
    drive(*player);
}

idstring GotoFrameAction::wanted_label(idstring& attribute) const {
    attribute = interned<"name">();
    return label;
}

idstring PlayToFrameAction::wanted_label(idstring& attribute) const {
    attribute = interned<"name">();
    return label;
}

idstring PlayAction::wanted_label(idstring& attribute) const {
    attribute = interned<"to">();
    return has_to && to_is_label ? to_label : idstring();
}

void RewindAction::drive(AbstractPlayer& player) const { player.rewind(); }

void PauseAction::drive(AbstractPlayer& player) const { player.pause(); }

void GotoFrameAction::drive(AbstractPlayer& player) const {
    if (label != idstring()) {
        player.goto_label(label);
    } else {
        player.goto_frame(number);
    }
}

void PlayToFrameAction::drive(AbstractPlayer& player) const {
    if (label != idstring()) {
        player.play_to_label(label);
    } else {
        player.play_to_frame(number);
    }
}

void PlayAction::drive(AbstractPlayer& player) const {
    if (has_to) {
        if (to_is_label) {
            if (backwards) {
                player.play_back_to_label(to_label);
            } else {
                player.play_to_label(to_label);
            }
        } else if (backwards) {
            player.play_back_to_frame(to_frame);
        } else {
            player.play_to_frame(to_frame);
        }
    } else if (has_delta) {
        player.play_by(delta);
    } else {
        player.play(backwards);
    }
}

void RemoveAction::apply_to_object(const ActionContext&, Object& target) { target.hide(); }

void SetSizeAction::apply_to_object(const ActionContext&, Object& target) {
    if (has_size) target.set_size(size);
}

void SelectButtonAction::apply_to_object(const ActionContext&, Object& target) {
    if (target.is_a(Button::class_id)) static_cast<Button&>(target).select();
}
void ScrollTableAction::apply_to_object(const ActionContext&, Object& target) {
    if (target.is_a(Table::class_id)) static_cast<Table&>(target).scroll(rows, cols);
}

void ConnectionAction::apply_to_object(const ActionContext& context, Object& target) {
    Object* receiver = nullptr;
    if (to != idstring()) {
        // The receiver may be made now, and its making may end the target.
        const std::uint64_t serial = target.serial();
        NamespaceElement* element = find(context, to);
        if (!Object::lives(&target, serial)) return;
        if (element == nullptr) say_unnamed(context, interned<"to">(), to.text(), context.element);
        receiver = element != nullptr ? element->object() : nullptr;
        if (receiver == nullptr) return;
    }
    if (kind == interned<"disconnect">()) {
        target.disconnect(signal, receiver, slot);
    } else if (receiver != nullptr) {
        target.connect(signal, receiver, slot);
    }
}

void SetSlotAction::apply_to_object(const ActionContext& context, Object& target) {
    // The slot finds its trigger from the movie when it fires; a name of
    // nothing is said now, where it is written.
    if (trigger != idstring())
        say_unnamed(context, interned<"trigger">(), trigger.text(), nullptr,
                    "the slot \"" + slot.text() + "\" runs no trigger");
    target.set_slot(slot, trigger);
}

void TriggerSlotAction::apply_to_object(const ActionContext& context, Object& target) {
    target.trigger_slot(slot, context.element != nullptr ? context.element->object() : nullptr);
}

void EmitAction::apply_to_object(const ActionContext&, Object& target) { target.emit(signal); }

void SetAction::apply_to_object(const ActionContext& context, Object& target) { set_common(context, target); }

bool SetAction::set_common(const ActionContext& context, Object& target) const {
    constexpr std::uint32_t all_axes = axis_x | axis_y | axis_z;
    if (has(at)) {
        Vector3 p = position;
        if (axes != all_axes) {
            const Vector3 current = target.position();
            if ((axes & axis_x) == 0) p.x = current.x;
            if ((axes & axis_y) == 0) p.y = current.y;
            if ((axes & axis_z) == 0) p.z = current.z;
        }
        target.set_position(p.x, p.y, p.z);
    }
    if (has(rotation_given)) target.set_rotation_radians(rotation);
    if (has(scale_given)) {
        const Vector2 s = by_axes(axes, scale, {target.scale_x(), target.scale_y()});
        target.set_scale(s.x, s.y);
    }
    if (has(align_given)) target.set_align(align);
    if (has(size_given)) target.set_size(by_axes(axes, size, target.size()));
    if (has(color_given) || has(alpha_given)) {
        target.select_color_material(material);
        const Color current = target.color();
        const float a = has(alpha_given) ? color.a : current.a;
        const Color rgb = has(color_given) ? color : current;
        target.set_argb(a, rgb.r, rgb.g, rgb.b);
    }
    if (has(gradient_color_given) || has(gradient_alpha_given)) {
        const Color current = target.gradient_color();
        Color next = has(gradient_color_given) ? gradient_color : current;
        next.a = has(gradient_alpha_given) ? gradient_color.a : current.a;
        if (next.r != current.r || next.g != current.g || next.b != current.b || next.a != current.a)
            target.set_gradient(next);
    }
    if (has(grid_given) && target.is_a(Button::class_id)) static_cast<Button&>(target).set_grid(grid);
    if (has(track_mouse_given)) {
        if (track_mouse) {
            // The first tracker places the pointer, which shows and hides
            // objects: their scripts may end the target.
            const std::uint64_t serial = target.serial();
            context.movie->add_mouse_tracker(&target);
            if (!Object::lives(&target, serial)) return false;
        } else {
            context.movie->remove_mouse_tracker(&target);
        }
    }
    if (has(mouse_visibility_given)) {
        target.set_mouse_visibility(mouse_visibility);
        if (mouse_visibility != Object::mouse_visibility_none) {
            context.movie->add_mouse_visibility(&target);
        } else {
            context.movie->remove_mouse_visibility(&target);
        }
    }
    if (has(volume_given) && target.is_a(Video::class_id)) static_cast<Video&>(target).set_volume(volume);
    return true;
}

void PlaceAction::apply_to_object(const ActionContext& context, Object& target) {
    if (set_common(context, target)) target.show();
}

// Texts and units come with their elements: on other targets their actions
// set the common attributes only.
void SetTextAction::apply_to_object(const ActionContext& context, Object& target) {
    if (!set_common(context, target) || !target.is_a(Text::class_id)) return;
    auto& text = static_cast<Text&>(target);
    const auto given_text = [this](const char* name) {
        const auto found = texts.find(idstring(name));
        return found != texts.end() ? &found->second : nullptr;
    };
    // A changed text, focus and the caret's making may run scripts that end
    // the field.
    const std::uint64_t serial = text.serial();
    const auto ended = [&text, serial] { return !Object::lives(&text, serial); };
    if (const std::string* value = given_text("text")) text.set_text(*value, true);
    if (ended()) return;
    if (text_id != idstring()) text.set_text_id(text_id, true);
    if (ended()) return;
    using FlagSetter = void (Text::*)(bool);
    static const std::pair<const char*, FlagSetter> flag_setters[] = {
        {"wrap", &Text::set_wrap},
        {"word_wrap", &Text::set_word_wrap},
        {"justified", &Text::set_justified},
        {"edit", &Text::set_edit},
        {"erase_on_input", &Text::set_erase_on_input},
        {"multi_line", &Text::set_multi_line},
        {"password", &Text::set_password}};
    for (const auto& [name, setter] : flag_setters) {
        if (const auto found = flags.find(idstring(name)); found != flags.end())
            (text.*setter)(found->second);
        if (ended()) return;
    }
    using NumberSetter = void (Text::*)(float);
    static const std::pair<const char*, NumberSetter> number_setters[] = {
        {"wrap_width", &Text::set_wrap_width}, {"kern", &Text::set_kern}};
    for (const auto& [name, setter] : number_setters)
        if (const auto found = numbers.find(idstring(name)); found != numbers.end())
            (text.*setter)(found->second);
    if (has_monospace) text.set_monospace(monospace);
    if (const std::string* caret = given_text("caret")) text.set_caret(*caret);
    if (ended()) return;
    if (const std::string* filter = given_text("filter")) text.set_filter(*filter);
    if (size_mode == WorkspaceText::font_size_mode)
        text.set_font_size_xy(text_size.x, text_size.y);
    else if (size_mode == WorkspaceText::box_mode)
        text.set_text_size(text_size.x, text_size.y);
    else if (size_mode == WorkspaceText::width_mode)
        text.set_text_size_x(text_size.x);
    // After the size, which the rounding of the line height reads.
    if (const auto found = numbers.find(interned<"line_height">()); found != numbers.end())
        text.set_line_height(found->second);
    if (log_rows >= 0) text.set_log_rows(log_rows);
}
void SetVideoAction::apply_to_object(const ActionContext& context, Object& target) {
    Video* const element = target.is_a(Video::class_id) ? &static_cast<Video&>(target) : nullptr;
    // The new file first: a volume among the set attributes would open the
    // old one only to close it again.
    if (element != nullptr && !video.empty()) element->set_video(video);
    if (!set_common(context, target) || element == nullptr) return;
    if (has_video_size) {
        element->workspace_video().frame_size = video_size;
        element->workspace_video().invalidate();
    }
    if (has_loop) element->set_loop(loop);
}
void SetButtonAction::apply_to_object(const ActionContext& context, Object& target) {
    if (!set_common(context, target) || !target.is_a(Button::class_id)) return;
    auto& button = static_cast<Button&>(target);
    const auto named = [this](const char* name) { return names.find(idstring(name)); };
    // The trigger and the neighbours may be made now, and their making may
    // end this button; so may the lists a new state runs.
    const std::uint64_t serial = button.serial();
    if (const auto trigger = named("trigger"); trigger != names.end() && context.movie != nullptr) {
        // Found first, so that a path of nothing, or of no trigger, is said.
        NamespaceElement* found = gui::names(context).find_element(trigger->second.text(), &button);
        if (!Object::lives(&button, serial)) return;
        Object* fired = found != nullptr ? found->object() : nullptr;
        if (found == nullptr) {
            say_unnamed(context, interned<"trigger">(), trigger->second.text(), &button,
                        "the button keeps the trigger it had");
        } else if (fired == nullptr || !fired->is_a(trigger_class_id)) {
            say_at(interned<"trigger">(),
                   "names an object that is no trigger; the button keeps the trigger it had");
        } else {
            button.set_trigger(trigger->second);
        }
    }
    if (!Object::lives(&button, serial)) return;
    static const char* const directions[] = {"up", "down", "left", "right"};
    for (std::int32_t d = 0; d < 4; ++d) {
        const auto path = named(directions[d]);
        if (path == names.end() || context.movie == nullptr) continue;
        NamespaceElement* found = gui::find(context, path->second);
        if (!Object::lives(&button, serial)) return;
        Object* neighbour = found != nullptr ? found->object() : nullptr;
        if (found == nullptr) {
            say_unnamed(context, idstring(directions[d]), path->second.text(), context.element,
                        "the button has no neighbour there");
        } else if (neighbour == nullptr || !neighbour->is_a(Button::class_id)) {
            say_at(idstring(directions[d]),
                   "names an object that is no button; the button has no neighbour there");
        }
        button.set_neighbour(static_cast<Button::Direction>(d),
                             neighbour != nullptr && neighbour->is_a(Button::class_id)
                                 ? static_cast<Button*>(neighbour)
                                 : nullptr);
    }
    if (const auto mode = named("mode"); mode != names.end()) button.set_mode(mode->second);
    if (has_enabled) button.set_enabled(enabled);
    if (!Object::lives(&button, serial)) return;
    if (has_buttons) button.buttons().set_names(buttons);
    if (has_repeat) button.set_repeat(repeat);
    if (const auto state = named("state"); state != names.end()) {
        if (state->second == interned<"down">()) button.set_down(true);
        if (state->second == interned<"up">()) button.set_down(false);
    }
}
void SetLineAction::apply_to_object(const ActionContext& context, Object& target) {
    if (!set_common(context, target) || !target.is_a(Line::class_id)) return;
    auto& line = static_cast<Line&>(target);
    if (line_width > 0.0f) line.set_line_width(line_width);
    if (has_to) line.set_to(to);
}
void SetUnitAction::apply_to_object(const ActionContext& context, Object& target) {
    if (!set_common(context, target)) return;
    if (has_unit && target.is_a(Unit::class_id)) static_cast<Unit&>(target).set_unit(unit);
}

void SetBitmapAction::apply_to_object(const ActionContext& context, Object& target) {
    if (!set_common(context, target) || !target.is_a(Bitmap::class_id)) return;
    auto& bitmap = static_cast<Bitmap&>(target);
    if (has_texture) bitmap.set_texture_name(texture);
    if (has_tile) bitmap.set_tile(tile);
    if (has_uv) bitmap.bitmap().set_uv_corners(uv[0], uv[1], uv[2], uv[3]);
}

void SoundAction::execute(const ActionContext& context) {
    if (context.movie == nullptr) return;
    context.movie->workspace().play_sound(bank, cue, static_cast<std::int32_t>(id.id()), world);
}

void StopSoundAction::execute(const ActionContext& context) {
    if (context.movie == nullptr) return;
    context.movie->workspace().stop_sound(static_cast<std::int32_t>(id.id()));
}

void CloneAction::execute(const ActionContext& context) {
    if (context.movie == nullptr || name == idstring()) return;
    if (context.movie->find_definition(object) == nullptr) {
        say_at(interned<"object">(),
               "names no definition of the movie \"" + context.movie->definition().name.text() +
                   "\"; the clone action makes nothing",
               context.movie->definition().object_names());
        return;
    }
    names(context).find_or_create(object, name.text(), context.element);
}

std::vector<script::ScriptValue> CallbackAction::arguments(const ActionContext& context) const {
    std::vector<script::ScriptValue> values;
    values.reserve(parameters.size() + objects.size() + 1);
    for (const idstring parameter : parameters)
        values.push_back(script::ScriptValue::from_string(parameter.text()));
    char attribute[32];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const idstring path = objects[i];
        NamespaceElement* element = find(context, path);
        if (element == nullptr) {
            std::snprintf(attribute, sizeof attribute, "object%zu", i + 1);
            say_unnamed(context, idstring(attribute), path.text(), context.element,
                        "the callback is given void for it");
        }
        Object* found = element != nullptr ? element->object() : nullptr;
        values.push_back(found != nullptr ? script::ScriptValue::from_object(found) : script::ScriptValue());
    }
    values.push_back(script::ScriptValue::from_object(context.movie));
    return values;
}

bool CallbackAction::lacks_function(const Movie& movie) {
    const script::ScriptValue& object = movie.callback_object();
    if (function == idstring() || !object.to_bool() || object.has_member(function)) return false;
    if (!*lack_said_) {
        *lack_said_ = true;
        kvr::warn_data_place("GUI", place, "is no method of the movie's callback object; it is not called");
    }
    return true;
}

void CallbackAction::execute(const ActionContext& context) {
    if (context.movie == nullptr || lacks_function(*context.movie)) return;
    context.movie->post_callback(function, arguments(context));
}

void PlayMovieAction::execute(const ActionContext& context) {
    if (context.movie == nullptr) return;
    Movie& movie = *context.movie;
    // Said here, at the movie file's line, rather than by the library at
    // the script's line each time.
    const MovieLibrary& library = MovieLibrary::instance();
    const bool known = library.find(name) != nullptr || name_place.said.empty();
    if (!known && !*name_said_) {
        *name_said_ = true;
        kvr::warn_data_place("GUI", name_place, "names no movie of the movie files; nothing is played",
                             library.movie_names());
    }
    if (function == idstring()) {
        if (known) movie.workspace().play_with_callback(name, movie.callback_object());
        return;
    }
    lacks_function(movie);
    const script::ScriptValue callback = movie.invoke_callback(function, arguments(context));
    // The callback may have ended the movie (its workspace went).
    if (movie.ended() || !known) return;
    movie.workspace().play_with_callback(name, callback);
}

}  // namespace kvr::gui
