#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// A view that counts its layouts and may run something while laying out.
class LayoutCountingView : public View {
public:
    using View::View;
    int layouts = 0;
    std::function<void()> duringLayout;
    void layoutSubviews() override {
        ++layouts;
        if (duringLayout) duringLayout();
    }
};

class ViewLayoutTest : public test::KitTest {
protected:
    std::shared_ptr<LayoutCountingView> add(View& parent) {
        auto v = View::create<LayoutCountingView>(Rect{0, 0, 10, 10});
        parent.addSubview(v);
        return v;
    }
};

// A pass lays out just the views that asked, however deep, and each only once.
TEST_F(ViewLayoutTest, APassReachesEveryViewThatAskedAndNoOther) {
    auto window = Window::make();
    auto a = add(*window);
    auto b = add(*a);
    auto deep = add(*b);
    auto sibling = add(*window);
    window->layoutIfNeeded();
    for (auto* v : {a.get(), b.get(), deep.get(), sibling.get()}) EXPECT_EQ(v->layouts, 1);

    deep->setNeedsLayout();
    window->layoutIfNeeded();
    window->layoutIfNeeded();
    EXPECT_EQ(deep->layouts, 2);
    EXPECT_EQ(a->layouts, 1);
    EXPECT_EQ(b->layouts, 1);
    EXPECT_EQ(sibling->layouts, 1);
}

// A branch built apart keeps what it has to lay out when it joins the window.
TEST_F(ViewLayoutTest, ABranchBuiltApartIsLaidOutOnceItJoins) {
    auto window = Window::make();
    auto host = add(*window);
    window->layoutIfNeeded();
    auto branch = View::create<LayoutCountingView>(Rect{0, 0, 10, 10});
    auto leaf = add(*branch);
    branch->layoutIfNeeded();
    leaf->setNeedsLayout();  // asks while its branch is apart
    host->addSubview(branch);
    window->layoutIfNeeded();
    EXPECT_EQ(branch->layouts, 1);
    EXPECT_EQ(leaf->layouts, 2);
}

// A view asked to lay out again while a pass is under way is laid out on the next pass.
TEST_F(ViewLayoutTest, LayoutAskedForDuringAPassIsNotLost) {
    auto window = Window::make();
    auto first = add(*window);
    auto later = add(*add(*window));
    window->layoutIfNeeded();
    first->duringLayout = [&] { later->setNeedsLayout(); };
    later->duringLayout = [&] { first->setNeedsLayout(); };
    first->setNeedsLayout();
    window->layoutIfNeeded();  // first, then later (asked for by first in this pass)
    EXPECT_EQ(first->layouts, 2);
    EXPECT_EQ(later->layouts, 2);
    EXPECT_TRUE(first->needsLayout());  // asked for by later, after first's turn
    first->duringLayout = nullptr;
    window->layoutIfNeeded();
    EXPECT_EQ(first->layouts, 3);
    EXPECT_FALSE(first->needsLayout());
}

}  // namespace
}  // namespace kit
