#include "render/material_manager.h"

#include <gtest/gtest.h>

#include "xml/xml_file_support.h"

namespace kvr {
namespace {

TEST(MaterialManager, GlobalShellLoadsAndClears) {
    MaterialManager& manager = MaterialManager::instance();
    EXPECT_EQ(&manager, &MaterialManager::instance());
    test::XMLFiles files;
    files.data.write("materials.xml", "<materials/>");
    files.data.write("broken.xml", "<materials>");
    EXPECT_FALSE(manager.load("missing.xml"));
    EXPECT_FALSE(manager.load("broken.xml"));
    EXPECT_TRUE(manager.load("materials.xml"));
    EXPECT_EQ(manager.loaded_files(), std::vector<std::string>{"materials.xml"});
    manager.clear();
    EXPECT_TRUE(manager.loaded_files().empty());
}

}  // namespace
}  // namespace kvr
