#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/framework/gui_namespace.h"
#include "gui/framework/gui_object.h"
#include "gui/framework/workspace.h"
#include "gui/gui_test_support.h"
#include "gui/reels/gui_trigger.h"
#include "script/libraries/script_vector.h"
#include "support/started_up.h"

namespace kvr::gui {
namespace {

using script::idstring;

class NamespaceMovie;

// An element that shows nothing, with a log of the slots it was asked for.
class Element : public Object {
public:
    Element(idstring type, NamespaceElement* parent, idstring name, const ObjectDefinition& definition)
        : Object(type, parent, &shape, name) {
        apply_definition(definition);
    }
    bool trigger_slot(idstring slot, Object* sender) override;
    void child_added(Object* child) override { added.push_back(child->name().text()); }
    void child_removed(Object* child) override { removed.push_back(child->name().text()); }

    EmptyWorkspaceObject shape;
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

class Trigger : public Class<Trigger, Element> {
public:
    static constexpr std::uint32_t class_id = trigger_class_id;
    static constexpr std::string_view script_name = "Trigger";
    using Class::Class;
};

struct ElementDefinition : ObjectDefinition {
    bool trigger = false;
    Object* create(idstring definition, NamespaceElement* parent, idstring object_name) override {
        if (trigger) return new Trigger(definition, parent, object_name, *this);
        return new Element(definition, parent, object_name, *this);
    }
};

// A movie's part of the namespace: the root, the definitions and a log of
// what the objects asked of it.
class NamespaceMovie : public NamespaceOwner, public NamespaceElement {
public:
    NamespaceMovie() : NamespaceElement(&space) {}

    ElementDefinition& define(const char* name, bool trigger = false) {
        auto& slot = definitions[idstring(name)];
        slot = std::make_unique<ElementDefinition>();
        slot->trigger = trigger;
        return *slot;
    }
    ObjectDefinition* find_definition(idstring name) override {
        const auto found = definitions.find(name);
        return found != definitions.end() ? found->second.get() : nullptr;
    }
    void run_trigger(Object& trigger, Object* caller) override {
        log.push_back("run " + trigger.name().text() + " for " + caller->name().text());
        if (on_run) on_run(trigger);
    }
    void add_mouse_tracker(Object* object) override { log.push_back("track " + object->name().text()); }
    void add_mouse_visibility(Object* object) override {
        log.push_back("visibility " + object->name().text());
    }
    bool pixel_mode() const override { return pixels; }
    void child_added(Object* child) override { log.push_back("added " + child->name().text()); }

    Element& get(const char* path, NamespaceElement* start = nullptr) {
        Object* object = space.object_at(path, start);
        EXPECT_NE(object, nullptr) << path;
        return static_cast<Element&>(*object);
    }

    Namespace space{this, this};
    std::map<idstring, std::unique_ptr<ElementDefinition>> definitions;
    std::vector<std::string> log;
    std::function<void(Object&)> on_run;
    bool pixels = false;
};

bool Element::trigger_slot(idstring slot, Object* sender) {
    auto* movie = static_cast<NamespaceMovie*>(name_space()->owner());
    movie->log.push_back(name().text() + "." + slot.text());
    return Object::trigger_slot(slot, sender);
}

class NamespaceTest : public ::testing::Test, test::StartedUp<StartUpLibrary::gui> {
protected:
    NamespaceTest() {
        for (const char* name : {"a", "b", "c", "x"}) movie.define(name);
    }
    NamespaceMovie movie;
};

TEST_F(NamespaceTest, PathsResolveFromTheStartOrTheRoot) {
    Element& a = movie.get("a");
    Element& b = movie.get("b");
    Element& ac = movie.get("a/c");
    struct Case {
        const char* path;
        NamespaceElement* start;
        NamespaceElement* expected;
    };
    const Case cases[] = {
        {"/", &ac, &movie},
        {"", &a, &a},
        {".", &a, &a},
        {"a/", nullptr, &a},
        {"../b", &a, &b},
        {"../..", &a, nullptr},
        {"..", &movie, nullptr},
        {"c", &a, &ac},
        {"a//b", &ac, &b},
        {"nothing//b", nullptr, nullptr},
        {"nothing", nullptr, nullptr},
        {"./c/..", &a, &a},
        {"/a/c", &b, &ac},
    };
    for (const Case& c : cases) EXPECT_EQ(movie.space.find_element(c.path, c.start), c.expected) << c.path;
    EXPECT_EQ(movie.space.object_at("/", nullptr), nullptr);
    Namespace empty(nullptr, nullptr);
    EXPECT_EQ(empty.find_element("a", nullptr), nullptr);
}

TEST_F(NamespaceTest, NamesOfDefinitionsMakeHiddenObjectsOnce) {
    Element& a = movie.get("a");
    EXPECT_EQ(a.type().text(), "a");
    EXPECT_TRUE(a.is_hidden());
    EXPECT_FALSE(Namespace::is_shown(&a));
    EXPECT_EQ(movie.log, std::vector<std::string>{"added a"});
    EXPECT_EQ(&movie.get("a"), &a);
    Element& c = movie.get("a/c");
    EXPECT_EQ(a.added, std::vector<std::string>{"c"});
    a.show();
    c.show();
    EXPECT_TRUE(Namespace::is_shown(&c));
    a.hide();
    EXPECT_FALSE(Namespace::is_shown(&c));

    // clone: the same object for the same path; only the first "/" splits.
    EXPECT_EQ(movie.space.clone(idstring("b"), "two", nullptr),
              movie.space.clone(idstring("b"), "two", nullptr));
    Object* deep = movie.space.clone(idstring("b"), "a/b/c", nullptr);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->name().text(), "b/c");
    EXPECT_EQ(deep->type().text(), "b");
    EXPECT_EQ(deep->parent(), &a);
    EXPECT_EQ(movie.space.clone(idstring("b"), "nothing/b", nullptr), nullptr);
    EXPECT_EQ(movie.space.clone(idstring("nothing"), "fresh", nullptr), nullptr);
    EXPECT_EQ(movie.find_child("nothing"), nullptr);
}

TEST_F(NamespaceTest, ChildrenAreListedDepthFirstInNameOrder) {
    Element& top = movie.get("x");
    movie.space.clone(idstring("b"), "b", &top);
    movie.space.clone(idstring("a"), "a", &top);
    movie.space.clone(idstring("c"), "b/c", &top);  // parent "b", name "c"
    // The last child listed is gone into first: a's "d" comes after b's "c".
    movie.space.clone(idstring("c"), "a/d", &top);
    std::unique_ptr<script::ScriptVector> list(movie.space.children(&top));
    std::vector<std::string> names;
    for (int i = 0; i < list->size(); ++i)
        names.push_back(static_cast<Object*>(list->get(i).cast_to(Object::class_id))->name().text());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(NamespaceTest, DestroyingTakesTheSubtreeAndNeverTheRoot) {
    Element& a = movie.get("a");
    movie.get("a/c");
    Element& b = movie.get("b");
    movie.space.destroy_path("..", &b);  // the root: nothing
    movie.space.destroy_path("c", &a);
    EXPECT_EQ(a.removed, std::vector<std::string>{"c"});
    EXPECT_EQ(a.find_child("c"), nullptr);
    movie.get("a/c");
    movie.space.destroy_path(".", &a);  // an object destroys itself, children too
    EXPECT_EQ(movie.find_child("a"), nullptr);
    EXPECT_EQ(movie.find_child("b"), &b);

    // get_object looks up with mode 2 and puts 3 back.
    EXPECT_EQ(movie.space.get_object("b", nullptr), &b);
    EXPECT_EQ(movie.space.lookup_mode(), Namespace::default_lookup_mode);
}

TEST_F(NamespaceTest, RenamingMovesTheEntryAndATakenNameDisplacesTheSibling) {
    Element& a = movie.get("a");
    Element& b = movie.get("b");
    a.set_name(idstring("renamed"));
    EXPECT_EQ(movie.find_child("a"), nullptr);
    EXPECT_EQ(movie.find_child("renamed"), &a);
    b.set_name(idstring("renamed"));
    EXPECT_EQ(movie.find_child("renamed"), &b);
    // The displaced one is still owned: destroying it leaves b's entry.
    movie.space.destroy(&a);
    EXPECT_EQ(movie.find_child("renamed"), &b);
}

TEST_F(NamespaceTest, SignalsReachTheirSlotsInConnectionOrder) {
    Element& a = movie.get("a");
    Element& b = movie.get("b");
    Element& c = movie.get("c");
    a.connect(idstring("go"), &b, idstring("one"));
    a.connect(idstring("go"), &c, idstring("two"));
    a.connect(idstring("go"), &b, idstring("one"));
    a.connect(idstring("other"), &c, idstring("three"));
    a.connect(idstring("go"), nullptr, idstring("lost"));
    movie.log.clear();
    a.emit(idstring("go"));
    EXPECT_EQ(movie.log, (std::vector<std::string>{"b.one", "c.two", "b.one"}));

    a.disconnect(idstring("go"), &b, idstring());
    movie.log.clear();
    a.emit(idstring("go"));
    EXPECT_EQ(movie.log, (std::vector<std::string>{"c.two"}));
    a.disconnect(idstring(), nullptr, idstring());
    EXPECT_TRUE(a.connections().empty());
}

TEST_F(NamespaceTest, SlotsMayChangeConnectionsAndDestroyObjectsDuringAnEmit) {
    movie.define("t", true);
    Element& a = movie.get("a");
    Element& b = movie.get("b");
    Element& c = movie.get("c");
    b.set_slot(idstring("cut"), idstring("t"));
    a.connect(idstring("go"), &b, idstring("cut"));
    a.connect(idstring("go"), &c, idstring("late"));
    a.connect(idstring("go"), &b, idstring("again"));

    // The trigger disconnects everything and destroys c: the emit still
    // runs on its copy but skips the destroyed target.
    movie.on_run = [&](Object&) {
        a.disconnect(idstring(), nullptr, idstring());
        movie.space.destroy(&c);
    };
    movie.log.clear();
    a.emit(idstring("go"));
    EXPECT_EQ(movie.log, (std::vector<std::string>{"b.cut", "added t", "run t for b", "b.again"}));
    EXPECT_TRUE(a.connections().empty());

    // A slot that destroys the emitting object ends the emit.
    Element& d = movie.get("x");
    d.connect(idstring("go"), &b, idstring("cut"));
    d.connect(idstring("go"), &b, idstring("never"));
    movie.on_run = [&](Object&) { movie.space.destroy(&d); };
    movie.log.clear();
    d.emit(idstring("go"));
    EXPECT_EQ(movie.log, (std::vector<std::string>{"b.cut", "run t for b"}));
}

TEST_F(NamespaceTest, BuiltInSlotsRunAfterTheBoundTrigger) {
    movie.define("t", true);
    Element& a = movie.get("a");
    a.show();
    bool shown_while_running = false;
    movie.on_run = [&](Object&) { shown_while_running = !a.is_hidden(); };
    a.set_slot(idstring("hide"), idstring("t"));
    movie.log.clear();
    EXPECT_FALSE(a.trigger_slot(idstring("hide"), nullptr));
    EXPECT_TRUE(shown_while_running);
    EXPECT_TRUE(a.is_hidden());
    // The trigger was made on demand under the root, hidden.
    EXPECT_EQ(movie.log, (std::vector<std::string>{"a.hide", "added t", "run t for a"}));
    EXPECT_FALSE(a.trigger_slot(idstring("show"), nullptr));
    EXPECT_FALSE(a.is_hidden());

    // A slot bound to a name that is nothing runs nothing; nor does one
    // bound to an object that is not a trigger.
    a.set_slot(idstring("s"), idstring("nothing"));
    a.set_slot(idstring("u"), idstring("b"));
    movie.log.clear();
    EXPECT_FALSE(a.trigger_slot(idstring("s"), nullptr));
    EXPECT_FALSE(a.trigger_slot(idstring("u"), nullptr));
    EXPECT_EQ(movie.log, (std::vector<std::string>{"a.s", "a.u", "added b"}));
}

TEST_F(NamespaceTest, DefinitionsThatConnectToEachOtherAreMadeOnce) {
    movie.define("p").connections.push_back({idstring("go"), idstring("../q"), idstring("in")});
    movie.define("q").connections.push_back({idstring("go"), idstring("../p"), idstring("in")});
    Element& p = movie.get("p");
    Element& q = movie.get("q");
    ASSERT_EQ(p.connections().size(), 1u);
    EXPECT_EQ(p.connections()[0].target, &q);
    // While p was being made, q's connection back to p found nothing.
    ASSERT_EQ(q.connections().size(), 1u);
    EXPECT_EQ(q.connections()[0].target, nullptr);
    q.emit(idstring("go"));  // never follows the connection without a target

    // p below p below p...: stops at the first nested p.
    movie.define("r").connections.push_back({idstring("go"), idstring("s"), idstring("in")});
    movie.define("s").connections.push_back({idstring("go"), idstring("../r"), idstring("in")});
    Element& r = movie.get("r");
    ASSERT_EQ(r.connections().size(), 1u);
    Object* s = r.connections()[0].target;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parent(), &r);
    EXPECT_EQ(s->connections()[0].target, nullptr);
}

// A movie file may chain its definitions' connections as far as it has
// definitions: the makings they nest stop at a depth, and the objects above
// it keep their place.
TEST_F(NamespaceTest, AChainOfConnectionsStopsAtADepth) {
    constexpr int chain = 50000;
    std::vector<std::string> names;
    for (int i = 0; i < chain; ++i) names.push_back("d" + std::to_string(i));
    for (int i = 0; i + 1 < chain; ++i)
        movie.define(names[static_cast<std::size_t>(i)].c_str())
            .connections.push_back(
                {idstring("go"), idstring("../" + names[static_cast<std::size_t>(i) + 1]), idstring("in")});
    movie.define(names.back().c_str());
    testing::internal::CaptureStderr();
    Element& first = movie.get("d0");
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("\"d64\" not made: objects made while others are made "
                                                    "nest more than 64 deep"),
        std::string::npos);
    std::size_t made = 0;
    for (Object* at = &first; at != nullptr; at = at->connections()[0].target) ++made;
    EXPECT_EQ(made, Namespace::deepest_making);
}

// Definitions whose connections each name two others (e0 names e1 and f1,
// each of which names e2 and f2...) make a tree of 2^depth objects within
// the depth: one making stops at most_makings objects, says so once, and
// what it made stays.
TEST_F(NamespaceTest, DefinitionsThatFanOutStopAtTheMostMakings) {
    for (int i = 0; i < 63; ++i)
        for (const char* side : {"e", "f"}) {
            ElementDefinition& d = movie.define((side + std::to_string(i)).c_str());
            for (const char* next : {"e", "f"})
                d.connections.push_back(
                    {idstring("go"), idstring(next + std::to_string(i + 1)), idstring("in")});
        }
    testing::internal::CaptureStderr();
    Element& top = movie.get("e0");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not made: one making makes no more than 65536 objects\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    std::size_t made = 0;
    std::vector<NamespaceElement*> stack{&top};
    while (!stack.empty()) {
        NamespaceElement* at = stack.back();
        stack.pop_back();
        ++made;
        for (const auto& [name, child] : at->children()) stack.push_back(child);
    }
    EXPECT_EQ(made, Namespace::most_makings);
    // The next making counts afresh.
    EXPECT_NE(&movie.get("a"), nullptr);
}

// At the edge: a making of exactly most_makings objects (one whose
// connections name most_makings - 1 others) makes them all; one more is
// refused.
TEST_F(NamespaceTest, AMakingOfTheMostMakingsMakesThemAll) {
    for (const std::size_t others : {Namespace::most_makings - 1, Namespace::most_makings}) {
        SCOPED_TRACE(others);
        const std::string top_name = "top" + std::to_string(others);
        ElementDefinition& top = movie.define(top_name.c_str());
        for (std::size_t i = 0; i < others; ++i) {
            const std::string name = "o" + std::to_string(i);
            movie.define(name.c_str());
            top.connections.push_back({idstring("go"), idstring(name), idstring("in")});
        }
        testing::internal::CaptureStderr();
        Element& made = movie.get(top_name.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<NamespaceElement&>(made).children().size() + 1,
                  std::min(others + 1, Namespace::most_makings));
        EXPECT_EQ(said.empty(), others + 1 == Namespace::most_makings) << said;
    }
}

// One path may name a child of a child as deep as the path is long: the
// tree stops at a depth, so that ending it stays within the stack.
TEST_F(NamespaceTest, APathMakesObjectsNoDeeperThanTheDeepestTree) {
    std::string path = "a";
    for (int i = 0; i < 100000; ++i) path += "/a";
    testing::internal::CaptureStderr();
    EXPECT_EQ(movie.space.object_at(path, nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "\"a\" not made: the tree of objects holds no more than 1024 levels"),
              std::string::npos);
    std::size_t depth = 0;
    for (NamespaceElement* at = movie.find_child("a"); at != nullptr; at = at->find_child("a")) ++depth;
    EXPECT_EQ(depth, Namespace::deepest_tree);
    movie.space.destroy_path("a", nullptr);
    EXPECT_EQ(movie.find_child("a"), nullptr);
}

// Making an object runs its scripts (a clip's first frame), which may
// destroy the object being made or the parent it is made under.
class NamespaceMakingTest : public test::GuiScriptTest {};

TEST_F(NamespaceMakingTest, ACloneWhoseFirstFrameDestroysItsParentComesToNothing) {
    const std::string movie_head = R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
        <sprite name="s"><frame><trigger_slot object="/kill" slot="trigger"/></frame></sprite>
        <sprite name="holder"/><frame><place object="kill"/><place object="holder"/></frame>)";
    struct Case {
        const char* name;
        const char* frames;
        std::function<Object*(Movie&)> clone;
    };
    const Case cases[] = {
        {"movie.clone", "", [](Movie& movie) { return movie.clone(idstring("s"), "holder/copy"); }},
        {"object.clone", "",
         [](Movie& movie) { return object(movie, "holder").clone(idstring("s"), "copy"); }},
        {"clone action", R"(<frame><clone object="s" name="holder/copy"/></frame>)",
         [this](Movie&) {
             frame();
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie& movie = play(movie_head + c.frames + "</movie>", "m");
        const Object* const holder = &object(movie, "holder");
        int kills = 0;
        run_script = [&](const std::string&) {
            ++kills;
            movie.destroy("holder");
        };
        EXPECT_EQ(c.clone(movie), nullptr);
        EXPECT_EQ(kills, 1);
        EXPECT_EQ(movie.find_child("holder"), nullptr);
        EXPECT_EQ(std::count(movie.objects().begin(), movie.objects().end(), holder), 0);
        frame();
        run_script = [](const std::string&) {};
        gui.clear_workspaces();
    }
}

// A clip that destroys itself from its first frame is never entered.
TEST_F(NamespaceMakingTest, AClipThatDestroysItselfWhileMadeIsNeverEntered) {
    run_script = [](const std::string&) {
        if (Object* made = running_movie()->object_context()) made->destroy(".");
    };
    Movie& movie = play(R"(<movie name="m"><trigger name="die" type="script">die</trigger>
        <sprite name="s"><slot name="go" trigger="/die"/><frame><trigger_slot slot="go"/></frame></sprite>
        <rect name="after"/><frame><place object="die"/><place object="s"/><place object="after"/></frame>
    </movie>)",
                        "m");
    EXPECT_EQ(movie.find_child("s"), nullptr);
    ASSERT_EQ(movie.objects().size(), 2u);
    EXPECT_FALSE(object(movie, "after").is_hidden());
    frame();
}

// A making entered again from its own scripts finishes once: a clip's first
// frame that asks for the clip by its path, or clones it there again, meets
// nothing (the clip is not entered yet, and its definition is being made);
// a clone of another definition made inside the clone's making is a making
// of its own. One clip is entered, and every object made goes with its
// parent.
TEST_F(NamespaceMakingTest, AMakingEnteredAgainFromItsFirstFrameFinishesOnce) {
    struct Case {
        const char* name;
        // What the clip's first frame does, with the clip being made.
        std::function<Object*(Movie&, Object&)> again;
        // Where that lands, or null when it makes nothing.
        const char* made;
    };
    const Case cases[] = {
        {"its own path", [](Movie& movie, Object&) { return movie.get_object("holder/copy"); }, nullptr},
        {"the same clone", [](Movie& movie, Object&) { return movie.clone(idstring("s"), "holder/copy"); },
         nullptr},
        {"below itself", [](Movie&, Object& clip) { return clip.clone(idstring("s"), "inner"); }, nullptr},
        {"another clone inside it", [](Movie&, Object& clip) { return clip.clone(idstring("r"), "inner"); },
         "holder/copy/inner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie& movie = play(R"(<movie name="m"><trigger name="again" type="script">again</trigger>
            <sprite name="s"><slot name="go" trigger="/again"/><frame><trigger_slot slot="go"/></frame></sprite>
            <rect name="r"/><sprite name="holder"/><frame><place object="again"/><place object="holder"/></frame>
        </movie>)",
                            "m");
        int runs = 0;
        Object* inner = nullptr;
        run_script = [&](const std::string&) {
            Object* clip = running_movie()->object_context();
            ASSERT_NE(clip, nullptr);
            if (++runs == 1) inner = c.again(movie, *clip);
        };
        Object* const copy = movie.clone(idstring("s"), "holder/copy");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(&object(movie, "holder/copy"), copy);
        if (c.made == nullptr) {
            EXPECT_EQ(inner, nullptr);
        } else {
            EXPECT_EQ(&object(movie, c.made), inner);
        }
        EXPECT_EQ(object(movie, "holder").NamespaceElement::children().size(), 1u);
        movie.destroy("holder");
        run_script = [](const std::string&) {};
        frame();
        gui.clear_workspaces();
    }
}

}  // namespace
}  // namespace kvr::gui
