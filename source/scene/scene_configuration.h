// The scene configuration: the named scenes that scripts render besides the
// world, with the clear flags and post-processing effects of each scene and
// kind of viewport.
//
// The file ("\\data\\settings\\scenes.xml" unless the context file names
// another):
//
//     <scenes>
//       <world pre_clear_flags="depth|stencil">
//         <viewport name="default|faroptic">
//           <post_processor name="bloom" active="true"/>
//         </viewport>
//       </world>
//       <scene name="sky" type="underlay" post_clear_flags="depth"/>
//     </scenes>
//
// "type" is "scene" (a SceneManager) or "underlay" (an Underlay); each
// scene's texture folder is the textures folder + its name + "\\". Clear
// flags are words joined by '|': "surface" 1, "depth" 2, "stencil" 4; other
// words add nothing. Viewport names are words joined by '|': "default" is
// the world and scene viewports, "faroptic" the far-optic one; other words
// name nothing (the viewports' owner turns the words into viewport kinds
// through the scene handlers, scene_handlers.h; a word given twice names
// its kinds once). Unknown elements and attributes are ignored, as are a
// "scene" without "name" or "type" and a "post_processor" without "name"
// or "active". A later "scene" of a name replaces the earlier one.
//
// Failures: read_scene_configuration throws kvr::ErrorWithCStack
// "[Application::setup_scenes] Failed loading scene config file!" when the
// file cannot be read or parsed or its root is not "scenes", and
// "[Application::setup_scenes] A scene may not be named \"World\"" for a
// scene that would take the world's entry; nothing of such a file is
// applied. A scene of another type is left out, with a warning on the
// standard error stream.
//
// Ownership: an entry owns its scene, except the world's entry, which points
// at the world. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utility/text/idstring.h"

class SceneManager;

namespace kvr {
class XMLNode;
}  // namespace kvr

// The clear flags of the render device's clear.
inline constexpr std::int32_t clear_surface = 1;
inline constexpr std::int32_t clear_depth = 2;
inline constexpr std::int32_t clear_stencil = 4;

// The key of the world's entry.
inline constexpr const char* world_scene_name = "World";

// The flags of the words of text (see above).
std::int32_t parse_clear_flags(const std::string& text);

struct SceneEntry {
    // An effect by name and whether it is on while the scene is drawn.
    using PostProcessorList = std::vector<std::pair<kvr::script::idstring, bool>>;

    // By viewport class id, in file order.
    std::map<std::uint32_t, PostProcessorList> post_processors;
    // Nothing in the file sets it; rendering hands it to the device.
    bool wireframe = false;
    std::int32_t pre_clear = 0;
    std::int32_t post_clear = 0;
    // Null only for the world's entry while there is no world.
    SceneManager* scene = nullptr;
    // The scene when the entry owns it.
    std::unique_ptr<SceneManager> owned_scene;

    SceneEntry();
    SceneEntry(SceneEntry&&) noexcept;
    SceneEntry& operator=(SceneEntry&&) noexcept;
    ~SceneEntry();

    // Reads the clear flags of a "scene" or "world" element and appends the
    // post-processing pairs of its "viewport" elements.
    void parse(const kvr::XMLNode& element);
};

using SceneTable = std::map<kvr::script::idstring, SceneEntry>;

// Reads the file into scenes: the world's entry (made when missing) is
// emptied and points at world, then every "scene" and the "world" element
// are applied in file order. All or nothing (see Failures above).
void read_scene_configuration(SceneTable& scenes, const std::string& file, SceneManager* world,
                              const std::string& texture_folder);
