#include "capture/element_walk.h"
#include "unit/capture_test_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace capture_test;

using Announcements = std::vector<std::vector<std::string>>;
using Wanted = std::vector<std::pair<std::string, size_t>>;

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
};

TEST_F(ElementWalkTest, AsksOnlyForTheChildrenItCanStillVisit) {
    struct Case {
        int maxDepth;
        int maxElements;
        Announcements announced;
        Wanted wanted; // the children asked for, at most, of each element expanded
        std::vector<std::string> visited;
    };
    const Case cases[] = {
        // Every element of depth 0 and 1 is expanded; the leaves at depth 2 are not.
        {2, 100, {{"w"}, {"a", "b", "c"}}, {{"w", 60}, {"a", 60}, {"b", 60}, {"c", 60}},
         {"w", "a", "b", "c", "a1", "a2", "b1"}},
        // The element count stops the walk after b, which is full once w's
        // first two children are queued: neither is expanded.
        {2, 3, {{"w"}}, {{"w", 2}}, {"w", "a", "b"}},
        // One place is left after the queue when a is expanded, none after:
        // only a1 is asked for, and b and c are not expanded.
        {2, 5, {{"w"}, {"a", "b", "c"}}, {{"w", 4}, {"a", 1}}, {"w", "a", "b", "c", "a1"}},
        // Elements at the depth bound are visited, not expanded.
        {1, 100, {{"w"}}, {{"w", 60}}, {"w", "a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.maxDepth << ", elements " << c.maxElements);
        AXRef root = installTree();
        std::vector<std::string> visited;
        walkElements(root, {c.maxDepth, 60, c.maxElements, 10.0},
                     [&](const AXRef& element) { visited.push_back(MemoryDesktop::elementId(element)); });
        EXPECT_EQ(desktop().childrenAnnounced, c.announced);
        EXPECT_EQ(desktop().childrenWanted, c.wanted);
        EXPECT_EQ(visited, c.visited);
    }
}

} // namespace
