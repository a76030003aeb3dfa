// The model files that demo_scene_writer --model writes: a box, an upright
// cylinder or a sphere, with normals, texture coordinates and one material,
// as the engine's own writer saves them (docs/model_files.md).
#pragma once

#include <cstdint>
#include <string>

#include "utility/math/math_types.h"

namespace kvr::tools {

enum class Shape { box, cylinder, sphere };

struct ShapeOptions {
    Shape shape = Shape::box;
    // The whole extent along x, y and z (z is up), in engine units; a
    // cylinder's and a sphere's section is the ellipse of x and y.
    Vector3 size{40.0f, 40.0f, 40.0f};
    // Round shapes: the divisions around (a sphere has half as many rings).
    std::int32_t segments = 24;
    // The material's name (a materials file can name it), its render
    // template (empty: its texture channels choose) and its diffuse image
    // (empty: none).
    std::string material = "default";
    std::string render_template;
    std::string texture;
    // The model's object name, which scene-model files name.
    std::string name = "model";
};

// Parses "box", "cylinder" or "sphere"; false for anything else.
bool parse_shape(const std::string& text, Shape& shape);
// Parses "X,Y,Z" or one number for all three; false unless every number is
// finite and above zero.
bool parse_size(const std::string& text, Vector3& size);

// Writes the model file to the host path. Throws std::exception on a file
// that cannot be written.
void write_shape_model(const std::string& path, const ShapeOptions& options);

}  // namespace kvr::tools
