#include "capture/element_walk.h"
#include "unit/capture_test_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace capture_test;

using Announcements = std::vector<std::vector<std::string>>;

class ElementWalkTest : public CaptureTest {
protected:
    // w -> a, b, c; a -> a1, a2; b -> b1.
    AXRef installTree() {
        Json a = el("a", "AXGroup", Json::object(), Json::array({el("a1", "AXStaticText"), el("a2", "AXStaticText")}));
        Json b = el("b", "AXGroup", Json::object(), Json::array({el("b1", "AXStaticText")}));
        Json w = el("w", "AXWindow", Json::object(), Json::array({a, b, el("c", "AXGroup")}));
        install(desktopWithWindow(w));
        return desktop().elementById(kPid, "w");
    }

    // The elements whose children the walk asked for, in order.
    std::vector<std::string> expanded() {
        std::vector<std::string> ids;
        for (const auto& [id, attribute] : desktop().readLog)
            if (attribute == "AXChildren")
                ids.push_back(id);
        return ids;
    }
};

TEST_F(ElementWalkTest, AnnouncesOnlyTheElementsItWillExpandBeforeExpandingThem) {
    struct Case {
        int maxDepth;
        int maxElements;
        Announcements announced;
        std::vector<std::string> expanded;
        size_t visited;
    };
    const Case cases[] = {
        // Every element of depth 0 and 1 is expanded; the leaves at depth 2 are not.
        {2, 100, {{"w"}, {"a", "b", "c"}}, {"w", "a", "b", "c"}, 7},
        // The element count stops the walk after b: c is never reached.
        {2, 3, {{"w"}, {"a", "b"}}, {"w", "a", "b"}, 3},
        // Elements at the depth bound are visited, not expanded.
        {1, 100, {{"w"}}, {"w"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.maxDepth << ", elements " << c.maxElements);
        AXRef root = installTree();
        std::vector<std::string> visited;
        walkElements(root, {c.maxDepth, 60, c.maxElements, 10.0},
                     [&](const AXRef& element) { visited.push_back(MemoryDesktop::elementId(element)); });
        EXPECT_EQ(desktop().childrenAnnounced, c.announced);
        EXPECT_EQ(expanded(), c.expanded);
        EXPECT_EQ(visited.size(), c.visited);
    }
}

} // namespace
