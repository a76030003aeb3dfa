// torvan_planted_reader: the engine with one reader planted in it that the
// data sweep must refuse (test data_sweep_planted). The reader takes the
// `ref` of a level's <planted> element, a name of something, and looks it up
// without a word when it names nothing: the silence that the sweep finds.
// Built for the tests only.
#include <string>

#include "application/engine_application.h"
#include "application/process_entry.h"
#include "application/start_up.h"
#include "platform/platform.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

int main(int argc, char** argv) {
    kvr::platform::install();
    kvr::start_up().handlers<kvr::SceneHandlers>().add_element(
        kvr::script::interned<"planted">(), [](SceneManager&, const kvr::XMLNode& element) {
            std::string name;
            if (element.read_string(name, kvr::script::interned<"ref">()) && name == "crate") {
                // Found: a reader would use it here.
            }
        });
    return process_entry(argc, argv, engine_hooks());
}
