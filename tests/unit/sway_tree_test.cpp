#include "platform/wlroots/sway_tree.h"

#include <gtest/gtest.h>

namespace {

// A view of get_tree's reply, with only the keys the parser reads.
std::string view(int id, int pid, const std::string& title, bool focused = false, bool visible = true,
                 const std::string& appId = "\"foot\"", const std::string& type = "con") {
    return R"({"id":)" + std::to_string(id) + R"(,"type":")" + type + R"(","pid":)" + std::to_string(pid) +
           R"(,"app_id":)" + appId + R"(,"name":")" + title + R"(","focused":)" + (focused ? "true" : "false") +
           R"(,"visible":)" + (visible ? "true" : "false") +
           R"(,"rect":{"x":640,"y":25,"width":640,"height":775},"deco_rect":{"x":640,"y":0,"width":640,"height":25},)"
           R"("nodes":[],"floating_nodes":[],"focus":[]})";
}

// Workspace 1 had the split container (20) in focus last, and in it view 22;
// the floating view (30) is above both; workspace 2 is not on show; the
// scratchpad holds a hidden view.
const std::string kTree = R"({"id":1,"type":"root","focus":[3,2147483647],"nodes":[
  {"id":2147483647,"type":"output","name":"__i3","focus":[2147483646],"nodes":[
    {"id":2147483646,"type":"workspace","name":"__i3_scratch","focus":[40],"nodes":[],
     "floating_nodes":[)" + view(40, 400, "scratch", false, false) + R"(]}]},
  {"id":3,"type":"output","name":"HEADLESS-1","focus":[4,5],"nodes":[
    {"id":4,"type":"workspace","name":"1","focus":[20,10,30],"nodes":[
      )" + view(10, 100, "left") + R"(,
      {"id":20,"type":"con","pid":null,"name":null,"focus":[22,21],"nodes":[
        )" + view(21, 210, "top") + "," + view(22, 220, "bottom", true) + R"(],"floating_nodes":[]}],
     "floating_nodes":[)" + view(30, 300, "floating", false, true, "\"org.gnome.Calculator\"", "floating_con") + R"(]},
    {"id":5,"type":"workspace","name":"2","focus":[50],"nodes":[)" + view(50, 500, "elsewhere", false, false) +
                          R"(],"floating_nodes":[]}]}]})";

TEST(SwayTree, ViewsComeFrontToBackWithTheirFacts) {
    auto views = swayViewsOfTree(kTree);
    ASSERT_TRUE(views);
    std::vector<int64_t> order;
    for (const SwayView& v : *views)
        order.push_back(v.conId);
    // Outputs in the order they had the focus; on a workspace the floating
    // view first, then its children by focus, the split container's inside
    // by its own focus list.
    EXPECT_EQ(order, (std::vector<int64_t>{30, 22, 21, 10, 50, 40}));

    const SwayView& bottom = (*views)[1];
    EXPECT_EQ(bottom.pid, 220);
    EXPECT_EQ(bottom.appId, "foot");
    EXPECT_EQ(bottom.title, "bottom");
    EXPECT_TRUE(bottom.focused);
    EXPECT_TRUE(bottom.visible);
    EXPECT_EQ((*views)[0].appId, "org.gnome.Calculator");
    EXPECT_FALSE((*views)[4].visible);
}

TEST(SwayTree, TheFrameHoldsTheTitleBarAboveTheRect) {
    auto views = swayViewsOfTree(view(7, 70, "framed"));
    ASSERT_TRUE(views);
    ASSERT_EQ(views->size(), 1u);
    const CGRect& frame = views->front().rect;
    EXPECT_EQ((std::vector<double>{frame.x, frame.y, frame.width, frame.height}),
              (std::vector<double>{640, 0, 640, 800}));
}

TEST(SwayTree, AnXWaylandWindowIsNamedByItsClass) {
    const std::string xterm = R"({"id":8,"type":"con","pid":80,"app_id":null,"name":"xterm",)"
                              R"("window_properties":{"class":"XTerm","instance":"xterm"},"nodes":[]})";
    auto views = swayViewsOfTree(xterm);
    ASSERT_TRUE(views);
    ASSERT_EQ(views->size(), 1u);
    EXPECT_EQ(views->front().appId, "XTerm");
}

TEST(SwayTree, AHostileTreeIsBounded) {
    std::string nodes;
    for (int i = 0; i < 3000; ++i)
        nodes += (i ? "," : "") + view(100 + i, 1000 + i, "w");
    const std::string title = std::string(4095, 'a') + "\u00e9" + std::string(5000, 'b');
    const std::string tree = R"({"id":1,"type":"root","nodes":[)" + view(7, 70, title) + "," + nodes + "]}";
    auto views = swayViewsOfTree(tree);
    ASSERT_TRUE(views);
    EXPECT_EQ(views->size(), 1024u);
    // The cut falls inside the two bytes of the accented letter: it is left out whole.
    EXPECT_EQ(views->front().title, std::string(4095, 'a'));
}

TEST(SwayTree, TextThatIsNoTreeGivesNothing) {
    for (const char* text : {"", "not json", "[1,2]", "42", "{\"nodes\":"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(swayViewsOfTree(text));
    }
    // A tree of the wrong shapes in its parts is still a tree, of no views.
    auto odd = swayViewsOfTree(R"({"nodes":[1,"x",{"type":"con","pid":"9"}],"focus":"x","floating_nodes":{}})");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->empty());
}

TEST(SwayTree, WindowEventsNameTheirChangeAndView) {
    std::string change;
    auto closed = swayViewOfWindowEvent(R"({"change":"close","container":)" + view(9, 90, "gone") + "}", &change);
    ASSERT_TRUE(closed);
    EXPECT_EQ(change, "close");
    EXPECT_EQ((std::pair{closed->conId, closed->pid}), (std::pair<int64_t, int32_t>{9, 90}));

    // A container without a process (a split) is no window.
    EXPECT_FALSE(swayViewOfWindowEvent(R"({"change":"focus","container":{"id":3,"type":"con","pid":null}})", &change));
    EXPECT_FALSE(swayViewOfWindowEvent("garbage", &change));
}

} // namespace
