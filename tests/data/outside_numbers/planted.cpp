// Numbers read from outside with no row in the architecture's table: the
// check of outside numbers must refuse each kind, and accept the checked
// forms beside them.
#include <cstdlib>
#include <sstream>
#include <string>

#include "script/number_classes.h"
#include "script/script_value.h"
#include "utility/text/c_number.h"
#include "utility/text/number_reader.h"

namespace planted {

struct Limits {
    float speed = 0.0f;
    int count = 0;
    float checked_speed = 0.0f;
    int checked_count = 0;
};

// A member that reads a script's numbers itself.
void set_speed(Limits& limits, const kvr::script::ScriptValue& value) {
    limits.speed = value.to_number();
    limits.checked_speed = kvr::script::finite_argument(value.to_number());
    limits.checked_count = kvr::script::number_to_int32(value.to_number());
}

// A console word read with the C library: "7OO" gives 7.
void set_count(Limits& limits, const std::string& word) {
    limits.count = std::atoi(word.c_str());
    const auto checked_reading = kvr::read_int32_number(word, {1, 100});
    if (checked_reading) limits.checked_count = checked_reading.value;
}

// Numbers of a file read by a stream.
void read_pair(Limits& limits, const std::string& line) {
    std::istringstream stream_words(line);
    stream_words >> limits.speed >> limits.count;
}

// A float from a script made an integer: undefined for NaN and 1e30.
int slots(const kvr::script::ScriptValue& value) {
    const float wanted = kvr::script::finite_argument(value.to_number());
    return static_cast<int>(wanted);
}

}  // namespace planted
