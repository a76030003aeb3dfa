#include "online/matchmaking/matchmaking_subsystem.h"

#include "application/context/context_settings.h"
#include "network/network.h"
#include "network/network_subsystem.h"
#include "online/matchmaking/gamespy.h"
#include "script/global_libraries.h"
#include "script/interned_name.h"
#include "script/subsystems.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

MatchmakingSubsystem::MatchmakingSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

MatchmakingSubsystem::~MatchmakingSubsystem() { release(); }

void MatchmakingSubsystem::start(Stage stage) {
    if (stage != Stage::matchmaking) return;
    make_gamespy();
    read_settings(ContextSettings::instance().network_settings());
    subsystems_.libraries().offer("Gamespy", *gamespy_);
}

void MatchmakingSubsystem::stop(Stage stage) {
    if (stage == Stage::matchmaking) release();
}

void MatchmakingSubsystem::step(Phase phase, Frame&) {
    if (phase == Phase::matchmaking && gamespy_) gamespy_->think();
}

void MatchmakingSubsystem::make_gamespy() {
    gamespy_ = std::make_unique<Gamespy>(platform::find_matchmaking_kit());
    // The application's version, asked of its library when usage is tracked.
    gamespy_->application_version = [&libraries = subsystems_.libraries()]() -> std::string {
        script::Library* const application = libraries.find("Application");
        if (application == nullptr) return {};
        const script::ScriptValue version = application->get_member(script::interned<"version">());
        return version.is_void() ? std::string() : version.call_without_arguments().to_string();
    };
    if (auto* network = subsystems_.find<NetworkSubsystem>(); network != nullptr && network->network() != nullptr)
        network->network()->matchmaking = gamespy_.get();
}

// The network read the file before this object existed; its `gamespy`
// element is read again here, as the network would hand it over.
void MatchmakingSubsystem::read_settings(const std::string& settings_file) {
    if (!gamespy_ || settings_file.empty()) return;
    XMLParser parser;
    try {
        if (!parser.load_file(settings_file)) return;
    } catch (const ErrorWithCStack&) {
        // An empty, zeroed or unreadable file: the network, which read it first, said so.
        return;
    }
    // The file's other elements are the network's, which checks them.
    const XMLReadCheck check("Matchmaking");
    for (const XMLNode* child : parser.root.children()) {
        if (child != nullptr && child->kind() == XMLNode::element &&
            child->name_id() == script::interned<"gamespy">()) {
            gamespy_->read_reporting_keys(*child);
            check.report(*child);
        }
    }
    gamespy_->settings_loaded();
}

void MatchmakingSubsystem::release() {
    if (!gamespy_) return;
    if (Network* const network = Network::instance(); network != nullptr && network->matchmaking == gamespy_.get())
        network->matchmaking = nullptr;
    gamespy_->set_callback_object({});
    gamespy_.reset();
}

}  // namespace kvr
