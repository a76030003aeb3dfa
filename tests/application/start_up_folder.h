// What every start-up test's data folder holds before its own files: the
// context (scripts and XML read as text), the render settings' block and
// no render layers; and a scene file's bytes from the objects it holds.
#pragma once

#include <string>
#include <vector>

#include "scene/object_database.h"
#include "support/data_tree.h"
#include "support/record_bytes.h"
#include "utility/files/Archive.h"

namespace kvr::test {

inline void write_start_up_basics(DataTree& tree) {
    tree.write("Context.XML", "<context><compile scripts='false' xml='false'/></context>");
    tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)");
    tree.write("data/settings/layers.xml", "<render_layers/>");
}

// The database takes the objects.
inline std::string scene_file_bytes(const std::vector<PersistentObject*>& objects) {
    ObjectDatabase database;
    for (PersistentObject* object : objects) database.add(object);
    Archive out = growable_archive();
    database.save_content(out);
    return bytes_of(out);
}

}  // namespace kvr::test
