/*
 * Checks which interface elements lie under a screen point and in what order, along with the
 * rectangles that decide it. The fixture owns a test device and builds small object trees in its
 * world; a test then changes rectangles, groups, filters or enabled switches and reads the hits
 * back through UiHitTest. Rectangles come from the parent chain, so a parent is built before its
 * children. They depend on the screen size too: positions are written in interface pixels, while
 * hit points and WorldRect are in screen pixels, and the two agree at 1280 x 720.
 */
#include "vellumbra/engine/ui/ui_hit_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/render/screen.hpp"
#include "vellumbra/engine/ui/button.hpp"
#include "vellumbra/engine/ui/image_element.hpp"
#include "vellumbra/engine/ui/opacity_group.hpp"
#include "vellumbra/engine/ui/rect_element.hpp"

namespace vellumbra::engine {
namespace {

class UiHitTestTest : public ::testing::Test {
protected:
    // An element with a picture, so that hit tests can find it.
    SceneObject& Picture(const std::string& name, SceneObject* parent, Vector2 position,
                         Vector2 size = Vector2(100.0f)) {
        Handle<RectElement> element = CreateUiObject(world, name, parent, position, size);
        element->Object().AddComponent<ImageElement>();
        return element->Object();
    }
    // Makes an element without a picture. Hit tests pass over it, so it can supply a rectangle or
    // carry an OpacityGroup without adding its own name to the results.
    SceneObject& Container(const std::string& name, SceneObject* parent, Vector2 position,
                           Vector2 size) {
        return CreateUiObject(world, name, parent, position, size)->Object();
    }
    // Keeps the order in which UiHitTest returns the hits, topmost first, so a test can compare
    // stacking as well as membership.
    std::vector<std::string> NamesAt(Vector2 point) {
        std::vector<std::string> names;
        for (const Handle<RectElement>& hit : UiHitTest(*device, point)) {
            names.push_back(hit->Object().Name());
        }
        return names;
    }

    testing::TestDevice device{"ui-hits"};
    // Bound through device and therefore declared after it: members are initialised in declaration
    // order.
    World& world = device->GetWorld();
};

// All five pictures cover (0, 0) to (100, 100), so the point (5, 5) hits each one and only the
// order is tested. Walking the tree parent first gives A, A1, A1a, A2, B, and the hits are that
// walk reversed.
TEST_F(UiHitTestTest, TopmostFirstInHierarchyOrderChildrenAboveParentsLaterSiblingsAbove) {
    SceneObject& a = Picture("A", nullptr, Vector2(0.0f));
    SceneObject& a1 = Picture("A1", &a, Vector2(0.0f));
    Picture("A1a", &a1, Vector2(0.0f));
    SceneObject& a2 = Picture("A2", &a, Vector2(0.0f));
    Picture("B", nullptr, Vector2(0.0f));
    EXPECT_THAT(NamesAt(Vector2(5.0f)), ::testing::ElementsAre("B", "A2", "A1a", "A1", "A"));

    // As first child, A2 is walked before A1: A, A2, A1, A1a, B. Reversed, it drops below A1 and
    // A1a but stays above its parent A.
    a2.SetSiblingIndex(0);
    EXPECT_THAT(NamesAt(Vector2(5.0f)), ::testing::ElementsAre("B", "A1a", "A1", "A2", "A"));
}

// At twice the reference size every interface pixel is two screen pixels.
TEST_F(UiHitTestTest, RectsFollowTheParentChainScaledAndStretchCoversParentOrScreen) {
    device->Service<Screen>().SetSize(2560, 1440);
    SceneObject& panel = Container("Panel", nullptr, Vector2(100.0f, 50.0f), Vector2(300.0f));
    // An object without an element passes its parent's rectangle on.
    Handle<SceneObject> plain = world.CreateObject("Plain", &panel);
    // Plain adds no offset, so the leaf sits at (100 + 10, 50 + 20) = (110, 70) interface pixels.
    // Doubled, that is (220, 140), and the 30 x 40 size becomes 60 x 80.
    SceneObject& leaf = Picture("Leaf", plain.Get(), Vector2(10.0f, 20.0f), Vector2(30.0f, 40.0f));
    EXPECT_EQ(leaf.GetComponent<RectElement>()->WorldRect(),
              (ScreenRect{Vector2(220.0f, 140.0f), Vector2(60.0f, 80.0f)}));
    EXPECT_THAT(NamesAt(Vector2(221.0f, 141.0f)), ::testing::ElementsAre("Leaf"));
    // This point would be inside the leaf if its rectangle were left unscaled at (110, 70), so the
    // empty result shows that hit tests use the scaled one.
    EXPECT_THAT(NamesAt(Vector2(111.0f, 71.0f)), ::testing::IsEmpty());

    // Stretching overrides the element's own Position and Size: (999, 999) and 100 x 100 give way
    // to the panel's 300 x 300 at (100, 50), doubled.
    SceneObject& overlay = Picture("Overlay", &panel, Vector2(999.0f));
    overlay.GetComponent<RectElement>()->StretchToParent = true;
    EXPECT_EQ(overlay.GetComponent<RectElement>()->WorldRect(),
              (ScreenRect{Vector2(200.0f, 100.0f), Vector2(600.0f)}));

    // Without a parent the screen is the area to cover, and the offset of 5 has no effect.
    SceneObject& full = Picture("Full", nullptr, Vector2(5.0f));
    full.GetComponent<RectElement>()->StretchToParent = true;
    EXPECT_EQ(full.GetComponent<RectElement>()->WorldRect(),
              (ScreenRect{Vector2(0.0f), Vector2(2560.0f, 1440.0f)}));
    // Nothing in this test assigns a layer, so the leaf received UI while it was being made.
    EXPECT_EQ(leaf.Layer(), LayerTable::UI);
}

// A 100 x 50 element in a 1000 x 500 parent at (200, 100), laid out at scale 1:
// the pivot sits on the anchor point plus Position; stretched axes span
// between the anchors with Size added.
TEST_F(UiHitTestTest, AnchorsAndPivotsPlaceTheElementInItsParent) {
    SceneObject& parent =
        Container("Parent", nullptr, Vector2(200.0f, 100.0f), Vector2(1000.0f, 500.0f));
    struct Case {
        const char* Name;
        Vector2 AnchorMin;
        Vector2 AnchorMax;
        Vector2 Pivot;
        Vector2 Position;
        ScreenRect Expected;
    };
    // The parent spans (200, 100) to (1200, 600), with y growing towards the top edge. Upper
    // right: anchor (1200, 600) plus (-10, -20) is (1190, 580), and a pivot in the far corner
    // takes off the whole size, giving (1090, 530). Centre: (700, 350) less half the size is (650,
    // 325). Stretched across: the width is 1000 + 100 = 1100, starting at 200 + 10, while y has a
    // single anchor at 350 and loses half of 50.
    const Case cases[] = {
        {"lower left",
         Anchor::LOWER_LEFT,
         Anchor::LOWER_LEFT,
         Anchor::LOWER_LEFT,
         {10, 20},
         {{210, 120}, {100, 50}}},
        {"upper right",
         Anchor::UPPER_RIGHT,
         Anchor::UPPER_RIGHT,
         Anchor::UPPER_RIGHT,
         {-10, -20},
         {{1090, 530}, {100, 50}}},
        {"centre", Anchor::CENTER, Anchor::CENTER, Anchor::CENTER, {0, 0}, {{650, 325}, {100, 50}}},
        {"top edge, pivot lower left",
         Anchor::TOP,
         Anchor::TOP,
         Anchor::LOWER_LEFT,
         {0, -50},
         {{700, 550}, {100, 50}}},
        {"stretched across", {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {10, 0}, {{210, 325}, {1100, 50}}},
    };
    for (const Case& c : cases) {
        SceneObject& child = Picture(c.Name, &parent, c.Position, Vector2(100.0f, 50.0f));
        auto element = child.GetComponent<RectElement>();
        element->AnchorMin = c.AnchorMin;
        element->AnchorMax = c.AnchorMax;
        element->Pivot = c.Pivot;
        EXPECT_EQ(element->WorldRect(), c.Expected) << c.Name;
        // Following something on screen moves Position only, in interface pixels.
        device->Service<Screen>().SetSize(640, 360);
        // Half the reference size means scale 0.5, which puts the parent's Min at (100, 50) on
        // screen. For the lower left case Position has to become ((30 - 100) / 0.5, (40 - 50) /
        // 0.5) = (-140, -20).
        element->PlaceMinAt(Vector2(30.0f, 40.0f));
        EXPECT_EQ(element->WorldRect().Min, Vector2(30.0f, 40.0f)) << c.Name;
        // Back to scale 1, which the next case's expected rectangle relies on.
        device->Service<Screen>().SetSize(1280, 720);
        child.SetActive(false);
    }
}

// Corners belong to one element only: Min is inside, Min + Size is not.
TEST_F(UiHitTestTest, EdgesAreHalfOpenSoNeighboursNeverShareAPoint) {
    Picture("Left", nullptr, Vector2(0.0f), Vector2(50.0f));
    Picture("Right", nullptr, Vector2(50.0f, 0.0f), Vector2(50.0f));
    struct Case {
        Vector2 Point;
        std::vector<std::string> Expected;
    };
    // Left spans x from 0 to 50 and Right from 50 to 100, so x = 50 belongs to Right alone and x =
    // 100 to neither. The same rule holds for y: 49.9 is inside, 50 is not.
    const Case cases[] = {
        {{0.0f, 0.0f}, {"Left"}},   {{49.9f, 49.9f}, {"Left"}}, {{50.0f, 10.0f}, {"Right"}},
        {{99.9f, 0.0f}, {"Right"}}, {{100.0f, 0.0f}, {}},       {{10.0f, 50.0f}, {}},
        {{-0.1f, 10.0f}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamesAt(c.Point), c.Expected) << c.Point.x << "," << c.Point.y;
    }
}

// Outer group -> inner group -> picture; the picture is hit only when every
// group above it blocks input, whatever their opacity or interactable switch.
struct GroupSetting {
    float Opacity;
    bool Interactable;
    bool BlocksInput;
};
struct GroupCase {
    // Also used as the suffix of the generated test name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* Name;
    GroupSetting Outer;
    GroupSetting Inner;
    bool OuterEnabled;
    bool Hit;
};

class NestedGroupHitTest : public UiHitTestTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(NestedGroupHitTest, PictureIsHitOnlyUnderGroupsThatBlockInput) {
    const GroupCase& c = GetParam();
    SceneObject& outer = Container("Outer", nullptr, Vector2(0.0f), Vector2(200.0f));
    auto outerGroup = outer.AddComponent<OpacityGroup>(c.Outer.Opacity, c.Outer.Interactable,
                                                       c.Outer.BlocksInput);
    // Switches off the group component only; the outer object itself stays active, so its children
    // can still be hit.
    outerGroup->SetEnabled(c.OuterEnabled);
    SceneObject& inner = Container("Inner", &outer, Vector2(0.0f), Vector2(200.0f));
    inner.AddComponent<OpacityGroup>(c.Inner.Opacity, c.Inner.Interactable, c.Inner.BlocksInput);
    // Covers (10, 10) to (110, 110). The point (20, 20) is inside it in each case, which leaves
    // the outcome to the groups.
    Picture("Leaf", &inner, Vector2(10.0f));

    EXPECT_EQ(NamesAt(Vector2(20.0f)),
              c.Hit ? std::vector<std::string>{"Leaf"} : std::vector<std::string>{});
}

// FadedOutPanel misses because its outer group passes input, not because of opacity 0:
// TransparentStillBlocks has opacity 0 on both groups and is still hit. DisabledGroupHasNoEffect
// has an outer group that passes input as well, but that group is disabled, so the blocking inner
// one decides.
INSTANTIATE_TEST_SUITE_P(
    Groups, NestedGroupHitTest,
    ::testing::Values(
        GroupCase{"Defaults", {1.0f, true, true}, {1.0f, true, true}, true, true},
        GroupCase{"OuterPassesInput", {1.0f, true, false}, {1.0f, true, true}, true, false},
        GroupCase{"InnerPassesInput", {1.0f, true, true}, {1.0f, true, false}, true, false},
        GroupCase{
            "OuterNotInteractableStillBlocks", {1.0f, false, true}, {1.0f, true, true}, true, true},
        GroupCase{"TransparentStillBlocks", {0.0f, true, true}, {0.0f, true, true}, true, true},
        GroupCase{"FadedOutPanel", {0.0f, false, false}, {1.0f, true, true}, true, false},
        GroupCase{
            "DisabledGroupHasNoEffect", {1.0f, false, false}, {1.0f, true, true}, false, true}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.Name); });

// EffectiveGroup combines an object's own group with those above it: opacities are multiplied, and
// Interactable is lost once one of them turns it off. Groups further down have no say, so the
// outer object stays interactable although the inner group is not.
TEST_F(UiHitTestTest, GroupEffectsMultiplyDownTheTree) {
    SceneObject& outer = Container("Outer", nullptr, Vector2(0.0f), Vector2(100.0f));
    outer.AddComponent<OpacityGroup>(0.5f, true, true);
    SceneObject& inner = Container("Inner", &outer, Vector2(0.0f), Vector2(100.0f));
    inner.AddComponent<OpacityGroup>(0.4f, false, true);
    SceneObject& leaf = Picture("Leaf", &inner, Vector2(0.0f));
    auto leafGroup = leaf.AddComponent<OpacityGroup>(7.0f, true, true);  // taken as 1

    // The leaf's 7 counts as 1, which gives 0.5 * 0.4 * 1 = 0.2.
    GroupEffect effect = EffectiveGroup(leaf);
    EXPECT_FLOAT_EQ(effect.Opacity, 0.2f);
    EXPECT_FALSE(effect.Interactable);
    EXPECT_TRUE(effect.BlocksInput);
    EXPECT_FLOAT_EQ(EffectiveGroup(outer).Opacity, 0.5f);
    EXPECT_TRUE(EffectiveGroup(outer).Interactable);

    // A changed field counts from the next call on. Here -1 is taken as 0; unclamped, the product
    // would be -0.2.
    leafGroup->Opacity = -1.0f;
    EXPECT_FLOAT_EQ(EffectiveGroup(leaf).Opacity, 0.0f);
}

TEST_F(UiHitTestTest, ElementsThatCannotBeHit) {
    struct Case {
        const char* Name;
        // Makes the one change that should turn a hit into a miss.
        std::function<void(SceneObject& parent, SceneObject& leaf)> Change;
    };
    const Case cases[] = {
        {"parent inactive", [](SceneObject& parent, SceneObject&) { parent.SetActive(false); }},
        {"leaf inactive", [](SceneObject&, SceneObject& leaf) { leaf.SetActive(false); }},
        {"element disabled",
         [](SceneObject&, SceneObject& leaf) {
             leaf.GetComponent<RectElement>()->SetEnabled(false);
         }},
        {"not a raycast target",
         [](SceneObject&, SceneObject& leaf) {
             leaf.GetComponent<RectElement>()->RaycastTarget = false;
         }},
        {"picture disabled",
         [](SceneObject&, SceneObject& leaf) {
             leaf.GetComponent<ImageElement>()->SetEnabled(false);
         }},
        {"filter refuses",
         [](SceneObject&, SceneObject& leaf) {
             leaf.GetComponent<RectElement>()->SetHitFilter([](Vector2) { return false; });
         }},
        {"leaf destroyed", [](SceneObject&, SceneObject& leaf) { leaf.Destroy(); }},
    };
    for (const Case& c : cases) {
        // Each case gets its own device, because changes such as a destroyed leaf or an inactive
        // parent would otherwise carry over into the next one.
        testing::TestDevice fresh{"ui-hits-case"};
        Handle<RectElement> parent =
            CreateUiObject(fresh->GetWorld(), "Parent", nullptr, Vector2(0.0f), Vector2(100.0f));
        Handle<RectElement> leaf = CreateUiObject(fresh->GetWorld(), "Leaf", &parent->Object(),
                                                  Vector2(0.0f), Vector2(50.0f));
        leaf->Object().AddComponent<ImageElement>();
        // Proves that the leaf can be hit before the change, so that the empty result afterwards
        // is due to the change alone. The parent has no picture and does not count.
        ASSERT_EQ(UiHitTest(*fresh, Vector2(10.0f)).size(), 1u) << c.Name;
        c.Change(parent->Object(), leaf->Object());
        EXPECT_TRUE(UiHitTest(*fresh, Vector2(10.0f)).empty()) << c.Name;
    }
}

// Both points are inside the container, but only (10, 10) is inside the 50 x 50 button. At (70,
// 70) the container is alone and yields nothing.
TEST_F(UiHitTestTest, BareContainersAreNotHitButControlsWithoutPictureAre) {
    SceneObject& container = Container("Container", nullptr, Vector2(0.0f), Vector2(100.0f));
    CreateUiObject(world, "Button", &container, Vector2(0.0f), Vector2(50.0f))
        ->Object()
        .AddComponent<Button>();
    EXPECT_THAT(NamesAt(Vector2(10.0f)), ::testing::ElementsAre("Button"));
    EXPECT_TRUE(NamesAt(Vector2(70.0f)).empty());
}

TEST_F(UiHitTestTest, HitFilterIsAskedWithTheScreenPoint) {
    SceneObject& picture = Picture("Picture", nullptr, Vector2(0.0f));
    std::vector<Vector2> asked;
    // The filter is asked after the rectangle test has passed and can only narrow it: (60, 20) is
    // inside the 100 x 100 picture but refused. It holds a reference to asked, so the vector has
    // to outlive the hit tests.
    picture.GetComponent<RectElement>()->SetHitFilter([&](Vector2 point) {
        asked.push_back(point);
        return point.x < 50.0f;
    });
    EXPECT_THAT(NamesAt(Vector2(10.0f, 20.0f)), ::testing::ElementsAre("Picture"));
    EXPECT_TRUE(NamesAt(Vector2(60.0f, 20.0f)).empty());
    EXPECT_TRUE(NamesAt(Vector2(500.0f, 20.0f)).empty());  // outside: not asked
    EXPECT_EQ(asked, (std::vector<Vector2>{{10.0f, 20.0f}, {60.0f, 20.0f}}));
}

}  // namespace
}  // namespace vellumbra::engine
