#include "application/member_sweep/sweep.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "application/start_up.h"
#include "script/global_libraries.h"
#include "script/member_binding.h"
#include "script/member_factory.h"
#include "script/number_classes.h"
#include "script/object_handle_table.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "script/string_class.h"
#include "utility/files/Archive.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define KVR_SWEEP_SANITIZER 1
#endif
#endif

namespace kvr::test::sweep {

using script::ArgumentList;
using script::ScriptValue;

void SweepDriver::register_members(script::MemberSet& set) {
    set.add({"step", "(...) runs the sweep's current call"}, &SweepDriver::step);
}

ScriptValue SweepDriver::step(const ArgumentList&) { return action ? action() : ScriptValue(); }

namespace {

// A call's processor time, past which it counts as hung: far beyond what
// any member takes under the sanitizers (a level's load is some seconds).
constexpr double cpu_seconds_per_call = 120.0;

// A member's signature as its factory writes it (member_factory.h).
struct Signature {
    enum class Shape { method, whole_list, property, unknown };
    Shape shape = Shape::unknown;
    std::vector<std::string> parameters;
    std::string result;
    bool writable = false;
    std::size_t least = 0;  // arguments that may not be left out
};

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t comma = text.find(", ");
        items.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 2);
    }
    return items;
}

Signature signature_of(script::MemberFactory& factory, std::string_view meaning) {
    Signature signature;
    auto* bound = dynamic_cast<script::TMFactoryBase*>(&factory);
    if (bound == nullptr) return signature;
    const std::string whole = bound->signature();
    std::string_view text = whole;
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') text = text.substr(1, text.size() - 2);
    if (text.ends_with(" property")) {
        signature.shape = Signature::Shape::property;
        signature.result = text.substr(0, text.size() - 9);
        auto* property = dynamic_cast<script::PropertyFactory*>(bound);
        signature.writable = property != nullptr && property->writable();
        return signature;
    }
    if (!text.starts_with("member(")) return signature;
    text.remove_prefix(7);
    const std::size_t close = text.rfind(')');
    const std::string_view list = text.substr(0, close);
    if (close + 1 < text.size() && text[close + 1] == ':') signature.result = text.substr(close + 2);
    if (list == "...") {
        signature.shape = Signature::Shape::whole_list;
        // The meaning names the list: "(host, [port]) ...".
        if (meaning.starts_with('(')) {
            const std::size_t end = meaning.find(") ");
            if (end != std::string_view::npos) {
                for (const std::string& name : split(meaning.substr(1, end - 1))) {
                    signature.parameters.push_back(name);
                    if (!name.starts_with('[') && name.find("...") == std::string::npos) ++signature.least;
                }
            }
        }
        return signature;
    }
    signature.shape = Signature::Shape::method;
    signature.parameters = split(list);
    const std::size_t defaults = std::min(bound->defaults().size(), signature.parameters.size());
    signature.least = signature.parameters.size() - defaults;
    return signature;
}

bool variadic(const Signature& signature) {
    for (const std::string& name : signature.parameters)
        if (name.find("...") != std::string::npos) return true;
    return signature.shape == Signature::Shape::whole_list && signature.parameters.empty();
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The values a call is given.
struct Value {
    enum class Tag { good, number, name, none, vector, deleted, other, nan, inf, minus_one, zero, big, huge };
    Tag tag;
    ScriptValue value;
    std::string text;
};

constexpr std::string_view unknown_name = "zq_nothing";

bool is_number_kind(std::string_view kind) { return kind == "number"; }
bool is_name_kind(std::string_view kind) { return kind == "string" || kind == "object" || kind == "Variant"; }

ScriptValue number(float x) { return ScriptValue::from_number(x); }

bool finite(const ScriptValue& value) {
    if (value.is(script::ClassNumber::instance())) return std::isfinite(value.to_number());
    const std::string kind = value.type_name();
    if (kind == "<vector3>") {
        const Vector3 v = value.to_vector3();
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }
    if (kind == "<rotation>") {
        const GQuat q = value.to_rotation();
        return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    }
    if (kind == "<polar>") {
        const Polar p = value.to_polar();
        return std::isfinite(p.radius) && std::isfinite(p.pitch) && std::isfinite(p.spin);
    }
    return true;
}

// Whether a line names where it was asked: the calling script's line, or
// the file and line of another script or data file it ran ("panel.xml(4)").
bool placed(const std::string& line) {
    for (std::size_t open = line.find('('); open != std::string::npos; open = line.find('(', open + 1)) {
        std::size_t digit = open + 1;
        while (digit < line.size() && line[digit] >= '0' && line[digit] <= '9') ++digit;
        if (digit > open + 1 && digit < line.size() && line[digit] == ')' && open > 0 &&
            line[open - 1] != ' ')
            return true;
    }
    return false;
}

// What only the engine's developer would say.
bool speaks_implementation(const std::string& text) {
    if ((text.find("<destroyed c++class>") != std::string::npos ||
         text.find("<destroyed c++ class>") != std::string::npos) &&
        text.find("deleted") == std::string::npos)
        return true;
    // Kept where it stands, with what the user needs beside it.
    const std::string variant = "Unexpected type in variant call.";
    if (const std::size_t at = text.find(variant); at != std::string::npos) {
        const std::string rest = text.substr(at + variant.size());
        if (rest.empty() || rest.starts_with(" (in ")) return true;
    }
    // The reader's words, with what the file is not beside them.
    if (text.find("Archive::") != std::string::npos && text.find(" is not ") == std::string::npos &&
        text.find("damaged") == std::string::npos)
        return true;
    for (const char* words : {"std::", "basic_string", "vector::", "bad_alloc", "nullptr", "source/"})
        if (text.find(words) != std::string::npos) return true;
    return false;
}

// A member whose false is its answer, not a failure: a question ("whether
// the file exists"). A look-up's void, even where its meaning mentions it
// ("void when none"), is still said: kept, it ends the run elsewhere.
bool documents_nothing_found(std::string_view meaning) {
    for (const char* words : {"whether", "true only", "true when"})
        if (meaning.find(words) != std::string_view::npos) return true;
    return false;
}

// Standard error, kept in a file for the length of a call.
class ErrorCapture {
public:
    ErrorCapture() {
        file_ = std::tmpfile();
        saved_ = dup(2);
    }
    ~ErrorCapture() {
        if (file_ != nullptr) std::fclose(file_);
        if (saved_ >= 0) close(saved_);
    }
    void start() {
        std::fflush(stderr);
        if (file_ == nullptr || saved_ < 0) return;
        std::rewind(file_);
        if (ftruncate(fileno(file_), 0) != 0) return;
        dup2(fileno(file_), 2);
        active_ = true;
    }
    std::string stop() {
        std::fflush(stderr);
        if (!active_) return {};
        dup2(saved_, 2);
        active_ = false;
        return captured();
    }
    // What the call said so far, for a report that ends the process.
    std::string captured() const {
        std::string text;
        if (file_ == nullptr) return text;
        const long end = std::ftell(file_);
        std::rewind(file_);
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
        std::fseek(file_, end, SEEK_SET);
        return text;
    }
    // Standard error as it was, for the last words of a dying sweep.
    void restore() {
        if (active_) dup2(saved_, 2);
        active_ = false;
    }
    int real_error() const { return saved_ >= 0 ? saved_ : 2; }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    bool active_ = false;
};

ErrorCapture* current_capture = nullptr;
std::string* current_call = nullptr;

void say_on_real_error(const std::string& text) {
    const int fd = current_capture != nullptr ? current_capture->real_error() : 2;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
}

#if defined(KVR_SWEEP_SANITIZER)
// The sanitizer's report went into the capture: show it, with the call.
void on_death() {
    if (current_capture == nullptr) return;
    std::string text = current_capture->captured();
    current_capture->restore();
    say_on_real_error("[MemberSweep] the call " + (current_call ? *current_call : std::string("?")) +
                      " ended the process; it said:\n" + text);
}
#endif

// Ends the process when a call spends more processor time than any member
// needs: a hang, told by work rather than by the clock on the wall.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!ending_) {
                  wake_.wait_for(lock, std::chrono::milliseconds(250));
                  if (!busy_) continue;
                  const double spent = static_cast<double>(std::clock() - started_) / CLOCKS_PER_SEC;
                  if (spent > cpu_seconds_per_call) {
                      say_on_real_error("[MemberSweep] the call " + label_ +
                                        " did not end within its processor time: a hang\n");
                      std::abort();
                  }
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void begin(const std::string& label) {
        const std::lock_guard<std::mutex> lock(mutex_);
        label_ = label;
        started_ = std::clock();
        busy_ = true;
    }
    void end() {
        const std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string label_;
    std::clock_t started_ = 0;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

// Each call's warnings get a position of their own, so that what a member
// says once per position is said again for the next call.
script::ScriptPosition real_position;
std::uint64_t call_number = 0;
std::string numbered_position() {
    const std::string where = real_position.calling != nullptr ? real_position.calling() : std::string();
    if (where.empty()) return where;
    return where + " #" + std::to_string(call_number);
}

std::uint64_t stable_hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

script::LibraryHelper* helper_of(const ScriptValue& value) {
    if (!value.is(script::LibraryHelper::cpp_class())) return nullptr;
    return script::ObjectHandleTable::instance().object(static_cast<std::int32_t>(value.payload()));
}

struct Globals {
    ErrorCapture capture;
    Watchdog watchdog;
    SweepDriver* driver = nullptr;
    ScriptValue driver_value;
};
Globals* globals = nullptr;

}  // namespace

Sweeper::Sweeper(Game game, std::vector<Skipped> skipped)
    : game_(std::move(game)), skipped_list_(std::move(skipped)) {
    globals = new Globals;
    globals->driver = new SweepDriver;
    globals->driver_value = globals->driver->make_value();
    current_capture = &globals->capture;
#if defined(KVR_SWEEP_SANITIZER)
    __sanitizer_set_death_callback(&on_death);
#endif
    script::ScriptPosition& position = Registry::instance().handlers<script::ScriptPosition>();
    real_position = position;
    position.calling = &numbered_position;
}

Sweeper::~Sweeper() {
    Registry::instance().handlers<script::ScriptPosition>() = real_position;
    current_capture = nullptr;
    current_call = nullptr;
    object_ = {};
    samples_.clear();
    deleted_ = {};
    other_ = {};
    globals->driver_value = {};
    delete globals->driver;
    delete globals;
    globals = nullptr;
}

Sweeper::Outcome Sweeper::run(const std::function<ScriptValue()>& action) {
    Outcome outcome;
    ++calls_;
    ++call_number;
    globals->driver->action = [&] { return action(); };
    globals->watchdog.begin(current_call ? *current_call : std::string());
    globals->capture.start();
    try {
        outcome.result = game_.call("step", ArgumentList{globals->driver_value});
    } catch (const std::exception& error) {
        outcome.error = true;
        outcome.text = error_text(error);
        // The driver's own step is a member too: what passes through it is
        // named there, as a script's call would not be.
        const std::string driver = " (in SweepDriver.step)";
        if (outcome.text.ends_with(driver)) outcome.text.resize(outcome.text.size() - driver.size());
    }
    const std::string said = globals->capture.stop();
    globals->watchdog.end();
    globals->driver->action = nullptr;
    if (!outcome.error) outcome.text = said;
    return outcome;
}

void Sweeper::find(const std::string& member, const std::string& call, std::string_view kind,
                   std::string detail) {
    if (!found_.insert(member + "\n" + std::string(kind)).second) return;
    findings_.push_back({member, call, std::string(kind), std::move(detail)});
}

void Sweeper::judge(const std::string& member, const std::string& call, const Outcome& outcome) {
    const std::string name = member.substr(member.find('.') + 1);
    if (outcome.error) {
        ++errors_;
        if (outcome.text.find(name) == std::string::npos)
            find(member, call, "error names no member", outcome.text);
        if (speaks_implementation(outcome.text)) find(member, call, "implementation words", outcome.text);
        return;
    }
    if (outcome.text.empty()) {
        ++quiet_;
        return;
    }
    ++warnings_;
    std::size_t start = 0;
    while (start < outcome.text.size()) {
        std::size_t end = outcome.text.find('\n', start);
        if (end == std::string::npos) end = outcome.text.size();
        const std::string line = outcome.text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (!placed(line)) find(member, call, "said without file and line", line);
        if (speaks_implementation(line)) find(member, call, "implementation words", line);
    }
}

void Sweeper::sweep(std::string_view class_name, const std::function<ScriptValue()>& make, std::size_t part,
                    std::size_t parts) {
    object_ = make();
    script::LibraryHelper* helper = helper_of(object_);
    if (helper == nullptr) {
        find(std::string(class_name), "", "no object to sweep", "its maker answered " + object_.type_name());
        return;
    }
    std::vector<std::string> names;
    script::MemberSet& table = helper->member_set();
    for (std::size_t i = 0; i < table.size(); ++i) names.push_back(table.entry(i).id.text());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string member = std::string(class_name) + "." + name;
        if (parts > 1 && stable_hash(member) % parts != part) continue;
        if (std::any_of(skipped_list_.begin(), skipped_list_.end(),
                        [&](const Skipped& skip) { return skip.member == member; })) {
            ++skipped_count_;
            continue;
        }
        sweep_member(class_name, make, name);
    }
    object_ = {};
}

void Sweeper::sweep_member(std::string_view class_name, const std::function<ScriptValue()>& make,
                           const std::string& name) {
    const std::string member = std::string(class_name) + "." + name;
    script::LibraryHelper* helper = helper_of(object_);
    if (helper == nullptr) {
        object_ = make();
        helper = helper_of(object_);
        if (helper == nullptr) {
            find(member, "", "no object to sweep", "its maker answered " + object_.type_name());
            return;
        }
    }
    const script::idstring id(name);
    script::MemberFactory* const factory = helper->member_set().factory(id);
    if (factory == nullptr) return;
    ++members_;
    const std::string_view meaning = helper->member_set().meaning(id);
    const Signature signature = signature_of(*factory, meaning);

    // The getter that reads back what the member keeps.
    std::string getter;
    if (signature.shape == Signature::Shape::property) {
        getter = name;
    } else if (name.starts_with("set_")) {
        for (const std::string& candidate : {name.substr(4), "get_" + name.substr(4)}) {
            script::MemberFactory* read = helper->member_set().factory(script::idstring(candidate));
            auto* bound = dynamic_cast<script::TMFactoryBase*>(read);
            if (bound != nullptr && signature_of(*read, {}).shape == Signature::Shape::method &&
                signature_of(*read, {}).parameters.empty() && !signature_of(*read, {}).result.empty()) {
                getter = candidate;
                break;
            }
        }
    }
    std::string getter_kind =
        signature.shape == Signature::Shape::property ? signature.result : std::string();
    if (!getter.empty() && signature.shape != Signature::Shape::property) {
        if (script::MemberFactory* read = helper->member_set().factory(script::idstring(getter)))
            getter_kind = signature_of(*read, {}).result;
    }
    const auto read_back = [&](ScriptValue& value) -> bool {
        script::LibraryHelper* const live = helper_of(object_);
        if (getter.empty() || live == nullptr) return false;
        script::MemberFactory* const read = live->member_set().factory(script::idstring(getter));
        if (read == nullptr) return false;
        try {
            ScriptValue bound = read->make_value(*live);
            if (signature.shape == Signature::Shape::property) {
                value = bound.get_value();
            } else {
                ArgumentList none;
                value = bound.call(none);
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };

    const auto good = [&](std::string_view kind) -> Value {
        if (is_number_kind(kind)) return {Value::Tag::good, number(1), "1"};
        if (kind == "string") return {Value::Tag::good, ScriptValue::from_string("box"), quoted("box")};
        if (kind == "Vector3")
            return {Value::Tag::good, ScriptValue::from_vector3({1, 2, 3}), "Math.Vector3(1, 2, 3)"};
        if (kind == "Rotation")
            return {Value::Tag::good, ScriptValue::from_rotation({0, 0, 0, 1}), "Math.RotationYPR(0, 0, 0)"};
        if (kind == "Polar")
            return {Value::Tag::good, ScriptValue::from_polar({1, 0, 0}), "Math.Polar(1, 0, 0)"};
        if (kind == "object" || kind == "Variant" || kind.empty()) return {Value::Tag::good, number(1), "1"};
        ScriptValue& sample = samples_[std::string(kind)];
        if (helper_of(sample) == nullptr && sample_maker_) sample = sample_maker_(std::string(kind));
        if (helper_of(sample) != nullptr) return {Value::Tag::good, sample, "a " + std::string(kind)};
        return {Value::Tag::good, {}, "void"};
    };
    const auto odd_values = [&](std::string_view kind) {
        std::vector<Value> values;
        if (!is_number_kind(kind)) values.push_back({Value::Tag::number, number(1), "1"});
        // A name of its own each call: a member that says a name once must
        // say this one.
        const std::string name =
            std::string(unknown_name) + "_" + std::to_string(call_number + values.size());
        values.push_back({Value::Tag::name, ScriptValue::from_string(name), quoted(unknown_name)});
        values.push_back({Value::Tag::none, {}, "void"});
        if (kind != "Vector3")
            values.push_back(
                {Value::Tag::vector, ScriptValue::from_vector3({1, 2, 3}), "Math.Vector3(1, 2, 3)"});
        values.push_back({Value::Tag::deleted, deleted_, "a deleted unit"});
        values.push_back({Value::Tag::other, other_, "an object of another class"});
        if (is_number_kind(kind) || kind == "object" || kind == "Variant" || kind.empty()) {
            values.push_back({Value::Tag::nan, number(std::numeric_limits<float>::quiet_NaN()), "0/0"});
            values.push_back({Value::Tag::inf, number(std::numeric_limits<float>::infinity()), "1/0"});
            values.push_back({Value::Tag::minus_one, number(-1), "-1"});
            values.push_back({Value::Tag::zero, number(0), "0"});
            values.push_back({Value::Tag::big, number(2147483648.0f), "2147483648"});
            values.push_back({Value::Tag::huge, number(1e30f), "1e30"});
        }
        if (kind == "Vector3") {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            const float inf = std::numeric_limits<float>::infinity();
            values.push_back(
                {Value::Tag::nan, ScriptValue::from_vector3({nan, 0, 0}), "Math.Vector3(0/0, 0, 0)"});
            values.push_back(
                {Value::Tag::inf, ScriptValue::from_vector3({0, inf, 0}), "Math.Vector3(0, 1/0, 0)"});
            values.push_back(
                {Value::Tag::zero, ScriptValue::from_vector3({0, 0, 0}), "Math.Vector3(0, 0, 0)"});
            values.push_back({Value::Tag::huge, ScriptValue::from_vector3({1e30f, 1e30f, 1e30f}),
                              "Math.Vector3(1e30, 1e30, 1e30)"});
        }
        return values;
    };

    const auto after = [&](const std::string& call, const Outcome& outcome) {
        current_call = nullptr;
        judge(member, call, outcome);
        // Only a number's getter: a property of any value (an object)
        // keeps what it is given, NaN too, as a container does.
        ScriptValue kept;
        if (getter_kind != "object" && getter_kind != "Variant" && read_back(kept) && !finite(kept))
            find(member, call, "not finite stored", getter + " reads " + kept.to_string());
    };
    std::string label;
    current_call = &label;

    if (signature.shape == Signature::Shape::property) {
        label = member;
        const Outcome read = run([&] {
            script::LibraryHelper* const live = helper_of(object_);
            if (live == nullptr) return ScriptValue();
            return factory->make_value(*live).get_value();
        });
        after(member, read);
        if (signature.writable) {
            for (const Value& value : odd_values(signature.result)) {
                label = member + " := " + value.text;
                const Outcome outcome = run([&] {
                    script::LibraryHelper* const live = helper_of(object_);
                    if (live == nullptr) return ScriptValue();
                    factory->make_value(*live).assign(value.value);
                    return ScriptValue();
                });
                after(label, outcome);
                // Texts only: an "object" property is often a flag, which a
                // text sets as any value does.
                if (value.tag == Value::Tag::name && !outcome.error && outcome.text.empty() &&
                    signature.result == "string" && !documents_nothing_found(meaning)) {
                    ScriptValue kept;
                    if (read_back(kept) && kept.to_string() != value.value.to_string())
                        find(member, label, "assignment dropped in silence",
                             "reads back " + kept.to_string());
                }
            }
        }
    } else {
        const auto call_with = [&](const std::vector<Value>& values) {
            label = member + "(";
            for (std::size_t i = 0; i < values.size(); ++i) label += (i > 0 ? ", " : "") + values[i].text;
            label += ")";
            const Outcome outcome = run([&] {
                script::LibraryHelper* const live = helper_of(object_);
                if (live == nullptr) return ScriptValue();
                ArgumentList arguments;
                for (const Value& value : values) arguments.push_back(value.value);
                return factory->make_value(*live).call(arguments);
            });
            after(label, outcome);
            return outcome;
        };
        std::vector<std::string> kinds = signature.parameters;
        if (signature.shape != Signature::Shape::method) {
            // A member that reads its list itself: its kinds are unknown.
            for (std::string& kind : kinds) kind = "object";
            if (kinds.empty()) kinds.emplace_back("object");
        }
        std::vector<Value> goods;
        for (const std::string& kind : kinds) goods.push_back(good(kind));
        const bool known_arity = signature.shape == Signature::Shape::method || !signature.parameters.empty();
        // Too few.
        if (known_arity && signature.least > 0) {
            const Outcome outcome =
                call_with(std::vector<Value>(goods.begin(), goods.begin() + signature.least - 1));
            if (!outcome.error && outcome.text.empty())
                find(member, label, "missing argument in silence", "ran with " + outcome.result.to_string());
        }
        // Too many.
        if (known_arity && !variadic(signature)) {
            std::vector<Value> more(goods.begin(), goods.begin() + signature.parameters.size());
            more.push_back({Value::Tag::number, number(1), "1"});
            const Outcome outcome = call_with(more);
            if (!outcome.error && outcome.text.empty())
                find(member, label, "extra arguments in silence", "ran with " + outcome.result.to_string());
        }
        // Each argument in turn.
        const std::size_t count = known_arity ? signature.parameters.size() : 1;
        for (std::size_t i = 0; i < count; ++i) {
            for (const Value& value : odd_values(kinds[i])) {
                std::vector<Value> values(goods.begin(), goods.begin() + std::max(i + 1, signature.least));
                values[i] = value;
                const Outcome outcome = call_with(values);
                if (value.tag == Value::Tag::name && is_name_kind(kinds[i]) && !outcome.error &&
                    outcome.text.empty() && !signature.result.empty() && !documents_nothing_found(meaning)) {
                    const ScriptValue& result = outcome.result;
                    const bool nothing =
                        result.is_void() || (result.type_name() == "<boolean>" && !result.to_bool()) ||
                        (result.is(script::ClassNumber::instance()) && result.to_number() == -1.0f);
                    if (nothing)
                        find(member, label, "look-up answers void in silence",
                             "answered " + result.to_string());
                }
            }
        }
    }
    current_call = nullptr;

    // The frame after: what the member left must not end the run.
    std::string reason;
    globals->capture.start();
    const bool running = game_.frame(reason);
    const std::string said = globals->capture.stop();
    if (!running)
        find(member, "", "the next frame ended the game", reason + (said.empty() ? "" : "\n" + said));
}

std::string Sweeper::report() const {
    std::map<std::string, std::size_t> by_kind;
    std::string text;
    for (const Finding& finding : findings_) {
        ++by_kind[finding.kind];
        text += "[MemberSweep] " + finding.kind + ": " +
                (finding.call.empty() ? finding.member : finding.call) + ": " + finding.detail + "\n";
    }
    text += "[MemberSweep] " + std::to_string(members_) + " members, " + std::to_string(calls_) + " calls (" +
            std::to_string(errors_) + " errors, " + std::to_string(warnings_) + " warnings, " +
            std::to_string(quiet_) + " quiet), " + std::to_string(skipped_count_) + " skipped; findings:";
    if (by_kind.empty()) text += " none";
    for (const auto& [kind, count] : by_kind) text += " " + kind + " " + std::to_string(count) + ";";
    return text + "\n";
}

script::LibraryHelper* live_object(const ScriptValue& value) { return helper_of(value); }

std::vector<std::string> script_class_names() {
    std::set<std::string> names;
    Registry& registry = Registry::instance();
    for (const Registry::Entry& entry : registry.entries())
        if (entry.members != nullptr && !entry.name.empty()) names.emplace(entry.name);
    script::GlobalLibraries offered;
    registry.offer_libraries(offered);
    for (const RootEntry& root : root_library_order) {
        auto* helper = dynamic_cast<script::LibraryHelper*>(offered.find(root.name));
        if (helper == nullptr) continue;
        std::string name = helper->description();
        if (name.size() > 2 && name.front() == '<') name = name.substr(1, name.size() - 2);
        names.insert(name);
    }
    return {names.begin(), names.end()};
}

}  // namespace kvr::test::sweep
