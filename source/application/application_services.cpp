// The application's script members for named stats blocks, sound switching,
// host services, diagnostics and level requests.
#include <string>
#include <utility>
#include <vector>

#include "application/application.h"
#include "application/context_settings.h"
#include "application/game_viewports.h"
#include "application/native_window.h"
#include "application/nil_sound_device.h"
#include "application/process_flags.h"
#include "application/proxy_sound_device.h"
#include "application/usage_tracking.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "script/script_error.h"
#include "sound/device_info.h"
#include "sound/sound_device.h"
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
    if (!statsblock_database || !statsblock_database->has_template(template_name)) return nullptr;
    auto block = std::make_unique<kvr::StatsBlock>(statsblock_database->get_template(template_name));
    kvr::StatsBlock* made = block.get();
    // The earlier block goes first: values that scripts hold of it turn into
    // values of a destroyed object.
    named_statsblocks.erase(name);
    named_statsblocks.emplace(name, std::move(block));
    return made;
}

void Application::remove_statsblock(idstring name) { named_statsblocks.erase(name); }

// Sound.

std::unique_ptr<kvr::SoundDevice> Application::make_sound_device() {
    std::unique_ptr<kvr::SoundDevice> device;
    if (sound_device_factory && !openal::DeviceInfo::instance().sound_disabled())
        device = sound_device_factory(context_settings ? context_settings->sound_settings() : std::string());
    if (!device) device = std::make_unique<kvr::NilSoundDevice>();
    return device;
}

void Application::install_sound_device(std::unique_ptr<kvr::SoundDevice> device, kvr::Object3D* listener) {
    sound_device = std::move(device);
    sound_device->clear_listener();
    if (listener != nullptr) sound_device->set_listener(listener);
    // Their listeners now leave this device, not the deleted one.
    for (ApplicationViewPort* viewport : viewports) {
        if (viewport->is_kind_of(WorldViewPort::class_id))
            static_cast<WorldViewPort*>(viewport)->sound_device_replaced(sound_device.get());
    }
    if (sound_proxy) {
        sound_proxy->target = sound_device.get();
    } else {
        sound_proxy = std::make_unique<kvr::ProxySoundDevice>(sound_device.get());
    }
}

kvr::Object3D* Application::release_sound_device() {
    kvr::Object3D* listener = sound_device ? sound_device->listener() : nullptr;
    // The proxy must not forward to the device while it is gone.
    sound_device.reset();
    return listener;
}

void Application::disable_sound() {
    kvr::Object3D* listener = release_sound_device();
    install_sound_device(std::make_unique<kvr::NilSoundDevice>(), listener);
}

void Application::enable_sound() {
    kvr::Object3D* listener = release_sound_device();
    std::unique_ptr<kvr::SoundDevice> device;
    try {
        device = make_sound_device();
    } catch (...) {
        // The application keeps a device, and the listener, whatever the
        // error.
        install_sound_device(std::make_unique<kvr::NilSoundDevice>(), listener);
        throw;
    }
    install_sound_device(std::move(device), listener);
}

void Application::restart_sound() {
    // The sounds the old device was playing are that device's and go with
    // it, so nothing is started on the new one: starting them there would
    // reach a deleted device.
    disable_sound();
    enable_sound();
}

// Host services.

void Application::exec(const std::string& level, const std::string& bundle) {
    pending_level = level;
    pending_bundle = bundle.empty() ? level : bundle;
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
    if (script_runtime) (void)script_runtime->script_stack_text();
}

void Application::push_debug_scope(const std::string& name) { scope_stack().push_back(name); }

void Application::pop_debug_scope() {
    if (!scope_stack().empty()) scope_stack().pop_back();
}

const std::vector<std::string>& Application::debug_scopes() { return scope_stack(); }

void Application::send_usage_event(const std::string& event, const std::string& data) { send_oxa_stats(event, data); }
