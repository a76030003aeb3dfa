#include "sound/milieu.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "sound/environment.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace openal {

using kvr::Vector3;
using kvr::XMLNode;
using kvr::script::interned;

namespace {

// Below this box size, or this depth, a leaf keeps any number of points:
// coincident points (or coordinates that are not numbers) end the
// splitting.
constexpr float smallest_box = 1.0f;
constexpr int deepest = 12;

float squared_distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

Vector3 centre(const MilieuNode& node) {
    return {(node.min.x + node.max.x) * 0.5f, (node.min.y + node.max.y) * 0.5f,
            (node.min.z + node.max.z) * 0.5f};
}

float box_distance_squared(const MilieuNode& node, const Vector3& p) {
    const Vector3 nearest{std::clamp(p.x, node.min.x, node.max.x), std::clamp(p.y, node.min.y, node.max.y),
                          std::clamp(p.z, node.min.z, node.max.z)};
    return squared_distance(nearest, p);
}

// Grows the box to hold the position (not a number changes nothing).
void enclose(MilieuNode& node, const Vector3& p) {
    node.min = {std::min(node.min.x, p.x), std::min(node.min.y, p.y), std::min(node.min.z, p.z)};
    node.max = {std::max(node.max.x, p.x), std::max(node.max.y, p.y), std::max(node.max.z, p.z)};
}

void insert(const MilieuPoint& point, MilieuNode* node, int depth) {
    // The search skips a box farther than the best point so far, so every
    // box must hold the points filed below it; the nearest centre does not
    // always lie in the box that holds the point (thirds of a box are
    // rounded), so the boxes on the way grow to hold it.
    enclose(*node, point.position);
    while (!node->children.empty()) {
        ++depth;
        // The first child when no distance compares (not a number).
        MilieuNode* best = node->children.front().get();
        float best_distance = 0.0f;
        for (const auto& child : node->children) {
            const float d = squared_distance(centre(*child), point.position);
            if (child.get() == node->children.front().get() || d < best_distance) {
                best = child.get();
                best_distance = d;
            }
        }
        node = best;
        enclose(*node, point.position);
    }
    node->points.push_back(point);
    if (node->points.size() <= Milieu::leaf_capacity) return;
    const Vector3 size{node->max.x - node->min.x, node->max.y - node->min.y, node->max.z - node->min.z};
    if (depth >= deepest || !(std::max({size.x, size.y, size.z}) >= smallest_box)) return;
    std::vector<MilieuPoint> taken;
    taken.swap(node->points);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                auto child = std::make_unique<MilieuNode>();
                child->min = {node->min.x + size.x * i / 3.0f, node->min.y + size.y * j / 3.0f,
                              node->min.z + size.z * k / 3.0f};
                child->max = {node->min.x + size.x * (i + 1) / 3.0f, node->min.y + size.y * (j + 1) / 3.0f,
                              node->min.z + size.z * (k + 1) / 3.0f};
                node->children.push_back(std::move(child));
            }
        }
    }
    for (const MilieuPoint& again : taken) insert(again, node, depth);
}

void search(MilieuNode& node, const Vector3& at, const MilieuPoint*& best, float& best_distance) {
    for (const MilieuPoint& point : node.points) {
        const float d = squared_distance(point.position, at);
        if (best == nullptr || d < best_distance) {
            best = &point;
            best_distance = d;
        }
    }
    if (node.children.empty()) return;
    std::stable_sort(node.children.begin(), node.children.end(), [&at](const auto& a, const auto& b) {
        return squared_distance(centre(*a), at) < squared_distance(centre(*b), at);
    });
    for (const auto& child : node.children) {
        if (best == nullptr || box_distance_squared(*child, at) <= best_distance) {
            search(*child, at, best, best_distance);
        }
    }
}

}  // namespace

void MilieuBuilder::add(const MilieuPoint& point) {
    const Vector3& p = point.position;
    if (points.empty()) {
        min = max = p;
    } else {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    points.push_back(point);
}

Milieu::Milieu() { fallback.environment = interned<"city">(); }

bool Milieu::from_environment(MilieuPoint& point, idstring name) const {
    if (environments == nullptr || environments->index_of(name) == -1) return false;
    const Environment* found = environments->find(name);
    point.echo_distance = found->echo_distance;
    point.echo_gain = found->echo_gain;
    point.range = found->milieu_range;
    return true;
}

bool Milieu::load(const std::string& file) {
    path = file;
    kvr::XMLParser document;
    try {
        if (!document.load_file(file)) return false;
    } catch (const std::exception&) {
        return false;
    }
    MilieuBuilder points;
    const XMLNode& root = document.root;
    const kvr::XMLReadCheck check("Sound");
    for (auto child = root.children_begin(XMLNode::element); child != root.children_end(); ++child) {
        const XMLNode& element = **child;
        if (element.name_id() != interned<"point">()) continue;
        MilieuPoint point;
        // A point without a place of its own is dropped (and reported).
        if (!kvr::read_finite_vector3(element, point.position, interned<"at">(), "Sound") &&
            element.find_parameter(interned<"at">(), nullptr) != nullptr)
            continue;
        element.read_id(point.environment, interned<"environment">());
        // A point of an unlisted environment keeps the default echo.
        if (from_environment(point, point.environment)) {
            kvr::read_finite_float(element, point.echo_distance, interned<"echo_distance">(), "Sound");
            kvr::read_finite_vector3(element, point.echo_direction, interned<"echo_direction">(), "Sound");
            kvr::read_finite_float(element, point.echo_gain, interned<"echo_gain">(), "Sound");
            kvr::read_finite_float(element, point.range, interned<"range">(), "Sound");
        }
        points.add(point);
    }
    check.report(root);
    tree = build_tree(points);
    return true;
}

void Milieu::add_point(const kvr::script::ArgumentList& values) {
    if (values.size() < 2) return;
    MilieuPoint point;
    point.position = values[0].to_vector3();
    point.environment = values[1].to_id();
    if (!from_environment(point, point.environment)) return;
    if (values.size() > 2) point.echo_distance = values[2].to_number();
    if (values.size() > 3) point.range = values[3].to_number();
    if (values.size() > 4) point.echo_direction = values[4].to_vector3();
    if (values.size() > 5) point.echo_gain = values[5].to_number();
    const Vector3& p = point.position;
    const Vector3& d = point.echo_direction;
    for (const float value :
         {p.x, p.y, p.z, point.echo_distance, point.range, d.x, d.y, d.z, point.echo_gain}) {
        if (!std::isfinite(value)) {
            kvr::script::warn("Sound", "add_milieu_point: a number that is not finite; the point is dropped");
            return;
        }
    }
    if (!builder) builder = std::make_unique<MilieuBuilder>();
    builder->add(point);
}

void Milieu::build() {
    tree.reset();
    if (!builder) return;
    tree = build_tree(*builder);
    builder.reset();
}

std::unique_ptr<MilieuNode> Milieu::build_tree(const MilieuBuilder& points) {
    if (points.points.empty()) return nullptr;
    auto root = std::make_unique<MilieuNode>();
    root->min = points.min;
    root->max = points.max;
    for (const MilieuPoint& point : points.points) insert(point, root.get(), 0);
    return root;
}

void Milieu::set_default_environment(idstring name) {
    MilieuPoint point;
    point.environment = name;
    if (from_environment(point, name)) fallback = point;
}

const MilieuPoint* Milieu::nearest(const Vector3& at) const {
    if (!tree) return nullptr;
    const MilieuPoint* best = nullptr;
    float best_distance = 0.0f;
    search(*tree, at, best, best_distance);
    return best;
}

void Milieu::update(const Vector3& listener) {
    if (!tree) return;
    const idstring previous = current.environment;
    const MilieuPoint* found = nearest(listener);
    const MilieuPoint& target =
        found != nullptr && std::sqrt(squared_distance(listener, found->position)) < found->range ? *found
                                                                                                  : fallback;
    const auto glide = [](float to, float from) { return 0.1f * to + 0.9f * from; };
    current.position = {glide(target.position.x, current.position.x),
                        glide(target.position.y, current.position.y),
                        glide(target.position.z, current.position.z)};
    current.echo_distance = glide(target.echo_distance, current.echo_distance);
    current.echo_gain = glide(target.echo_gain, current.echo_gain);
    Vector3 direction{glide(target.echo_direction.x, current.echo_direction.x),
                      glide(target.echo_direction.y, current.echo_direction.y),
                      glide(target.echo_direction.z, current.echo_direction.z)};
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length < 0.0001f) {
        direction = {};
    } else {
        direction = {direction.x / length, direction.y / length, direction.z / length};
    }
    current.echo_direction = direction;
    current.environment = target.environment;
    if (current.environment != previous) blend = 0.0f;
    blend += 0.1f;
    if (environments == nullptr) return;
    if (blend < 1.0f) {
        environments->blend_toward(current.environment, blend);
    } else if (blend < 2.0f) {
        environments->select(current.environment);
        blend = 2.0f;
    }
}

}  // namespace openal
