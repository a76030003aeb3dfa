#include "script/class.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "script/member_set.h"

namespace kvr {
namespace {

using script::LibraryHelper;
using script::MemberSet;
using script::ScriptInterface;

// Two chains: a persistent one and one from RTTI itself with a base outside
// the object model that has an id (as Renderable and EventPublisher).
class Part : public Class<Part, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0001;
};

class Tagged {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0002;
};

class Drawn : public Class<Drawn, RTTI, Tagged> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0003;
};

class Both : public Class<Both, Part, Drawn> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0004;
};

// Script-visible through a second base, and a class below it.
class Node : public Class<Node, Part, LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0005;
    static constexpr std::string_view script_name = "Node";
    static void register_members(MemberSet& /*set*/) {}
};

class Leaf : public Class<Leaf, Node> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0006;
    static constexpr std::string_view script_name = "Leaf";
    static void register_members(MemberSet& set) { Node::register_members(set); }
};

// Subclasses without an id of their own: their kind is Part's.
class PlainA : public Part {};
class PlainB : public Part {};
// A class below Part that answers Part's id.
class BorrowedId : public Class<BorrowedId, Part> {
public:
    static constexpr std::uint32_t class_id = Part::class_id;
    static constexpr bool owns_class_id = false;
};

constexpr std::uint32_t unknown_id = 0x1234;

std::uint32_t answered_id(const LibraryHelper& object) { return object.class_id(); }

TEST(Class, KindTestsFollowEveryChain) {
    const Both both;
    const struct {
        std::uint32_t id;
        bool kind;
    } cases[] = {
        {Both::class_id, true},     {Part::class_id, true},  {PersistentObject::class_id, true},
        {Clonable::class_id, true}, {Drawn::class_id, true}, {Tagged::class_id, true},
        {Node::class_id, false},    {unknown_id, false},     {0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(both.is_kind_of(c.id), c.kind) << std::hex << c.id;
    EXPECT_EQ(both.type_id(), Both::class_id);

    const Drawn drawn;
    EXPECT_TRUE(drawn.is_kind_of(Tagged::class_id));
    EXPECT_FALSE(drawn.is_kind_of(Part::class_id));
    EXPECT_EQ(drawn.type_id(), Drawn::class_id);
    // Only classes that declare their id own it.
    static_assert(OwnsClassId<Both> && OwnsClassId<Part> && OwnsClassId<PersistentObject>);
    static_assert(!OwnsClassId<PlainA>);
}

TEST(Class, ScriptAnswersFollowTheScriptChain) {
    Leaf leaf;
    EXPECT_EQ(leaf.description(), "<Leaf>");
    EXPECT_EQ(&leaf.member_set(), &script::StaticMemberSet<Leaf>::members());
    EXPECT_NE(&leaf.member_set(), &script::StaticMemberSet<Node>::members());
    EXPECT_EQ(answered_id(leaf), Leaf::class_id);
    EXPECT_TRUE(leaf.is_a(Leaf::class_id));
    EXPECT_TRUE(leaf.is_a(Node::class_id));
    // The object-model kinds are no script classes unless a class says so.
    EXPECT_FALSE(leaf.is_a(Part::class_id));
    EXPECT_TRUE(leaf.is_kind_of(Part::class_id));

    void* const part = static_cast<ScriptInterface*>(&leaf);
    EXPECT_EQ(leaf.cast_to(Leaf::class_id), part);
    EXPECT_EQ(leaf.cast_to(Node::class_id), part);
    EXPECT_EQ(leaf.cast_to(Part::class_id), nullptr);
    EXPECT_EQ(leaf.cast_to(unknown_id), nullptr);
}

TEST(Class, KindCastAnswersTheObjectOfThatKind) {
    Both both;
    Part part;
    PersistentObject* const as_both = &both;
    PersistentObject* const as_part = &part;
    EXPECT_EQ(kind_cast<Both>(as_both), &both);
    EXPECT_EQ(kind_cast<Part>(as_both), &both);
    EXPECT_EQ(kind_cast<Both>(as_part), nullptr);
    EXPECT_EQ(kind_cast<Part>(static_cast<PersistentObject*>(nullptr)), nullptr);
    const PersistentObject* const constant = as_both;
    EXPECT_EQ(kind_cast<Both>(constant), &both);
    // Through the other chain, to the same object.
    Drawn* const drawn = &both;
    EXPECT_EQ(kind_cast<Both>(drawn), &both);

    // A class without its own id shares its base's kind: the class decides.
    PlainA a;
    PersistentObject* const as_a = &a;
    EXPECT_EQ(object_cast<PlainA>(as_a), &a);
    EXPECT_EQ(object_cast<PlainB>(as_a), nullptr);
    EXPECT_EQ(object_cast<Part>(as_a), &a);

    // A class that declares its base's id owns none: a Part is no BorrowedId.
    static_assert(!OwnsClassId<BorrowedId>);
    BorrowedId borrowed;
    EXPECT_EQ(object_cast<BorrowedId>(as_part), nullptr);
    EXPECT_EQ(object_cast<BorrowedId>(static_cast<PersistentObject*>(&borrowed)), &borrowed);
}

// The answers a class declares instead of writing them.
class Castable : public Class<Castable> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0007;
    static constexpr std::string_view script_name = "Castable";
    static constexpr bool answers_class_id = false;
    static void register_members(MemberSet& /*set*/) {}
};

class StandIn : public Class<StandIn, Leaf> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0008;
    static constexpr std::uint32_t answered_class_id = Leaf::class_id;
    static constexpr std::string_view script_name = "StandIn";
    static void register_members(MemberSet& set) { Leaf::register_members(set); }
};

class Library : public Class<Library> {
public:
    static constexpr std::string_view script_name = "Library";
    static void register_members(MemberSet& /*set*/) {}
};

class PerObject : public Class<PerObject> {
public:
    static constexpr std::uint32_t class_id = 0x7c1a0009;
    static constexpr std::string_view script_name = "PerObject";
    MemberSet& member_set() override { return members; }
    MemberSet members;
};

TEST(Class, DeclaredAnswers) {
    Castable castable;
    EXPECT_EQ(answered_id(castable), 0u);
    EXPECT_FALSE(castable.is_a(Castable::class_id));
    EXPECT_EQ(castable.cast_to(Castable::class_id), static_cast<ScriptInterface*>(&castable));

    StandIn stand_in;
    EXPECT_EQ(answered_id(stand_in), Leaf::class_id);
    EXPECT_TRUE(stand_in.is_a(StandIn::class_id));
    EXPECT_TRUE(stand_in.is_a(Leaf::class_id));
    EXPECT_EQ(stand_in.type_id(), StandIn::class_id);

    Library library;
    EXPECT_EQ(library.description(), "<Library>");
    EXPECT_EQ(answered_id(library), 0u);
    EXPECT_FALSE(library.is_a(0));
    EXPECT_EQ(library.cast_to(0), nullptr);

    PerObject per_object;
    EXPECT_EQ(&static_cast<LibraryHelper&>(per_object).member_set(), &per_object.members);
}

}  // namespace
}  // namespace kvr
