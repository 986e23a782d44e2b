/*
 * Tests that a screen opened by name runs the function registered under that name, handing on the
 * caller's number. The first test registers its own openers and reads back what they did; the
 * second only looks names up and opens nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/Element.h"
#include "shell/ScreenRegistry.h"

namespace {

struct TestRoot : TalGui::Element {
    TestRoot() : Element(nullptr, nullptr) {}
};

// The openers capture nothing, so they report through these two globals.
std::string gOpened;
int32_t gOpenedValue = -1;

TEST(ScreenRegistry, OpensByNameIgnoringCaseAndOnlyWhatIsRegistered) {
    TestRoot root;
    ASSERT_TRUE(RegisterScreen("RegistryTestA", [](TalGui::Element*, int32_t v) { gOpened = "A", gOpenedValue = v; }));
    struct Case {
        const char* name;
        TalGui::Element* root;
        bool opens;
        const char* opened;
    };
    const Case cases[] = {
        {"RegistryTestA", &root, true, "A"},
        {"registrytesta", &root, true, "A"},
        {"RegistryTestB", &root, false, ""},
        {"RegistryTestA", nullptr, false, ""},
        {nullptr, &root, false, ""},
    };
    for (const Case& c : cases) {
        // Reset for each case, or a refused open would still show the "A" of the case before.
        gOpened.clear();
        gOpenedValue = -1;
        EXPECT_EQ(OpenScreen(c.name, c.root, 7), c.opens) << (c.name ? c.name : "(null)");
        EXPECT_EQ(gOpened, c.opened);
        if (c.opens) EXPECT_EQ(gOpenedValue, 7);
    }
    // A second registration of a name replaces its opener.
    ASSERT_TRUE(RegisterScreen("REGISTRYTESTA", [](TalGui::Element*, int32_t) { gOpened = "A2"; }));
    // gOpened is still empty from the last refused case, so "A2" can only come from the new
    // opener.
    EXPECT_TRUE(OpenScreen("RegistryTestA", &root));
    EXPECT_EQ(gOpened, "A2");
    EXPECT_FALSE(RegisterScreen("", [](TalGui::Element*, int32_t) {}));
    EXPECT_FALSE(RegisterScreen(nullptr, [](TalGui::Element*, int32_t) {}));
}

// The front end registers every screen the shell opens by name.
TEST(ScreenRegistry, TheFrontEndRegistersEveryScreenTheShellOpens) {
    for (const char* name : {kScreenStartup, kScreenLostPort, kScreenLostDefaultPort, kScreenBadDisc, kScreenEngineMenu,
                             kScreenLoading, kScreenCaseGoesOn, kScreenCasesMain, kScreenMissionGoal, kScreenRaceResults})
        EXPECT_TRUE(ScreenRegistered(name)) << name;
    // Shows that the lookup can also say no, without which the loop above would prove little.
    EXPECT_FALSE(ScreenRegistered("NoSuchScreen"));
}

}  // namespace
