#include <fmt/format.h>
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "objects/mouse_screen_ray_provider.hpp"
#include "objects/ray_cast_based_tag_selector.hpp"
#include "objects/responsive_selector.hpp"
#include "objects/selection_manager.hpp"
#include "objects/selection_responses.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;

// A fixed ray straight ahead from the origin.
class FixedRayProvider : public IRayProvider {
public:
    engine::Ray CreateRay() override { return engine::Ray{Vector3(0.0f), Vector3(0, 0, 1)}; }
};

// Selects, at its n-th check, the n-th object of its script (none past the end).
class ScriptedSelector : public ISelector {
public:
    // Indexed by check, not by object: an empty handle stands for a check that finds nothing, and
    // the same handle twice in a row for a selection that lasts.
    std::vector<Handle<SceneObject>> Script;

    // The ray is ignored, so the outcome depends on the number of calls alone. One extra or
    // missing call per frame would shift the script against the expected frames.
    void Check(const engine::Ray&) override {
        _selection = _checks < Script.size() ? Script[_checks] : Handle<SceneObject>{};
        ++_checks;
    }
    Handle<SceneObject> GetSelection() const override { return _selection; }

private:
    std::size_t _checks = 0;
    Handle<SceneObject> _selection;
};

// Keeps the calls in the order they arrive, as text with the object's name, so that a whole frame
// compares with a list of strings and a swapped select and deselect shows up.
class RecordingResponse : public ISelectionResponse {
public:
    std::vector<std::string> Record;

    void OnSelect(SceneObject& selection) override {
        Record.push_back("select " + selection.Name());
    }
    void OnDeselect(SceneObject& selection) override {
        Record.push_back("deselect " + selection.Name());
    }
};

// The manager's order over five frames: nothing selected runs no response; a
// selection that lasts is deselected and selected again every frame; a change
// undoes the old one before the new one; a selection destroyed meanwhile is
// not undone.
TEST(SelectionManager, DeselectsLastFrameSelectionThenSelectsTheNewOne) {
    testing::TestDevice device("selection-order");
    engine::World& world = device->GetWorld();
    auto a = world.CreateObject("A");
    auto b = world.CreateObject("B");
    auto gone = world.CreateObject("Gone");
    auto kit = world.CreateObject("Kit");
    kit->AddComponent<FixedRayProvider>();
    auto selector = kit->AddComponent<ScriptedSelector>();
    // One entry for each row of perFrame, in step with it: the fourth check returns B, so frame 3
    // must deselect A and then select B.
    selector->Script = {{}, a, a, b, gone, {}};
    auto response = kit->AddComponent<RecordingResponse>();
    kit->AddComponent<SelectionManager>();

    const std::vector<std::vector<std::string>> perFrame = {
        {},
        {"select A"},
        {"deselect A", "select A"},
        {"deselect A", "select B"},
        {"deselect B", "select Gone"},
        {},
    };
    for (std::size_t frame = 0; frame < perFrame.size(); ++frame) {
        // Emptied before the step so that the comparison sees this frame's calls only.
        response->Record.clear();
        // Gone was selected in frame 4 and is destroyed before the manager runs again. Were it
        // still alive, this frame would have to record "deselect Gone"; destroyed, it must leave
        // the record empty.
        if (frame == perFrame.size() - 1) {
            gone->Destroy();
        }
        device->StepFrame();
        EXPECT_EQ(response->Record, perFrame[frame]) << "frame " << frame;
    }
}

TEST(SelectionManager, WithoutAllThreePartsSelectsNothingAndSaysSo) {
    testing::TestDevice device("selection-parts");
    // Set up before the manager exists, so that a warning is caught whenever the manager gives it.
    engine::LogCapture capture(device->GetLog());
    auto kit = device->GetWorld().CreateObject("Kit");
    auto response = kit->AddComponent<RecordingResponse>();
    auto selector = kit->AddComponent<ScriptedSelector>();
    // The ray provider is the part left out. The script does offer a selection on both frames, so
    // an empty record can't be put down to a selector that found nothing.
    selector->Script = {kit, kit};
    kit->AddComponent<SelectionManager>();
    device->StepFrame();
    device->StepFrame();
    EXPECT_TRUE(response->Record.empty());
    EXPECT_TRUE(
        capture.ContainsAt(engine::LogLevel::Warning,
                           "SelectionManager on \"Kit\" needs a ray provider, a selector and "
                           "a selection response on its object; it selects nothing"));
}

// One row of the alignment table. Looks runs parallel to Positions and holds the cosine expected
// for each candidate after the check, whether it is selected or not.
struct AlignmentCase {
    const char* Name;
    engine::Ray Ray;
    std::vector<Vector3> Positions;
    int Selected;  // index into Positions, or -1
    std::vector<float> Looks;
};

// Cosines: (0, 0.2, 1) from the origin is 0.98058 off +Z; (0, 0.3, 1) 0.95783.
const AlignmentCase ALIGNMENT_CASES[] = {
    {"the best aligned above the threshold wins",
     {Vector3(0.0f), Vector3(0, 0, 1)},
     {{0, 0.2f, 1}, {0, 0, 5}, {0, 0, -1}},
     1,
     {0.98058f, 1.0f, -1.0f}},
    {"all below the threshold select nothing but are all updated",
     {Vector3(0.0f), Vector3(0, 0, 1)},
     {{0, 0.3f, 1}, {1, 0, 0}, {0, 0, -2}},
     -1,
     {0.95783f, 0.0f, -1.0f}},
    {"equal alignment picks the earlier",
     {Vector3(0.0f), Vector3(0, 0, 1)},
     {{0, 0.3f, 1}, {0, 0.2f, 1}, {0.2f, 0, 1}},
     1,
     {0.95783f, 0.98058f, 0.98058f}},
    {"a ray from elsewhere measures from its origin",
     {Vector3(0, 0.2f, 0), Vector3(0, 0, 2)},
     {{0, 0.2f, 1}, {0, 0, 1}},
     0,
     {1.0f, 0.98058f}},
    // Regression: a candidate at the ray's origin or a zero ray gave NaN.
    {"a candidate at the ray's origin gets 0",
     {Vector3(1, 2, 3), Vector3(0, 0, 1)},
     {{1, 2, 3}, {1, 2, 4}},
     1,
     {0.0f, 1.0f}},
    {"a zero ray gives every candidate 0 and selects none",
     {Vector3(0.0f), Vector3(0.0f)},
     {{0, 0, 1}, {0.0f, 0.0f, 0.0f}},
     -1,
     {0.0f, 0.0f}},
};

// Found by GoogleTest through the argument's namespace, so it has to stay beside AlignmentCase.
// Failures then show the case's name instead of the raw bytes of the struct.
void PrintTo(const AlignmentCase& c, std::ostream* out) {
    *out << c.Name;
}

// The table pins the threshold between two cosines: 0.95783 selects nothing even as the best of
// its row, while 0.98058 is enough to be selected. A threshold moved out of that gap breaks a
// case.
class ResponsiveSelectorAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(ResponsiveSelectorAlignment, SelectsTheBestAlignedInTheConeAndUpdatesEveryCandidate) {
    const AlignmentCase& c = GetParam();
    testing::TestDevice device("responsive");
    engine::World& world = device->GetWorld();
    auto selector = world.CreateObject("Kit")->AddComponent<ResponsiveSelector>();
    std::vector<Handle<SceneObject>> objects;
    for (std::size_t i = 0; i < c.Positions.size(); ++i) {
        auto object = world.CreateObject(fmt::format("S{}", i));
        object->SetPosition(c.Positions[i]);
        auto selectable = object->AddComponent<Selectable>();
        // No cosine can be 42, so a candidate that the check passes over keeps this value and
        // fails the comparison below.
        selectable->LookPercentage = 42.0f;
        // Added in the order of Positions, which is what gives "the earlier" its meaning when two
        // candidates tie at 0.98058.
        selector->selectables.push_back(selectable);
        objects.push_back(object);
    }
    selector->Check(c.Ray);
    // The -1 of a case becomes an empty handle here and is never used as an index.
    const Handle<SceneObject> expected =
        c.Selected < 0 ? Handle<SceneObject>{} : objects[static_cast<std::size_t>(c.Selected)];
    EXPECT_TRUE(selector->GetSelection() == expected)
        << "selected " << (selector->GetSelection() ? selector->GetSelection()->Name() : "none");
    for (std::size_t i = 0; i < c.Looks.size(); ++i) {
        // The table's cosines are rounded to five decimals, well inside this tolerance. A NaN
        // fails too, since no comparison with it holds.
        EXPECT_NEAR(selector->selectables[i]->LookPercentage, c.Looks[i], 1e-4f)
            << "candidate " << i;
    }
}

// GoogleTest accepts only letters, digits and underscores in a test name, so "a zero ray gives..."
// becomes "a_zero_ray_gives...". Two case names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Cases, ResponsiveSelectorAlignment, ::testing::ValuesIn(ALIGNMENT_CASES),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             for (char& ch : name) {
                                 // The cast matters for characters with a negative char value, for
                                 // which isalnum is undefined.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// A numeric punctuation with a decimal comma, as German and French use.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Restores the process's locales however the test ends.
class CommaLocale {
public:
    // Swaps the C++ locale and keeps the old one in a single step. The new locale owns the facet
    // and deletes it, so nothing here has to. It has no name, so the C locale can't be counted on
    // to follow and is set separately below.
    CommaLocale()
        : _previous(std::locale::global(std::locale(std::locale::classic(), new CommaDecimal))) {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        // Copied at once, because a later setlocale call may overwrite the string it returned.
        _previousC = current != nullptr ? current : "C";
        // Takes the first comma locale that the machine has installed. With none of them installed
        // the C locale stays as it was, and only the C++ side uses a comma.
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                break;
            }
        }
    }
    ~CommaLocale() {
        // Comes before the C call on purpose: making a named C++ locale global also sets the whole
        // C locale, which would undo an LC_NUMERIC restored earlier.
        std::locale::global(_previous);
        std::setlocale(LC_NUMERIC, _previousC.c_str());
    }

private:
    std::locale _previous;
    std::string _previousC;
};

TEST(Selectable, LabelShowsThreeDecimalsWithADotWhateverTheLocale) {
    // Declared before the device, so the comma is in force while the device is built, stepped and
    // torn down.
    CommaLocale comma;
    testing::TestDevice device("selectable-label");
    engine::World& world = device->GetWorld();
    auto canvas = world.CreateObject("Canvas");
    auto label = engine::CreateUiObject(world, "Label", canvas.Get(), {0, 0}, {100, 30})
                     ->Object()
                     .AddComponent<engine::Label>();
    auto selectable = world.CreateObject("Target")->AddComponent<Selectable>();
    selectable->lookPercentageLabel = label;
    // Covers rounding up (0.98058 to 0.981), padding with zeros, a negative value, and a small
    // value that rounds down to 0.000 and must not turn into an exponent.
    const std::pair<float, const char*> cases[] = {{0.98058f, "0.981"},
                                                   {1.0f, "1.000"},
                                                   {-0.5f, "-0.500"},
                                                   {0.0f, "0.000"},
                                                   {0.0004f, "0.000"}};
    for (const auto& [value, text] : cases) {
        selectable->LookPercentage = value;
        device->StepFrame();
        EXPECT_EQ(label->Text, text);
    }
}

// A camera at the origin looking along +Z at three boxes in a row one metre
// away, the middle one under the pointer at the screen's centre.
struct ShelfFixture {
    // Leaves out the response and the manager, which each test adds to the kit itself.
    explicit ShelfFixture(engine::Device& device) : device(device) {
        engine::World& world = device.GetWorld();
        world.CreateObject("Camera")->AddComponent<engine::Camera>()->MakeMain();
        for (float x : {-0.5f, 0.0f, 0.5f}) {
            // Names count from 1 and indices from 0, so boxes[1] is "Box 2", the middle one.
            auto box = world.CreateObject(fmt::format("Box {}", boxes.size() + 1));
            box->SetPosition({x, 0.0f, 1.0f});
            box->SetLocalScale(Vector3(0.2f));
            box->SetTag(RayCastBasedTagSelector::DEFAULT_TAG);
            box->AddComponent<engine::BoxCollider>();
            // The three renderers share one material, so a renderer that still holds it has not
            // been touched by a response.
            renderers.push_back(box->AddComponent<engine::Renderer>(own));
            boxes.push_back(box);
        }
        kit = world.CreateObject("Kit");
        kit->AddComponent<MouseScreenRayProvider>();
        selector = kit->AddComponent<RayCastBasedTagSelector>();
    }
    // Projects the world point through the main camera, so callers need no pixel values, then
    // steps one frame so that the selection is up to date on return.
    void PointAt(const Vector3& world) {
        const Vector3 screen = engine::Camera::Main(device)->WorldToScreenPoint(world);
        device.Service<engine::Input>().MovePointer({screen.x, screen.y});
        device.StepFrame(0.05);
    }

    engine::Device& device;
    std::shared_ptr<engine::Material> own = std::make_shared<engine::Material>();
    std::vector<Handle<SceneObject>> boxes;
    std::vector<Handle<engine::Renderer>> renderers;
    Handle<SceneObject> kit;
    Handle<RayCastBasedTagSelector> selector;
};

// Under the pointer: a tagged box is highlighted, then gets the default
// material (not its own earlier one) when the pointer leaves it; an untagged
// box hides nothing behind it from view, but selects nothing; a trigger in
// front is passed through.
TEST(RayCastBasedTagSelector, HighlightsTheTaggedObjectUnderThePointer) {
    testing::TestDevice device("tag-selector");
    ShelfFixture shelf(*device);
    auto response = shelf.kit->AddComponent<HighlightSelectionResponse>();
    response->highlightMaterial = std::make_shared<engine::Material>();
    response->defaultMaterial = std::make_shared<engine::Material>();
    shelf.kit->AddComponent<SelectionManager>();
    auto trigger = device->GetWorld().CreateObject("Trigger Volume");
    // The ray from the camera to the first box, at (-0.5, 0, 1), passes z = 0.5 at x = -0.25, the
    // middle of this trigger. It carries the selectable tag as well, so a ray that stopped at it
    // would select it instead of the box.
    trigger->SetPosition({-0.25f, 0.0f, 0.5f});
    trigger->AddComponent<engine::BoxCollider>(Vector3(0.6f, 0.6f, 0.1f))->IsTrigger = true;
    trigger->SetTag(RayCastBasedTagSelector::DEFAULT_TAG);
    device->StepFrame(0.05);

    shelf.PointAt(shelf.boxes[1]->Position());
    EXPECT_TRUE(shelf.selector->GetSelection() == shelf.boxes[1]);
    EXPECT_EQ(shelf.renderers[1]->SharedMaterial(), response->highlightMaterial);
    EXPECT_EQ(shelf.renderers[0]->SharedMaterial(), shelf.own);

    // Through the trigger onto the first box.
    shelf.PointAt(shelf.boxes[0]->Position());
    EXPECT_TRUE(shelf.selector->GetSelection() == shelf.boxes[0]);
    EXPECT_EQ(shelf.renderers[0]->SharedMaterial(), response->highlightMaterial);
    EXPECT_EQ(shelf.renderers[1]->SharedMaterial(), response->defaultMaterial);

    // The collider stays, so the ray still hits the box and only the tag rules it out. The first
    // box must still be deselected although nothing replaces it.
    shelf.boxes[2]->SetTag("Untagged");
    shelf.PointAt(shelf.boxes[2]->Position());
    EXPECT_FALSE(shelf.selector->GetSelection());
    EXPECT_EQ(shelf.renderers[0]->SharedMaterial(), response->defaultMaterial);
    EXPECT_EQ(shelf.renderers[2]->SharedMaterial(), shelf.own);

    // Three metres up at the shelf's depth, clear of the boxes: here the ray meets nothing, where
    // before it met something untagged.
    shelf.PointAt({0.0f, 3.0f, 1.0f});
    EXPECT_FALSE(shelf.selector->GetSelection());
}

// The outline goes to 10 pixels while selected and back to 0, each change
// flagged for a redraw; a selected object without a renderer or outline is
// left alone by both responses.
TEST(OutlineSelectionResponse, WidensTheOutlineWhileSelected) {
    testing::TestDevice device("outline-response");
    ShelfFixture shelf(*device);
    shelf.kit->AddComponent<OutlineSelectionResponse>();
    shelf.kit->AddComponent<SelectionManager>();
    std::vector<Handle<engine::Outline>> outlines;
    for (const auto& box : shelf.boxes) {
        outlines.push_back(box->AddComponent<engine::Outline>(0.0f));
    }
    // The third box keeps its collider and tag, so it can still be selected, but the response
    // finds nothing on it to change.
    shelf.boxes[2]->GetComponent<engine::Renderer>()->Remove();
    shelf.boxes[2]->GetComponent<engine::Outline>()->Remove();
    device->StepFrame(0.05);
    // Uses up requests left from the setup, so that one seen later comes from a change of
    // selection. The handle of the removed outline is empty and has to be skipped.
    for (const auto& outline : outlines) {
        if (outline) {
            (void)outline->TakeRedrawRequest();
        }
    }

    shelf.PointAt(shelf.boxes[1]->Position());
    EXPECT_FLOAT_EQ(outlines[1]->Width(), 10.0f);
    EXPECT_TRUE(outlines[1]->TakeRedrawRequest());
    EXPECT_FLOAT_EQ(outlines[0]->Width(), 0.0f);
    EXPECT_FALSE(outlines[0]->TakeRedrawRequest());

    // Moving on to the bare box must still undo the middle one. Its earlier request was taken
    // above, so the one expected here belongs to the return to 0.
    shelf.PointAt(shelf.boxes[2]->Position());
    EXPECT_TRUE(shelf.selector->GetSelection() == shelf.boxes[2]);
    EXPECT_FLOAT_EQ(outlines[1]->Width(), 0.0f);
    EXPECT_TRUE(outlines[1]->TakeRedrawRequest());
}

}  // namespace
}  // namespace vellumbra
