// Mapping files, labels, duplicate bindings and the capture of a new binding on scripted devices.
#include <fstream>

#include "InputFixture.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/win/Profile.h"

using namespace inputtest;
using namespace Platform;

namespace {

// Scripted pads sit on the virtual input layer while the tests check gInputDevices, where record 0
// is the keyboard and record 1 the pad. The file tests change the pad's mapping, save it with
// SaveControlMappings, restart input and read back what came from the ini files in temporary
// folders. The duplicate and capture tests work on editMapping, which is separate from the mapping
// the poll uses. Capture tests replace the message pump with a script, so that presses happen
// inside the blocking CaptureBinding call. The last two tests run the profile functions on files
// without any device.
class Mapping : public InputTest {
protected:
    int pad_ = -1;
    // A member rather than a local, so a test can change it before StartWithPad hands it to the
    // virtual layer and can later look for its GUIDs in the file.
    VirtualJoystickDesc desc_ = Pad(7);
    void StartWithPad() {
        pad_ = VirtualInput::AddJoystick(desc_);
        Start();
        // The tests index gInputDevices[1] directly, so the pad must have landed in that record.
        ASSERT_EQ(FindRecord(desc_.instance.instanceGuid), 1);
    }
    // Restarts the game's input on the same devices.
    void Restart() {
        // The records are dropped first, so the values seen after Start were loaded or built again
        // and are not left over in memory.
        ReleaseInput();
        Start();
    }
    // SetUp points XDG_DATA_HOME at data_, so the file lies in a temporary folder that is empty at
    // the start of each test.
    std::string MappingsFile() { return data_.path() + "/Quorlan/Mirvalo/CtrlMappings.ini"; }
};

TEST_F(Mapping, SavedMappingIsFoundAfterARestart) {
    StartWithPad();
    InputDevice& d = gInputDevices[1];
    d.mapping[9] = ActionMapping{kMapAxis, kMapOwnDevice, 4, 1, {}};
    d.mapping[2] = ActionMapping{kMapHat, kMapOwnDevice, kHatUp, 0, {}};
    // An unmapped action is saved too and has to come back unmapped.
    d.mapping[17] = ActionMapping{kMapNone, 0, 0, 0, {}};
    d.useMode = 2;
    d.deadZone = 25;
    d.useFF = 0;
    d.autoReturn = 0;
    SaveControlMappings(1);
    // Saving also copies the record's mode into gUseModes; no restart is needed for that.
    EXPECT_EQ(gUseModes[1], 2);
    const std::string text = testsupport::ReadFile(MappingsFile());
    EXPECT_NE(text.find("[" + GuidString(desc_.instance.instanceGuid) + "]"), std::string::npos);
    EXPECT_NE(text.find("MyName=\"Pad 7\""), std::string::npos);
    // Keys carry the action number in two decimal digits, so action 9 is written as Action09.
    EXPECT_NE(text.find("Action09_Sign=1"), std::string::npos);
    EXPECT_EQ(text.find("Action02_Sign"), std::string::npos);  // analog actions keep no sign

    Restart();
    const InputDevice& r = gInputDevices[1];
    EXPECT_EQ(r.useMode, 2);
    EXPECT_EQ(gUseModes[1], 2);
    EXPECT_EQ(r.deadZone, 25);
    EXPECT_EQ(r.autoReturn, 0);
    EXPECT_EQ(r.mapping[9].Typ, kMapAxis);
    EXPECT_EQ(r.mapping[9].Index, 4);
    EXPECT_EQ(r.mapping[9].Sign, 1);
    EXPECT_EQ(r.mapping[2].Typ, kMapHat);
    EXPECT_EQ(r.mapping[17].Typ, kMapNone);
    // The mappings were entered with empty labels, so these texts were made from the bindings: "^"
    // for kHatUp, "-" for Sign 1 on axis 4.
    EXPECT_STREQ(r.mapping[2].Label, "^ Hat Switch");
    EXPECT_STREQ(r.mapping[9].Label, "- Y Rotation");
    EXPECT_STREQ(r.mapping[17].Label, "---");
    // The keyboard kept its defaults: nothing was saved for it.
    EXPECT_EQ(gInputDevices[0].mapping[0].Index, kKeyLeft);
}

TEST_F(Mapping, NewInstanceOfASavedProductTakesItsMapping) {
    StartWithPad();
    gInputDevices[1].mapping[12] = ActionMapping{kMapKey, kMapOwnDevice, 11, 0, {}};
    SaveControlMappings(1);
    ReleaseInput();
    // Reset removes the keyboard along with the pad, so the system devices must be added again.
    // ReleaseInput comes before it, while the devices still exist.
    VirtualInput::Reset();
    VirtualInput::AddSystemDevices();
    VirtualJoystickDesc other = desc_;
    // Only the instance GUID and the name change. The saved section bears the old instance GUID,
    // so the match has to come from the product GUID.
    other.instance.instanceGuid = MakeGuid(0x99);
    std::strcpy(other.instance.instanceName, "Same pad, other port");
    VirtualInput::AddJoystick(other);
    // Product texts compare ignoring case.
    std::string text = testsupport::ReadFile(MappingsFile());
    const std::string product = GuidString(desc_.instance.productGuid);
    std::string lower = product;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The product GUID of Pad(7) begins with the hex digits ABCD0007, so it has letters whose case
    // can differ. If the text were not in the file, find would give npos and replace would throw.
    text.replace(text.find(product), product.size(), lower);
    testsupport::WriteFile(MappingsFile(), text);
    Start();
    // The built-in mapping gives action 12 the keyboard key kKeyB, so index 11 on the pad itself
    // can only come from the saved section.
    EXPECT_EQ(gInputDevices[1].mapping[12].Index, 11);
    EXPECT_EQ(gInputDevices[1].mapping[12].Device, kMapOwnDevice);
}

TEST_F(Mapping, SectionWithExistZeroCountsAsMissing) {
    StartWithPad();
    gInputDevices[1].mapping[12] = ActionMapping{kMapKey, kMapOwnDevice, 11, 0, {}};
    SaveControlMappings(1);
    const std::string section = GuidString(desc_.instance.instanceGuid);
    // Only the Exist flag changes; index 11 is still in the section, and the 5 expected below
    // shows that it is no longer used.
    ASSERT_TRUE(ProfileWriteString(section.c_str(), "Exist", "0", MappingsFile().c_str()));
    // The fallback file of the program folder then speaks for the device.
    testsupport::WriteFile(program_.file("CtrlDefaults.ini"),
                           "[AnyName]\nExist=1\nProdGuid=\"" + GuidString(desc_.instance.productGuid) +
                               "\"\nAction12_Typ=0\nAction12_Device=1\nAction12_Index=5\n");
    Restart();
    EXPECT_EQ(gInputDevices[1].mapping[12].Index, 5);
    EXPECT_EQ(gInputDevices[1].mapping[0].Typ, kMapNone);  // the section's own (missing) keys
    // A missing DeadZone key reads as 2, not as the 10 of the built-in mapping.
    EXPECT_EQ(gInputDevices[1].deadZone, 2);
    // Without any file the built-in mapping stays.
    std::remove(program_.file("CtrlDefaults.ini").c_str());
    Restart();
    EXPECT_EQ(gInputDevices[1].mapping[12].Index, kKeyB);
    EXPECT_FALSE(LoadControlMappings(1));
    // Records run from 0 to 3, so index 4 is one past the end and has to be turned down.
    EXPECT_FALSE(LoadControlMappings(4));
    EXPECT_FALSE(LoadControlMappings(3));  // no device in that record
}

TEST_F(Mapping, OutOfRangeValuesFromTheFileAreIgnored) {
    StartWithPad();
    const std::string section = GuidString(desc_.instance.instanceGuid);
    // Several values sit just past a limit: axis 8 where 7 is the last, hat direction 4 where 3 is
    // the last, button 32. Keyboard index 255 is still in range and must be kept.
    testsupport::WriteFile(MappingsFile(), "[" + section +
                                               "]\nExist=1\nUseMode=9\nDeadZone=500\nUseFF=7\n"
                                               "Action00_Typ=7\n"                                          // no such kind
                                               "Action01_Typ=0\nAction01_Device=0\nAction01_Index=999\n"   // key
                                               "Action02_Typ=0\nAction02_Device=1\nAction02_Index=32\n"    // button
                                               "Action03_Typ=1\nAction03_Device=1\nAction03_Index=8\n"     // axis
                                               "Action06_Typ=2\nAction06_Device=1\nAction06_Index=4\n"     // hat
                                               "Action07_Typ=0\nAction07_Device=5\nAction07_Index=1\n"     // device
                                               "Action08_Typ=1\nAction08_Device=1\nAction08_Index=-3\n"
                                               "Action09_Typ=1\nAction09_Device=1\nAction09_Index=7\nAction09_Sign=-4\n"
                                               "Action10_Typ=0\nAction10_Device=0\nAction10_Index=255\n");
    Restart();
    const InputDevice& d = gInputDevices[1];
    // A bad entry unmaps its own action only; actions 9 and 10 of the same section are still read.
    for (int a : {0, 1, 2, 3, 6, 7, 8}) EXPECT_EQ(d.mapping[a].Typ, kMapNone) << a;
    EXPECT_EQ(d.mapping[9].Typ, kMapAxis);
    // Sign is brought to 0 or 1: the -4 in the file becomes 1.
    EXPECT_EQ(d.mapping[9].Sign, 1);
    EXPECT_EQ(d.mapping[10].Index, 255);
    // The settings are corrected in different ways: mode 9 falls back to 0, while a dead zone of
    // 500 is cut to 100.
    EXPECT_EQ(d.useMode, 0);
    EXPECT_EQ(d.deadZone, 100);
    EXPECT_EQ(d.useFF, 0);  // asked for, but the pad plays no effects
    EXPECT_EQ(d.effectsCreated, 0);
    // The poll runs on what was read without touching anything out of range.
    Poll(3);
    // A label that cannot be looked up shows the type and the index in two hex digits. Index 7
    // passes the loader's range check, but axisMask 0x3F gives this pad only axes 0 to 5.
    EXPECT_STREQ(d.mapping[9].Label, "?1#$07?");  // the pad has no eighth axis
}

TEST_F(Mapping, DeviceNamesCannotAddLinesToTheFile) {
    // The name holds a line break, a section header and a quote, each of which could end the
    // quoted MyName value early. It is set before StartWithPad adds the pad.
    std::strcpy(desc_.instance.instanceName, "Evil\r\n[Injected]\nExist=1\"");
    StartWithPad();
    SaveControlMappings(1);
    const std::string text = testsupport::ReadFile(MappingsFile());
    EXPECT_EQ(text.find("\n[Injected]"), std::string::npos);
    char names[kSectionNamesSize];
    const uint32_t used = ProfileGetSectionNames(names, sizeof names, MappingsFile().c_str());
    // The returned length counts the zero after each name but not the extra one that closes the
    // list, so a single section gives its name plus one zero.
    EXPECT_EQ(std::string(names, used), GuidString(desc_.instance.instanceGuid) + '\0');
}

TEST_F(Mapping, KeyboardLabelsAndFailedLookups) {
    Start();
    GetActionLabel(0, false);
    EXPECT_STREQ(gInputDevices[0].mapping[0].Label, "Key CB");
    EXPECT_STREQ(gInputDevices[0].mapping[4].Label, "---");
    // Action 3 has a valid key by default; changing the index alone makes the name lookup fail and
    // brings out the placeholder text.
    gInputDevices[0].mapping[3].Index = 0xFE;  // a code no key has
    GetActionLabel(0, false);
    EXPECT_STREQ(gInputDevices[0].mapping[3].Label, "?0#$fe?");
}

TEST_F(Mapping, DuplicateBindingsFollowThePairAndSignRules) {
    StartWithPad();
    ActionMapping* e = gInputDevices[1].editMapping;
    // The pad's default bindings are cleared first, since they could count as duplicates and
    // change the returned action.
    for (int i = 0; i < kActionCount; ++i) e[i] = ActionMapping{};
    e[0] = ActionMapping{kMapAxis, kMapOwnDevice, 0, 0, {}};
    e[1] = ActionMapping{kMapAxis, kMapOwnDevice, 0, 0, {}};
    e[9] = ActionMapping{kMapAxis, kMapOwnDevice, 0, 1, {}};
    e[12] = ActionMapping{kMapAxis, kMapOwnDevice, 0, 0, {}};
    // Steer left onto axis 0: the partner keeps it, every other user loses it whatever its sign.
    EXPECT_EQ(RemoveDuplicateBindings(0, 1, kMapAxis, kMapOwnDevice, 0, 0), 9);
    EXPECT_EQ(e[1].Typ, kMapAxis);
    EXPECT_EQ(e[9].Typ, kMapNone);
    EXPECT_EQ(e[12].Typ, kMapNone);

    // Between digital actions the opposite sign of one axis is no duplicate.
    e[9] = ActionMapping{kMapAxis, kMapOwnDevice, 3, 1, {}};
    e[10] = ActionMapping{kMapAxis, kMapOwnDevice, 3, 0, {}};
    // Action 11 takes axis 3 with Sign 0. Action 10 has the same sign and loses it; action 9 has
    // Sign 1, the other half of the axis, and stays.
    EXPECT_EQ(RemoveDuplicateBindings(11, 1, kMapAxis, kMapOwnDevice, 3, 0), 10);
    EXPECT_EQ(e[9].Typ, kMapAxis);
    EXPECT_EQ(e[10].Typ, kMapNone);

    // A button is unique in the whole table, pairs included.
    e[2] = ActionMapping{kMapKey, kMapOwnDevice, 4, 0, {}};
    e[3] = ActionMapping{kMapKey, kMapOwnDevice, 4, 0, {}};
    // Actions 2 and 3 could share an axis as a pair, but not a button. The action being bound, 3,
    // is itself left alone.
    EXPECT_EQ(RemoveDuplicateBindings(3, 1, kMapKey, kMapOwnDevice, 4, 0), 2);
    EXPECT_EQ(e[3].Typ, kMapKey);
    // Index 4 on the keyboard is another input than button 4 of the pad, so nothing is removed and
    // the result is -1. Record 9 in the next call does not exist and gives -1 as well.
    EXPECT_EQ(RemoveDuplicateBindings(3, 1, kMapKey, kMapKeyboard, 4, 0), -1);
    EXPECT_EQ(RemoveDuplicateBindings(3, 9, kMapKey, kMapKeyboard, 4, 0), -1);
}

// Capture runs its own poll loop; the scripted player acts through the message pump hook, which
// the poll calls once per pass.
struct Script {
    int pass = 0;
    int pad = -1;
    // A plain function pointer, so the step lambdas cannot capture; whatever they need reaches
    // them through the Script argument.
    void (*step)(Script&) = nullptr;
};
// Global because the pump hook takes no argument through which a script could be passed.
Script gScript;

void RunScript() {
    // Counted before the step runs, so the first pass a step sees is 1.
    ++gScript.pass;
    if (gScript.step) gScript.step(gScript);
}

class Capture : public Mapping {
protected:
    void Begin(void (*step)(Script&)) {
        StartWithPad();
        gScript = Script{};
        gScript.pad = pad_;
        gScript.step = step;
        // Hooked in after StartWithPad, whose two polls would otherwise use up passes 1 and 2.
        // TearDown puts the normal pump back.
        gInputMessagePump = RunScript;
        // With an empty edit table, the action CaptureBinding returns can only be one the test
        // bound itself.
        for (ActionMapping& m : gInputDevices[1].editMapping) m = ActionMapping{};
    }
};

TEST_F(Capture, ButtonPressedAfterTheReleaseWaitIsBound) {
    Begin([](Script& s) {
        // Held at the start (must be let go first), then button 6 pressed and released.
        VirtualInput::SetButton(s.pad, 2, s.pass < 3);
        VirtualInput::SetButton(s.pad, 6, s.pass >= 5 && s.pass < 7);
    });
    gInputDevices[1].editMapping[20] = ActionMapping{kMapKey, kMapOwnDevice, 6, 0, {}};
    // Action 20 held button 6, so it loses the button and is returned as the action that was
    // displaced.
    EXPECT_EQ(CaptureBinding(1, 9), 20);
    const ActionMapping& m = gInputDevices[1].editMapping[9];
    EXPECT_EQ(m.Typ, kMapKey);
    EXPECT_EQ(m.Device, kMapOwnDevice);
    EXPECT_EQ(m.Index, 6);
    EXPECT_STREQ(m.Label, "Button 6");
    EXPECT_EQ(gInputDevices[1].editMapping[20].Typ, kMapNone);
    EXPECT_GE(gScript.pass, 7);  // waited for the release before returning
    // The active table is the controls screen's to change.
    EXPECT_EQ(gInputDevices[1].mapping[9].Index, 2);
}

TEST_F(Capture, EscapeUnmapsInsteadOfBinding) {
    // Pass 1 stays idle, so the key goes down after the wait for released inputs and counts as a
    // new press.
    Begin([](Script& s) { VirtualInput::SetKey(kKeyEscape, s.pass == 2); });
    gInputDevices[1].editMapping[9] = ActionMapping{kMapKey, kMapOwnDevice, 3, 0, {}};
    EXPECT_EQ(CaptureBinding(1, 9), -1);
    EXPECT_EQ(gInputDevices[1].editMapping[9].Typ, kMapNone);
    EXPECT_STREQ(gInputDevices[1].editMapping[9].Label, "---");
}

TEST_F(Capture, KeyboardKeyBindsForAController) {
    Begin([](Script& s) { VirtualInput::SetKey(kKeyH, s.pass == 2); });
    EXPECT_EQ(CaptureBinding(1, 17), -1);
    const ActionMapping& m = gInputDevices[1].editMapping[17];
    EXPECT_EQ(m.Typ, kMapKey);
    // Pad buttons and keyboard keys share the type kMapKey; only Device tells them apart.
    EXPECT_EQ(m.Device, kMapKeyboard);
    EXPECT_EQ(m.Index, kKeyH);
}

TEST_F(Capture, OffCentreAxisBindsOnlyWhenItMovesFromWhereItRested) {
    Begin([](Script& s) {
        // Axis 2 rests at -1 (a trigger); small wobble, then a push of axis 2 and a pull of axis 1.
        VirtualInput::SetAxis(s.pad, 2, s.pass < 4 ? -1.0f : -0.8f);
        VirtualInput::SetAxis(s.pad, 1, s.pass >= 6 ? -0.3f : 0.0f);
    });
    EXPECT_EQ(CaptureBinding(1, 10), -1);
    const ActionMapping& m = gInputDevices[1].editMapping[10];
    EXPECT_EQ(m.Typ, kMapAxis);
    EXPECT_EQ(m.Index, 1);
    EXPECT_EQ(m.Sign, 1);  // pulled to the negative side
    EXPECT_STREQ(m.Label, "- Y Axis");
}

TEST_F(Capture, HatDirectionIsBoundButNotADiagonal) {
    // Pass 2 points at 45 degrees, between up and right, and binds nothing; pass 3 points left and
    // is bound; after that the hat is centred, which ends the wait for its release.
    Begin([](Script& s) { VirtualInput::SetPov(s.pad, 0, s.pass == 2 ? 4500 : s.pass == 3 ? 27000 : kPovCentred); });
    EXPECT_EQ(CaptureBinding(1, 2), -1);
    EXPECT_EQ(gInputDevices[1].editMapping[2].Typ, kMapHat);
    EXPECT_EQ(gInputDevices[1].editMapping[2].Index, kHatLeft);
    EXPECT_STREQ(gInputDevices[1].editMapping[2].Label, "< Hat Switch");
}

TEST_F(Capture, QuittingEndsTheWait) {
    Begin([](Script& s) {
        // The key never comes up, so the wait for released inputs could not end by itself.
        VirtualInput::SetKey(kKeyA, true);  // held throughout
        if (s.pass == 3) gQuitRequested = 1;
    });
    EXPECT_EQ(CaptureBinding(1, 9), 1);
    EXPECT_EQ(gScript.pass, 3);
}

TEST(SectionNames, ListInFileOrderAndStopBeforeAnOverflow) {
    testsupport::TempDir dir;
    const std::string path = dir.file("names.ini");
    // The nameless section is left out of the list, and the blanks around Two are trimmed.
    testsupport::WriteFile(path, "[One]\na=1\n[]\n[ Two ]\n[Three]\n");
    char out[64];
    uint32_t n = ProfileGetSectionNames(out, sizeof out, path.c_str());
    // The length is 4 + 4 + 6 = 14 with a zero after each name; n + 1 takes in the closing zero as
    // well.
    EXPECT_EQ(std::string(out, n + 1), std::string("One\0Two\0Three\0\0", 15));
    // One and Two with their zeros take 8 bytes and the closing zero the ninth. Three would not
    // fit in 10, so it is left out whole rather than cut short.
    n = ProfileGetSectionNames(out, 10, path.c_str());
    EXPECT_EQ(std::string(out, n + 1), std::string("One\0Two\0\0", 9));
    n = ProfileGetSectionNames(out, sizeof out, dir.file("missing.ini").c_str());
    EXPECT_EQ(n, 0u);
    // Even an empty list is written with two zeros, so a caller walking the names stops at once.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(ProfileBatch, SeveralKeysInOneWriteEqualOneWriteEach) {
    testsupport::TempDir dir;
    const std::string start = "; kept\r\n[A]\r\nx=1\r\ngone=2\r\n\r\n[B]\r\ny=3\r\n";
    // One batch changes a key, adds two, deletes one through a null value and names x again in the
    // other case, so the order of the entries matters.
    const ProfileEntry entries[] = {{"x", "10"}, {"new", "\"q\""}, {"gone", nullptr}, {"X", "11"}, {"tail", "t"}};
    // The three sections are one in the middle of the file, one that differs from [B] only in
    // case, and one the file does not have.
    for (const char* section : {"A", "b", "Fresh"}) {
        const std::string one = dir.file(std::string("one_") + section + ".ini");
        const std::string batch = dir.file(std::string("batch_") + section + ".ini");
        testsupport::WriteFile(one, start);
        testsupport::WriteFile(batch, start);
        for (const ProfileEntry& e : entries) ASSERT_TRUE(ProfileWriteString(section, e.key, e.value, one.c_str()));
        ASSERT_TRUE(ProfileWriteStrings(section, entries, 5, batch.c_str()));
        // Single writes serve as the reference, and whole files are compared, so the comment,
        // blank lines and line ends count too.
        EXPECT_EQ(testsupport::ReadFile(batch), testsupport::ReadFile(one)) << section;
    }
    EXPECT_FALSE(ProfileWriteStrings("A", nullptr, 2, dir.file("x.ini").c_str()));
    EXPECT_TRUE(ProfileWriteStrings("A", nullptr, 0, dir.file("x.ini").c_str()));
    EXPECT_FALSE(testsupport::FileExists(dir.file("x.ini")));  // nothing to write
}

}  // namespace
