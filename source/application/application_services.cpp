// The application's script members for named stats blocks, sound switching,
// host services, diagnostics and level requests.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/application.h"
#include "application/context/context_settings.h"
#include "application/game_viewports.h"
#include "application/process_flags.h"
#include "application/usage_tracking.h"
#include "online/stats_block_database.h"
#include "online/stats_subsystem.h"
#include "script/language/script_rte.h"
#include "script/language/script_subsystem.h"
#include "script/script_error.h"
#include "script/script_warning.h"
#include "sound/sound_subsystem.h"
#include "utility/system/native_window.h"
#include "utility/system/system_host.h"

namespace {

constexpr const char* default_date_format = "%Y-%m-%d %H:%M";

std::vector<std::string>& scope_stack() {
    static std::vector<std::string> scopes;
    return scopes;
}

}  // namespace

// Stats blocks.

kvr::StatsBlock* Application::make_statsblock(idstring name, idstring template_name) {
    kvr::StatsBlock* const made = statsblocks().make(name, template_name);
    if (made == nullptr) {
        const kvr::StatsBlockDatabase* const database = statsblocks().database();
        kvr::script::say_not_found(
            "Application", "make_statsblock", "stats-block template", template_name.text(), "",
            database != nullptr ? database->template_names() : std::vector<std::string_view>());
    }
    return made;
}

void Application::remove_statsblock(idstring name) { statsblocks().remove(name); }

// Sound.

void Application::sound_device_replaced(kvr::SoundDevice* device) {
    // Their listeners now leave this device, not the deleted one.
    for (ApplicationViewPort* viewport : viewports) {
        if (viewport->is_kind_of(WorldViewPort::class_id))
            static_cast<WorldViewPort*>(viewport)->sound_device_replaced(device);
    }
}

void Application::disable_sound() { sound().disable(); }

void Application::enable_sound() {
    sound().enable(context_settings ? context_settings->sound_settings() : std::string());
}

void Application::restart_sound() {
    sound().restart(context_settings ? context_settings->sound_settings() : std::string());
}

// Host services.

void Application::exec(const std::string& level, const std::string& bundle) {
    pending_level = level;
    pending_bundle = bundle.empty() ? level : bundle;
    pending_asker_ = {kvr::script::calling_position(), "Application.exec(\"" + level + "\")", level};
}

std::string Application::get_clipboard() const { return kvr::platform::clipboard_text(); }

void Application::set_clipboard(const std::string& text) { kvr::platform::set_clipboard_text(text); }

std::string Application::date(const std::string& format) const {
    return date_at(kvr::platform::current_time(), format);
}

std::string Application::date_at(std::int64_t moment, const std::string& format) {
    return kvr::platform::format_local_time(moment, format.empty() ? default_date_format : format);
}

std::string Application::host_name() const { return kvr::platform::computer_name(); }

std::string Application::version() const { return application_version(); }

void Application::throw_exception(const std::string& message) { throw kvr::script::TSError(message); }

void Application::error(const kvr::script::ArgumentList& values) {
    for (const kvr::script::ScriptValue& value : values) (void)value.to_string();
}

void Application::debug(const kvr::script::ArgumentList& values) {
    for (const kvr::script::ScriptValue& value : values) (void)value.to_string();
}

void Application::stack_dump() {
    if (kvr::script::ScriptRTE* const runtime = scripts().runtime()) (void)runtime->script_stack_text();
}

void Application::push_debug_scope(const std::string& name) { scope_stack().push_back(name); }

void Application::pop_debug_scope() {
    if (!scope_stack().empty()) scope_stack().pop_back();
}

const std::vector<std::string>& Application::debug_scopes() { return scope_stack(); }

void Application::send_usage_event(const std::string& event, const std::string& data) { send_oxa_stats(event, data); }
