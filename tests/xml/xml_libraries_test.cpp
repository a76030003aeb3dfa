#include "xml/xml_libraries.h"

#include <gtest/gtest.h>

#include "script/global_libraries.h"
#include "script/library.h"
#include "xml/script_file.h"

namespace kvr {
namespace {

TEST(XMLLibraries, OfferTheScriptFileSystemAsFile) {
    script::GlobalLibraries libraries;
    offer_xml_libraries(libraries);
    EXPECT_EQ(libraries.size(), 1u);
    script::Library* const file = libraries.find("File");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(dynamic_cast<ScriptFileSystem*>(file), nullptr);
}

}  // namespace
}  // namespace kvr
