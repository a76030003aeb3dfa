#include "application/application_libraries.h"

#include <gtest/gtest.h>

#include "application/localizer.h"
#include "application/silhouette_texturizer.h"
#include "render/render_device.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/libraries/script_libraries.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "xml/xml_libraries.h"

namespace {

using kvr::script::idstring;
using kvr::script::ScriptValue;
using kvr::script::to_native;

TEST(ApplicationLibraries, LocalizerAlwaysTexturizerWithADevice) {
    kvr::script::GlobalLibraries without_device;
    offer_application_libraries(without_device, nullptr);
    EXPECT_EQ(without_device.size(), 1u);
    EXPECT_EQ(without_device.find("Localizer"), &Localizer::instance());
    EXPECT_EQ(without_device.find("SilhouetteTexturizer"), nullptr);

    kvr::EmptyRenderDevice device;
    kvr::script::GlobalLibraries libraries;
    offer_application_libraries(libraries, &device);
    EXPECT_EQ(libraries.size(), 2u);
    auto* const texturizer = dynamic_cast<SilhouetteTexturizer*>(libraries.find("SilhouetteTexturizer"));
    ASSERT_NE(texturizer, nullptr);
    EXPECT_EQ(&texturizer->render_device(), &device);
}

// The utility libraries as scripts see them: their type names, and which of
// them pass where a native object is expected.
TEST(ApplicationLibraries, UtilityLibraryIdentities) {
    kvr::EmptyRenderDevice device;
    kvr::script::GlobalLibraries libraries;
    kvr::script::offer_script_libraries(libraries);
    kvr::offer_xml_libraries(libraries);
    offer_application_libraries(libraries, &device);
    kvr::script::CombinedLibrary global;
    libraries.register_all(global);
    const auto value = [&](const char* name) { return global.get_member(idstring(name)); };

    EXPECT_EQ(value("File").type_name(), "<ScriptFileSystem>");
    EXPECT_EQ(value("Utility").type_name(), "<ScriptUtility>");
    EXPECT_EQ(value("Math").type_name(), "<Math>");
    EXPECT_EQ(value("Localizer").type_name(), "<Localizer>");
    EXPECT_EQ(value("SilhouetteTexturizer").type_name(), "<SilhouetteTexturizer>");

    const ScriptValue texturizer = value("SilhouetteTexturizer");
    EXPECT_EQ(to_native<SilhouetteTexturizer>(texturizer), libraries.find("SilhouetteTexturizer"));
    for (const char* other : {"Math", "Localizer", "Utility"}) {
        try {
            to_native<SilhouetteTexturizer>(value(other));
            ADD_FAILURE() << other << " passed as a SilhouetteTexturizer";
        } catch (const kvr::script::TSError& error) {
            EXPECT_EQ(
                std::string(error.what()),
                "Value is not of type <SilhouetteTexturizer> it is of type " + value(other).type_name());
        }
    }
}

}  // namespace
