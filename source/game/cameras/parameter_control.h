// A typed list of named settings bound to fields of the object that derives
// from it (the camera director and the camera controllers): int, float and
// vector settings, set from XML attributes, from text and from script
// values, read back as script values and printed.
//
// The entries point at fields of the owner; the list neither owns nor frees
// them, so the owner registers only its own fields. Names compare exactly
// (same bytes); two entries of one name may exist and the first wins every
// lookup. Unknown names are ignored by the setters and read as the void
// value. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

enum class ParameterKind : std::int32_t { int_kind = 0, float_kind = 1, vector_kind = 2 };

struct ParameterEntry {
    std::string name;
    ParameterKind kind = ParameterKind::int_kind;
    std::string description;
    std::int32_t* int_field = nullptr;
    float* float_field = nullptr;
    kvr::Vector3* vector_field = nullptr;
};

class ParameterControl {
public:
    ParameterControl() = default;
    // The entries point at the owner's fields, which a copy would not be.
    ParameterControl(const ParameterControl&) = delete;
    ParameterControl& operator=(const ParameterControl&) = delete;

    // Each writes the default into the field, then appends the entry.
    void add_int(const std::string& name, std::int32_t* field, std::int32_t value, const std::string& description);
    void add_float(const std::string& name, float* field, float value, const std::string& description);
    void add_vector(const std::string& name, kvr::Vector3* field, const kvr::Vector3& value,
                    const std::string& description);

    // The index of the first entry of that name, or -1.
    std::int32_t find(const std::string& name) const;
    // A whole number, a number, or "(x, y, z)" whose components not given
    // keep their values (the closing bracket may be left out); a text that
    // is not wholly finite numbers of the kind leaves the field as it was,
    // answers false and says why in `fault` ("is not wholly a number").
    bool set_from_string(std::int32_t index, const std::string& text, std::string* fault = nullptr);
    // "%d", "%.2f" or "(%.2f, %.2f, %.2f)".
    std::string to_string(std::int32_t index) const;
    // Each entry takes the text of the element's first attribute of its
    // name; entries without one keep their values.
    void load(const kvr::XMLNode& element);

    // A number or a vector3 value; void for an unknown name.
    kvr::script::ScriptValue get(const std::string& name) const;
    // Ints take the number truncated toward zero; vectors throw the script
    // conversion error for a value that is not a vector3, and any kind
    // throws TSError for NaN or an infinity (the field keeps its value).
    void set(const std::string& name, const kvr::script::ScriptValue& value);

    const std::vector<ParameterEntry>& parameters() const { return entries_; }

private:
    std::vector<ParameterEntry> entries_;
};
