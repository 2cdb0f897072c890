/*
 * Exercises the picture list that answers a GalleryPicker request on a device without a gallery of
 * its own. The fixture fills a temporary folder, points the FileChooser service at it and installs
 * it; Pick then starts a request and Entry finds the buttons of the list shown. Each pick must end
 * in one callback, carrying a path or nothing, whether the user clicks a picture, cancels or
 * leaves the scene.
 */
#include "app/gallery/file_chooser.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.hpp"
#include "support/test_device.hpp"

namespace vellumbra::app {
namespace {

// The temporary stream closes at the end of the statement, so the file is complete on disk when
// this returns.
void Touch(const std::filesystem::path& path) {
    std::ofstream(path) << "x";
}

class FileChooserTest : public ::testing::Test {
protected:
    FileChooserTest() {
        for (const char* name : {"b.JPG", "a.png", "notes.txt", "c.jpeg"}) {
            Touch(_pictures.Path() / name);
        }
        // A folder with a picture's extension: the listing must look at the file type as well as
        // the name.
        std::filesystem::create_directory(_pictures.Path() / "folder.png");
        _chooser.SetPicturesFolder(_pictures.Path());
        _chooser.Install(false);
    }

    // Starts a pick and returns what the callback got, once it ran.
    void Pick() {
        _device->Service<media::GalleryPicker>().PickImage("Select a picture", "image/*",
                                                           [this](std::optional<std::string> path) {
                                                               _answered = true;
                                                               _answer = std::move(path);
                                                           });
        _device->StepFrame();
    }
    // Gives null both when no list is open and when it has no such entry, so tests assert on it
    // before clicking.
    engine::Button* Entry(const std::string& name) {
        engine::SceneObject* list = _chooser.ListObject();
        if (list == nullptr) {
            return nullptr;
        }
        engine::SceneObject* entry = list->FindChild("Box/" + name);
        return entry != nullptr ? entry->GetComponent<engine::Button>().Get() : nullptr;
    }

    // Order matters: _chooser refers to a service inside _device and must follow it, and
    // _pictures, declared first, outlives both.
    testing::TempFolder _pictures;
    testing::TestDevice _device{"chooser"};
    FileChooser& _chooser = _device->Service<FileChooser>();
    bool _answered = false;
    std::optional<std::string> _answer;
};

TEST_F(FileChooserTest, ListsPictureFilesOnlySortedByName) {
    auto found = FileChooser::ListPictures(_pictures.Path());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].filename(), "a.png");
    EXPECT_EQ(found[1].filename(), "b.JPG");
    EXPECT_EQ(found[2].filename(), "c.jpeg");
    // A folder that does not exist yields an empty list, not an exception.
    EXPECT_TRUE(FileChooser::ListPictures(_pictures.Path() / "missing").empty());
}

TEST_F(FileChooserTest, ClickingAPictureAnswersThePickWithItsPath) {
    Pick();
    ASSERT_NE(Entry("Picture b.JPG"), nullptr);
    EXPECT_FALSE(_answered);
    EXPECT_TRUE(Entry("Picture b.JPG")->Click());
    _device->StepFrames(2);
    EXPECT_TRUE(_answered);
    EXPECT_EQ(_answer, (_pictures.Path() / "b.JPG").string());
    EXPECT_EQ(_chooser.ListObject(), nullptr);
}

TEST_F(FileChooserTest, CancelAndASceneLoadBothAnswerNothing) {
    Pick();
    ASSERT_NE(Entry("Cancel"), nullptr);
    Entry("Cancel")->Click();
    _device->StepFrames(2);
    EXPECT_TRUE(_answered);
    EXPECT_FALSE(_answer.has_value());

    // The list belongs to the scene: loading another takes it away, and the
    // pick must not wait for ever.
    _answered = false;
    _answer = "not answered";
    _device->Scenes().Register(0, "Empty", [](engine::World&) {});
    Pick();
    ASSERT_NE(_chooser.ListObject(), nullptr);
    _device->Scenes().Load(0);
    _device->StepFrames(3);
    EXPECT_TRUE(_answered);
    EXPECT_FALSE(_answer.has_value());
}

}  // namespace
}  // namespace vellumbra::app
