// A generated level file, as the data files write them, for the XML
// benchmarks: the in-process parse benchmark and the whole-process
// comparison (bench/processes/) read the same kind of text.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::bench {

// A level as the data files write them: a settings block, then units with
// attributes of names, numbers and vectors, extension elements, script data
// in CDATA sections, descriptions with entities, and comments.
inline std::string generate_level(int units) {
    std::uint32_t seed = 12345;
    auto random = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    auto number = [&random](int range) {
        return std::to_string(random(range) - range / 2) + "." + std::to_string(random(1000));
    };
    const char* types[] = {"u_crate", "u_barrel", "u_soldier", "u_jeep", "u_tree_pine", "u_lamp_post"};
    const char* teams[] = {"neutral", "red", "blue"};
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- generated level -->\r\n"
        "<level name=\"harbour\" version=\"3\">\r\n"
        "  <settings gravity=\"0 0 -9.81\" ambient=\"40 40 48\" fog_color=\"ff808080\" "
        "fog_start=\"120.0\" fog_end=\"900.0\"/>\r\n  <units>\r\n";
    for (int i = 0; i < units; ++i) {
        const char* type = types[random(6)];
        text += "    <unit name=\"" + std::string(type + 2) + "_" + std::to_string(i) + "\" type=\"" + type +
                "\" position=\"" + number(2000) + " " + number(2000) + " " + number(40) +
                "\" rotation=\"0 0 " + number(6) + "\" health=\"" + std::to_string(random(200)) +
                "\" team=\"" + teams[random(3)] + "\">\r\n";
        text += "      <extension type=\"physics\" mass=\"" + number(400) + "\" friction=\"0." +
                std::to_string(random(10)) + "\" restitution=\"0.1\" static=\"" +
                (random(2) != 0 ? "true" : "false") + "\"/>\r\n";
        if (random(3) == 0) {
            text +=
                "      <!-- placed by hand -->\r\n      <script_data><![CDATA[on_hit = \"explode\"; "
                "radius = " +
                number(20) + "]]></script_data>\r\n";
        }
        text += "      <description>A " + std::string(type + 2) + " &amp; its contents, lot " +
                std::to_string(i) + ".</description>\r\n    </unit>\r\n";
    }
    text += "  </units>\r\n</level>\r\n";
    return text;
}

}  // namespace kvr::bench
