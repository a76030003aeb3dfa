// Walks planted for scripts/check-walks, which must refuse each: none has a
// row in the table of walks. The base call at the end is no cycle and must
// not be named.
#include <algorithm>
#include <memory>
#include <vector>

namespace planted {

struct Node {
    std::vector<const Node*> children;
};

// Once per level of a tree that a file shapes, without a bound.
int depth_of(const Node& node) {
    int deepest = 0;
    for (const Node* child : node.children) deepest = std::max(deepest, depth_of(*child));
    return deepest + 1;
}

// Through a virtual call: a group of groups.
struct Element {
    virtual ~Element() = default;
    virtual int count() const = 0;
};

struct Group final : Element {
    std::vector<const Element*> members;
    int count() const override {
        int total = 1;
        for (const Element* member : members) total += member->count();
        return total;
    }
};

// A tree that owns its children: its destructor reaches itself.
struct Owner {
    std::vector<std::unique_ptr<Owner>> owned;
};

int owners(const Owner& owner) { return static_cast<int>(owner.owned.size()); }

// An override that calls the one it overrides by name reaches no override.
struct Base {
    virtual ~Base() = default;
    virtual int weight() const { return 1; }
};

struct Heavier final : Base {
    int weight() const override { return Base::weight() + 1; }
};

}  // namespace planted
