// A data folder for the application tests whose context file is
// "Context.XML", so that every test also shows that names are found whatever
// their case on disk; and a witness of when script values are let go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "application/context/context_settings.h"
#include "application/context/data_directory.h"
#include "script/class.h"
#include "script/script_value.h"
#include "support/data_tree.h"
#include "support/scoped_environment.h"
#include "xml/xml_parser.h"

namespace kvr::test {

class DataFolder {
public:
    DataFolder() { ::data_directory = tree.root(); }
    ~DataFolder() {
        ::data_directory.clear();
        set_xml_cache_writing(false);
    }

    // Writes the context file and reads it. The settings switch binary
    // caches on; a context file rewritten at once can carry its cache's time
    // stamp (file times are coarser than the tests' pace) and would be read
    // from the older cache, so none is written here.
    std::unique_ptr<ContextSettings> settings(std::string_view context, const std::string& language = "English") {
        tree.write("Context.XML", context);
        set_xml_cache_writing(false);
        return std::make_unique<ContextSettings>("\\context.xml", language);
    }

    DataTree tree;
};

// A native object whose only references are script values. When the last
// one goes it is deleted, counted, and counted late unless the watched
// condition (what must still exist then) holds.
class Witness final : public Class<Witness> {
public:
    static constexpr std::uint32_t class_id = 0x7e5c0003;
    static constexpr std::string_view script_name = "Witness";
    static void register_members(script::MemberSet&) {}

    static script::ScriptValue make() { return script::ScriptValue::from_object(new Witness); }
    // A callback list keeps only what answers a call.
    script::ScriptValue call(script::ArgumentList&) override { return {}; }
    bool answers_calls() const override { return true; }
    // Resets the counts.
    static void watch(std::function<bool()> in_time) {
        condition() = std::move(in_time);
        released = late = 0;
    }

    void on_unregistered() override {
        ++released;
        if (condition() && !condition()()) ++late;
        delete this;
    }

    static inline int released = 0;
    static inline int late = 0;

private:
    static std::function<bool()>& condition() {
        static std::function<bool()> in_time;
        return in_time;
    }
};

}  // namespace kvr::test
