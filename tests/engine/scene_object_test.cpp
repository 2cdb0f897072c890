/*
 * Checks the scene tree: naming and ordering of children, tags and layers, poses, activity and
 * component lookup. World poses and activity are derived from the chain of parents, so changing a
 * parent shows on its descendants without stepping a frame. Searches normally pass over what is
 * inactive and take it in with Inactive::Include. Destroying an object empties lookups at once,
 * but its memory is released only when a frame ends, which is why the last test steps one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_device.hpp"

namespace vellumbra::engine {
namespace {

class Marker : public Component {
public:
    explicit Marker(int id = 0) : Id(id) {}
    // Tells markers apart when a lookup could return more than one; 99 is the special one.
    int Id;
};
class SpecialMarker : public Marker {
public:
    SpecialMarker() : Marker(99) {}
};

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    // Rotations leave small rounding errors in the coordinates, so vectors are compared within
    // 0.0001 and not for equality.
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

class SceneObjectTest : public ::testing::Test {
protected:
    testing::TestDevice device{"objects"};
    World& world = device->GetWorld();
};

TEST_F(SceneObjectTest, ChildrenKeepOrderAndAreFoundByIndexNameAndPath) {
    auto root = world.CreateObject("Root");
    auto a = world.CreateObject("A", root.Get());
    auto b = world.CreateObject("B", root.Get());
    auto deep = world.CreateObject("Deep", b.Get());
    ASSERT_EQ(root->ChildCount(), 2u);
    EXPECT_EQ(root->Child(0), a.Get());
    EXPECT_EQ(root->Child(1), b.Get());
    // An index past the end gives null, so callers can probe without checking the count first.
    EXPECT_EQ(root->Child(2), nullptr);
    EXPECT_EQ(root->FindChild("B/Deep"), deep.Get());
    EXPECT_EQ(root->FindChild("Deep"), nullptr) << "only direct children by plain name";
    // The world searches at any depth by plain name, whereas FindChild needs the path "B/Deep" to
    // get below direct children.
    EXPECT_EQ(world.FindObject("Deep"), deep.Get());
    EXPECT_EQ(world.FindObject("Root/B/Deep"), deep.Get());

    // Moving B to the front shifts A from 0 to 1, so stored sibling indices go stale after such a
    // call.
    b->SetSiblingIndex(0);
    EXPECT_EQ(root->Child(0), b.Get());
    EXPECT_EQ(a->SiblingIndex(), 1u);

    b->SetName("Renamed");
    // Paths are matched against current names, so a rename takes effect at once and the old name
    // finds nothing.
    EXPECT_EQ(root->FindChild("Renamed/Deep"), deep.Get());
    EXPECT_EQ(world.FindObject("B"), nullptr);

    a->SetActive(false);
    EXPECT_EQ(world.FindObject("A"), nullptr) << "inactive objects are not found by name";
}

TEST_F(SceneObjectTest, TagsAndLayers) {
    auto object = world.CreateObject("Cube");
    EXPECT_EQ(object->Tag(), "Untagged");
    object->SetTag("pickable");
    EXPECT_TRUE(object->CompareTag("pickable"));
    EXPECT_FALSE(object->CompareTag("Pickable"));
    object->SetLayer(11);
    EXPECT_EQ(object->Layer(), 11);
    // Layer 32 is out of range, and the call leaves the earlier 11 in place.
    object->SetLayer(32);
    EXPECT_EQ(object->Layer(), 11);

    LayerTable& layers = device->Layers();
    EXPECT_EQ(layers.NameToLayer("UI"), LayerTable::UI);
    EXPECT_EQ(layers.NameToLayer("Drawable"), LayerTable::DRAWABLE);
    EXPECT_EQ(LayerTable::DRAWABLE, 6);
    EXPECT_EQ(layers.NameToLayer("Nope"), -1);
    ASSERT_TRUE(layers.SetName(11, "ARPlane"));
    // Naming a layer works in both directions straight away: name to number and number to name.
    EXPECT_EQ(layers.NameToLayer("ARPlane"), 11);
    EXPECT_EQ(layers.LayerToName(11), "ARPlane");
    EXPECT_FALSE(layers.SetName(40, "x"));
    EXPECT_EQ(layers.MaskOf({"Default", "ARPlane"}), LayerBit(0) | LayerBit(11));
}

TEST_F(SceneObjectTest, WorldPoseComposesParentsWithScale) {
    auto parent = world.CreateObject("Parent");
    parent->SetLocalPosition({1, 2, 3});
    parent->SetLocalRotation(math::AngleAxis(90, {0, 1, 0}));
    parent->SetLocalScale({2, 2, 2});
    auto child = world.CreateObject("Child", parent.Get());
    child->SetLocalPosition({0, 0, 1});

    // Forward one unit, scaled by 2, turned 90° clockwise from above: +X.
    ExpectNear(child->Position(), {3, 2, 3});
    ExpectNear(child->Forward(), {1, 0, 0});
    ExpectNear(child->LossyScale(), {2, 2, 2});
    // The inverse undoes the steps in reverse order: subtract the position, turn back, then divide
    // by the scale, which returns the local (0, 0, 1).
    ExpectNear(parent->InverseTransformPoint(child->Position()), {0, 0, 1});
    ExpectNear(TransformPoint(child->WorldToLocalMatrix(), child->Position()), {0, 0, 0});

    // Setting the world position solves for the local one: (1, 2, 5) less the parent's (1, 2, 3)
    // is (0, 0, 2), turned back to (-2, 0, 0) and halved to (-1, 0, 0).
    child->SetPosition({1, 2, 5});
    ExpectNear(child->LocalPosition(), {-1, 0, 0});
    parent->SetLocalPosition({0, 0, 0});
    // Only the parent moved. The child's local (-1, 0, 0) is doubled and turned to (0, 0, 2), now
    // added to the origin.
    ExpectNear(child->Position(), {0, 0, 2});
}

TEST_F(SceneObjectTest, ReparentingKeepsWorldPoseUnlessAskedNotTo) {
    auto a = world.CreateObject("A");
    a->SetLocalPosition({5, 0, 0});
    a->SetLocalRotation(math::AngleAxis(45, {0, 1, 0}));
    a->SetLocalScale({2, 2, 2});
    auto moved = world.CreateObject("Moved");
    moved->SetLocalPosition({1, 1, 1});
    moved->SetLocalRotation(math::AngleAxis(30, {1, 0, 0}));

    const Vector3 position = moved->Position();
    const Quaternion rotation = moved->Rotation();
    moved->SetParent(a.Get());
    ExpectNear(moved->Position(), position);
    EXPECT_TRUE(math::SameRotation(moved->Rotation(), rotation));
    // Under a parent scaled by 2, a world scale of 1 means the local scale was reduced to 0.5 to
    // make up for it.
    ExpectNear(moved->LossyScale(), {1, 1, 1});
    EXPECT_EQ(world.Roots().size(), 1u);

    auto local = world.CreateObject("Local");
    local->SetLocalPosition({1, 0, 0});
    // Here the local values are kept, so the object's place in the world jumps with its new
    // parent.
    local->SetParent(a.Get(), /*keepWorldPose=*/false);
    ExpectNear(local->LocalPosition(), {1, 0, 0});

    moved->SetParent(nullptr);
    ExpectNear(moved->Position(), position);
    // A and Moved are the roots now; Local is still under A.
    EXPECT_EQ(world.Roots().size(), 2u);
}

TEST_F(SceneObjectTest, ReparentingIntoOwnSubtreeIsRefused) {
    auto a = world.CreateObject("A");
    auto b = world.CreateObject("B", a.Get());
    LogCapture log(device->GetLog());
    // Accepting this would make a loop in which neither object has a root. The call changes
    // nothing and logs one error.
    a->SetParent(b.Get());
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(b->Parent(), a.Get());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].Level, LogLevel::Error);
}

TEST_F(SceneObjectTest, ActivityFollowsTheHierarchy) {
    auto a = world.CreateObject("A");
    auto b = world.CreateObject("B", a.Get());
    auto c = world.CreateObject("C", b.Get());
    b->SetActive(false);
    EXPECT_TRUE(a->ActiveInHierarchy());
    EXPECT_FALSE(c->ActiveInHierarchy());
    // The object's own flag stays true under an inactive parent. Keeping the two apart is what
    // lets it come back when it is moved out from under B.
    EXPECT_TRUE(c->ActiveSelf());
    c->SetParent(a.Get());
    EXPECT_TRUE(c->ActiveInHierarchy()) << "moving out from under an inactive parent activates";
}

TEST_F(SceneObjectTest, ComponentLookupsOnObjectChildrenAndParents) {
    auto root = world.CreateObject("Root");
    auto middle = world.CreateObject("Middle", root.Get());
    auto leaf = world.CreateObject("Leaf", middle.Get());
    auto onRoot = root->AddComponent<Marker>(1);
    auto onLeaf = leaf->AddComponent<SpecialMarker>();
    auto onMiddle = middle->AddComponent<Marker>(2);

    EXPECT_EQ(root->GetComponent<Marker>(), onRoot);
    EXPECT_EQ(leaf->GetComponent<Marker>()->Id, 99) << "derived types are found by their base";
    EXPECT_FALSE(root->GetComponent<SpecialMarker>());
    EXPECT_EQ(root->GetComponentInChildren<SpecialMarker>(), onLeaf);
    // The upward search begins at the object itself, so the leaf's own marker is found before
    // those above it.
    EXPECT_EQ(leaf->GetComponentInParent<Marker>(), Handle<Marker>(onLeaf));
    EXPECT_EQ(root->GetComponentsInChildren<Marker>().size(), 3u);

    middle->SetActive(false);
    EXPECT_FALSE(root->GetComponentInChildren<SpecialMarker>());
    EXPECT_EQ(root->GetComponentInChildren<SpecialMarker>(Inactive::Include), onLeaf);
    // The leaf is inactive along with the middle object, which leaves only the root's marker.
    EXPECT_EQ(root->GetComponentsInChildren<Marker>().size(), 1u);
    EXPECT_EQ(leaf->GetComponentInParent<Marker>(), onRoot) << "inactive parents are skipped";
    EXPECT_EQ(leaf->GetComponentInParent<Marker>(Inactive::Include), Handle<Marker>(onLeaf));
    middle->SetActive(true);

    onMiddle->SetEnabled(false);
    EXPECT_EQ(middle->GetComponent<Marker>(), onMiddle) << "GetComponent also finds disabled ones";
    // The search across the world leaves out the disabled marker on the middle object, although
    // GetComponent on that object still returns it.
    EXPECT_EQ(world.FindComponents<Marker>().size(), 2u);
    EXPECT_EQ(world.FindComponents<Marker>(Inactive::Include).size(), 3u);

    onRoot->Remove();
    EXPECT_FALSE(root->GetComponent<Marker>()) << "a removed component is not found any more";
    EXPECT_EQ(HandleCast<SpecialMarker>(Handle<Marker>(onLeaf)), onLeaf);
    // The marker here is alive but merely disabled, so the empty result comes from its type: it is
    // a plain Marker.
    EXPECT_FALSE(HandleCast<SpecialMarker>(onMiddle));
}

TEST_F(SceneObjectTest, ComponentAddedToADestroyedObjectIsGoneAtOnce) {
    auto object = world.CreateObject("Gone");
    SceneObject* raw = object.Get();  // memory lives on until the end of the frame
    object->Destroy();
    // The raw pointer is used to reach the object after Destroy. The new component's handle is
    // empty from the start, so code that adds one must test the handle before using it.
    EXPECT_FALSE(raw->AddComponent<Marker>());
    device->StepFrame();
    EXPECT_EQ(world.ObjectCount(), 0u);
    // The late component must not be left behind in the world's count once the frame has cleared
    // the object away.
    EXPECT_EQ(world.ComponentCount(), 0u);
}

}  // namespace
}  // namespace vellumbra::engine
