#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "utility/objects/instance_list.h"

namespace kvr {
namespace {

struct Node : InstanceList<Node> {
    explicit Node(int n) : id(n) {}
    int id;
};

std::string ids() {
    std::string text;
    for (Node* node = Node::head(); node; node = node->next_older()) text += std::to_string(node->id);
    return text;
}

TEST(InstanceList, NewestFirstAndCopiesLinked) {
    auto a = std::make_unique<Node>(1);
    auto b = std::make_unique<Node>(2);
    const Node copy(*a);
    EXPECT_EQ(ids(), "121");
    b.reset();
    EXPECT_EQ(ids(), "11");
}

// The walk goes on past instances destroyed during it, the one it stands
// on included, and nested walks keep their own positions.
TEST(InstanceList, WalkSurvivesDestruction) {
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 6; ++i) nodes.push_back(std::make_unique<Node>(i));
    std::string visited;
    Node::walk([&](Node& node) {
        visited += std::to_string(node.id);
        const int id = node.id;
        if (id == 4) {
            nodes[4].reset();  // itself
            nodes[3].reset();  // the next one
        }
        if (id == 2) {
            Node::walk([&](Node& inner) {
                if (inner.id == 1) nodes[1].reset();  // the outer walk's next
            });
        }
    });
    EXPECT_EQ(visited, "5420");
    EXPECT_EQ(ids(), "520");
}

}  // namespace
}  // namespace kvr
