/*
 * Checks which addresses a website button may open and how an accepted one reaches the system's
 * launcher. The click tests put the opener in record mode, so they read back the addresses it was
 * given and the log without launching anything. The last test launches for real, but puts its own
 * xdg-open script first on PATH and compares what that script wrote down with the address passed
 * in.
 */
#include "ui/webpage_button_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/browser.hpp"
#include "support/temp_folder.hpp"
#include "support/test_device.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string RefusalFor(const std::string& shown) {
    return "Refused to open \"" + shown +
           "\": only http:// and https:// addresses without spaces are opened";
}

TEST(WebpageButtonHandler, AClickOpensTheAddressOnlyWhenItIsAWebAddress) {
    struct Case {
        const char* Address;
        bool Opens;
    };
    const Case cases[] = {
        {"https://example.org/help?page=2", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--help", false},
        {"example.org", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        // A new device for each case keeps the recorded addresses and the log of one case out of
        // the next.
        testing::TestDevice device("webpage");
        engine::LogCapture log(device->GetLog());
        AddressOpener& opener = device->Service<AddressOpener>();
        opener.SetMode(AddressOpener::Mode::Record);
        engine::Handle<engine::Button> button =
            testing::CreateButton(device->GetWorld(), "Website", nullptr);
        button->Object().AddComponent<WebpageButtonHandler>()->_webpage = c.Address;
        device->StepFrame();
        // The click itself succeeds even for a refused address; the refusal shows in the log and
        // in the empty record.
        EXPECT_TRUE(button->Click());
        if (c.Opens) {
            EXPECT_THAT(opener.Opened(), ElementsAre(c.Address));
            EXPECT_THAT(log.Texts(), IsEmpty());
        } else {
            EXPECT_THAT(opener.Opened(), IsEmpty());
            std::string shown = c.Address;
            for (char& ch : shown) {
                ch = ch == '\n' ? '?' : ch;
            }
            EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning, RefusalFor(shown)))
                << ::testing::PrintToString(log.Texts());
        }
    }
}

TEST(AddressOpener, ARefusedAddressSaysWhy) {
    testing::TestDevice device("opener");
    engine::Status status = device->Service<AddressOpener>().Open("file:///home/user/.ssh/id");
    ASSERT_FALSE(status.IsOk());
    EXPECT_EQ(status.ErrorMessage(), RefusalFor("file:///home/user/.ssh/id"));
}

// The launcher gets the address as its only argument, untouched by any shell:
// a stand-in xdg-open on PATH writes down what it was given.
TEST(AddressOpener, LaunchesXdgOpenWithTheAddressAsItsOnlyArgument) {
    testing::TempFolder folder("vellumbra-opener");
    const std::filesystem::path record = folder.Path() / "arguments";
    const std::filesystem::path script = folder.Path() / "xdg-open";
    {
        std::ofstream out(script);
        // The script writes the argument count and the first argument on two lines of a temporary
        // file, then renames it, so the record never exists half written under its final name.
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << record.string() << ".tmp\"\n"
            << "mv \"" << record.string() << ".tmp\" \"" << record.string() << "\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    // The folder goes in front so its xdg-open is found first; the old entries stay because the
    // script needs mv.
    setenv("PATH", (folder.Path().string() + ":" + savedPath).c_str(), 1);

    // If a shell expanded this, touch would create a file named pwned. ${IFS} yields whitespace
    // there without putting a space in the address, which would get it refused.
    const std::string address = "https://example.org/?q=$(touch${IFS}pwned);'x'&y=`id`";
    {
        testing::TestDevice device("opener");
        AddressOpener& opener = device->Service<AddressOpener>();
        ASSERT_TRUE(opener.Open(address).IsOk());
        // Launchers are reaped in StepFrame, so the count is still 1 here however fast the script
        // ends.
        EXPECT_EQ(opener.RunningLaunchers(), 1u);
        // Waits for the stand-in to finish; the frames reap it.
        for (int i = 0; i < 10000 && opener.RunningLaunchers() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            device->StepFrame();
        }
        EXPECT_EQ(opener.RunningLaunchers(), 0u);
    }
    setenv("PATH", savedPath.c_str(), 1);

    std::ifstream in(record);
    std::string count;
    std::string argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, address);
    // touch would write to the current directory, so both that and the script's folder are
    // checked.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace vellumbra
