// The car choice: the car list (classes switched with left and right, a picture of the focused car)
// and the car view of a single race (one car large in the chosen paint; up and down step the cars
// of the class, left and right the paints). Confirm stores the car and opens the loading screen.
#include <cstring>
#include <string>

#include "Platform/win/Paths.h"
#include "frontend/CareerScreens.h"
#include "frontend/ChoiceWidgets.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/Font.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "frontend/Profiles.h"
#include "race/RaceData.h"
#include "shell/FrontEndInterface.h"

// The car view steps paint through 0 to kPaintCount - 1 and ShowCar uses it unchecked as an index
// into gPaintColourTable, so the two counts must agree.
static_assert(kPaintCount == kPaintRowCount, "the car view steps through every paint row");

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr float kFadeTime = 0.2f;
constexpr const char* kCarImageFolder = "CarImages";

// Null without a front end or without race data, so callers test the result before they use it.
RaceData* Race() { return gFrontEnd ? gFrontEnd->raceData : nullptr; }
MissionsCasesData* Career() { return gFrontEnd ? gFrontEnd->missionsCasesData : nullptr; }
// Without race data the kind falls back to a single race, which keeps ConfirmCar away from the
// career data.
int32_t GameKind() { return Race() ? Race()->gameKind : kKindSingleRace; }

// Without career data no car counts as released: the list shows its rows as locked and confirm
// refuses them.
bool CarReleased(int32_t car) { return Career() && Career()->IsCarReleased(car); }

// The car preselection file's car, when it matched one, else the car of the race data.
int32_t PreferredCar() {
    // Only ids from 1 up count as a preselection. Car 0 can still come from the race data, and is
    // also the answer when there is none.
    if (gFrontEndValue >= 1) return gFrontEndValue;
    return Race() ? Race()->playerCarRow : 0;
}

// The case-car mark of a car: set while an open case allows it.
bool CaseCar(int32_t car) {
    // The filter is indexed by car id. An id below 0 or beyond its end counts as unmarked, and the
    // test for a negative id has to come before the cast to size_t.
    const MissionsCasesData* career = Career();
    return career && car >= 0 && car < static_cast<int32_t>(career->carFilter.size()) &&
           career->carFilter[static_cast<size_t>(car)] == 1;
}

// Both car screens call this from their destructors, so it runs however the screen was left. It
// does nothing when the career data is gone.
void ForgetCaseCars() {
    if (MissionsCasesData* career = Career()) career->BuildCaseCarFilter(true);
}

// The car is accepted: the race data (or the running case) takes it and the race loads.
void ConfirmCar(TalGui::Dialog* screen, int32_t car) {
    screen->PlaySound(kSoundConfirm);
    if (RaceData* race = Race()) {
        // Stored before BuildField runs on the same race data, so the field is built with the new
        // car in place.
        race->playerCarRow = car;
        if (race->gameKind == kKindSingleRace) race->BuildField(ProfileFieldChoices());
    }
    // Every kind but the single race passes here, split screen included.
    if (GameKind() != kKindSingleRace) {
        if (MissionsCasesData* career = Career()) {
            career->StartCarIndex = car;
            // An index outside the list means there is no running case to update; the start car
            // stored above and the sorting below still apply.
            const int32_t index = career->currentCase;
            if (index >= 0 && index < static_cast<int32_t>(career->cases.size()))
                career->cases[static_cast<size_t>(index)].chosenCar = car;
            // The open cases depend on the car: the start locations are marked and ordered anew.
            career->SortLocations();
        }
    }
    // A case drives its next mission in the chosen car; a race without a case just loads.
    const int32_t kind = GameKind();
    // The order of the tests matters: StartCaseMission has side effects and is not called for a
    // single race or split screen. For the other kinds a false result falls back to the plain
    // loading screen.
    if (kind == kKindSingleRace || kind == kKindSplitScreen || !StartCaseMission(GuiRoot(screen)))
        NewLoading1(GuiRoot(screen));
    // Killed last, because the calls above still find the GUI root through this screen.
    screen->Kill();
}

// Opens the screen that leads to this one for the current game kind, then kills this one. A kind
// without a label in the switch leaves the screen open. carList tells the two callers apart in a
// single race: the car list returns to NewTrackSel1, the car view to NewTrackSel2.
void BackFromCar(TalGui::Dialog* screen, bool carList) {
    screen->PlaySound(kSoundBack);
    TalGui::Element* root = GuiRoot(screen);
    switch (GameKind()) {
        case kKindCase: NewCaseDiffi(root); break;
        case kKindCaseAtLocation: NewTargetSel1(root); break;
        case kKindSingleRace:
            if (carList)
                NewTrackSel1(root);
            else
                NewTrackSel2(root);
            break;
        default: return;
    }
    screen->Kill();
}

// Sliding tiles of the car-list collage on its 512 x 512 sheet. The last one slides in over the
// picture frame.
constexpr SheetTile kCollage[] = {
    {849, 356, 134, 200, 227, 219, 0.62f, 0.1f}, {1001, 362, 131, 194, 371, 219, 0.72f, 0.1f},
    {760, 596, 437, 88, 6, 6, 0.12f, 0.1f},       {970, 423, 38, 175, 179, 105, 0.52f, 0.1f},
    {780, 350, 49, 260, 5, 105, 0.62f, 0.1f},     {715, 535, 253, 101, 226, 106, 0.42f, 0.1f},
    {703, 419, 46, 216, 65, 105, 0.22f, 0.1f},    {1153, 452, 47, 188, 121, 105, 0.32f, 0.1f},
};
// Taken from the table, so an added tile is counted by itself. The constructor splits the count
// into all but the last and the last, here 7 and 1.
constexpr int kCollageCount = static_cast<int>(std::size(kCollage));

// Converts the tiles on the first call and returns the same static buffer from then on, so the
// pointer stays valid after a screen is gone and callers must not free it.
const float* CollageRecords() {
    static float records[kCollageCount * kTileFloats];
    static bool built = false;
    if (!built) {
        TileRecords(kCollage, kCollageCount, 512.0f, 512.0f, records);
        built = true;
    }
    return records;
}

}  // namespace

// Drops everything up to the first backslash and puts the picture folder in its place: "A\B"
// becomes "CarImages\B", while "A\B\C" keeps its inner folder as "CarImages\B\C". On false, out is
// left as it was.
bool CarImagePath(const std::string& reference, std::string& out) {
    const size_t slash = reference.find('\\');
    const std::string name = slash == std::string::npos ? reference : reference.substr(slash + 1);
    // A name from the data set must stay inside the picture folder.
    std::string checked;
    // The checked path serves only as the test; the caller gets the relative path built on the
    // next line.
    if (name.empty() || !Platform::SafeGamePath(kCarImageFolder, name, checked)) return false;
    out = std::string(kCarImageFolder) + "\\" + name;
    return true;
}

// ---- car list ---------------------------------------------------------------------------------------

FE_CarSel1::FE_CarSel1(TalGui::Element* parent, const IdList* filter) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.caption = "[13]";
    background = NewBackGround(this, bg);
    TalGui::AddFadingImage("Animations\\CarSel_BG.tga", {700.0f, 300.0f}, background);
    TalGui::AddSlidingImages(kCollageCount - 1, CollageRecords(), background, "Animations\\CarSel.tga");

    // Created after the first seven collage tiles and before the last, because the last tile has
    // to slide in over the frame. The animators below belong to the frame, and the car pictures
    // are added to it later by OnFocusGained.
    pictureFrame = new TalGui::Elem_Ghost(background, gui);
    pictureFrame->x = 731.0f;
    pictureFrame->y = 440.0f;
    pictureFrame->w = 514.0f;
    pictureFrame->h = 250.0f;
    TalGui::FE_ImageAnim* slide = TalGui::NewImageAnim();
    slide->mode = 3;
    slide->delay = 0.04f;
    slide->duration = 0.2f;
    pictureFrame->AddAnimator(slide);
    pictureFrame->AddAnimator(new TalGui::FE_SizeChildsToParentAnim());
    auto* terminate = new TalGui::FE_TerminatePrevAnim();
    pictureFrame->AddAnimator(terminate);
    TalGui::IAnimator::WaitFor(terminate, slide);
    pictureFrame->AddAnimator(new TalGui::FE_KillZeroAlphaChildsAnim());

    // Skips seven records of kTileFloats floats each to reach the eighth tile.
    TalGui::AddSlidingImages(1, CollageRecords() + (kCollageCount - 1) * kTileFloats, background,
                             "Animations\\CarSel.tga");
    classText = NewFittedText(background, {450.0f, 110.0f}, {0.0f, 50.0f}, kMenuFontBold, "Car class", kMenuTextColour, 17);
    // Has to be set before Build, which takes it as the car to start from. It also stays as the
    // current car when nothing is listed.
    currentCar = PreferredCar();
    cars.Build(gFrontEnd ? gFrontEnd->dataSet : nullptr, filter, currentCar, false);
    // With a single class there is nothing to switch to; the button handler refuses left and right
    // under the same limit.
    if (cars.GroupCount() >= 2) AddGroupArrows(background, classText, leftArrow, rightArrow);
    BuildCarList();
    // Without a listed car the screen shows its caption and offers only the way back.
    if (!list) FocusElement(this);
}

FE_CarSel1::~FE_CarSel1() {
    ForgetCaseCars();
    cars.Clear();
}

// Called at the start and after each change of class. Without a current class it returns before
// touching list, and the constructor tests for that. The selected row handed over is the one
// OnFocusGained last stored for this class, so coming back to a class returns to the same car.
void FE_CarSel1::BuildCarList() {
    const CarGroup* group = cars.CurrentGroup();
    if (!group) return;
    ListParams rows;
    rows.screen = this;
    ReplaceChoiceList(background, list, rows, group->count, group->selected);
}

// A row without an entry becomes an empty, unreleased row. The two marks exclude each other: a car
// that an open case allows but that is not released gets only the ${Schloss} mark.
TalGui::Element* FE_CarSel1::ListParams::CreateRow(TalGui::Elem_List1* owner, TalGui::Point position,
                                                   TalGui::Point size, int32_t row) {
    const CarEntry* e = screen ? screen->cars.GroupEntry(row) : nullptr;
    std::string text = e ? e->name : std::string();
    const bool released = e && CarReleased(e->id);
    if (e && released && CaseCar(e->id)) text += " ${FChen}";
    if (e && !released) text += " ${Schloss}";
    return NewChoiceRow(owner, position, size, text, released);
}

// Keeps the class name, the current car and the picture in step with the focused row. Focus on
// anything but a row of this list, or while the screen closes, changes none of them, but the base
// class is told in every case.
void FE_CarSel1::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    CarGroup* group = cars.CurrentGroup();
    if (!closing && group && list && newFocus && newFocus->parent == list && newFocus->id >= 1 && newFocus->id - 1 < group->count) {
        // Row ids start at 1, and a class is a run of entries starting at first. With first 10,
        // the row with id 3 gives r = 2 and entry 12.
        const int32_t r = newFocus->id - 1;
        const CarEntry& e = cars.entries[static_cast<size_t>(group->first + r)];
        if (classText) {
            // The text is set and fitted before the arrows are placed, since they are placed
            // relative to it.
            classText->SetText(e.className.c_str());
            classText->FitToText();
            PlaceGroupArrows(classText, leftArrow, rightArrow);
        }
        // This is the car that confirm takes.
        currentCar = e.id;
        group->selected = r;
        if (pictureFrame) {
            // Read before the new picture is created, because that one becomes a child of the same
            // frame and would otherwise be taken for the old one.
            TalGui::Element* oldPicture = pictureFrame->lastChild;
            std::string path;
            TalGui::Elem_Image* picture =
                CarImagePath(e.picture, path)
                    ? TalGui::NewElemImage(pictureFrame, {0.0f, 0.0f}, {pictureFrame->w, pictureFrame->h}, path.c_str())
                    : nullptr;
            // The old picture fades out even when the new car has none, which leaves the frame
            // empty. The first picture has nothing to replace and gets no fade of its own.
            if (oldPicture) {
                FadeOutPicture(oldPicture, kFadeTime);
                if (picture) FadeInPicture(picture, kFadeTime);
            }
        }
    }
    Dialog::OnFocusGained(oldFocus, newFocus, slot);
}

void FE_CarSel1::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    switch (button) {
        case TalGui::kButtonConfirm:
            // The test for a listed car is needed because currentCar keeps the preferred car even
            // when the list is empty.
            if (!cars.CurrentCar() || !CarReleased(currentCar)) return;
            ConfirmCar(this, currentCar);
            return;
        case TalGui::kButtonBack: BackFromCar(this, true); return;
        case TalGui::kButtonLeft:
        case TalGui::kButtonRight: {
            const int32_t count = cars.GroupCount();
            if (count < 2) return;
            PlaySound(kSoundScroll);
            // The last argument is true for right and false for left.
            cars.currentGroup = TalGui::CycledIndex(cars.currentGroup, count, button != TalGui::kButtonLeft);
            // Builds the rows of the class chosen just above, so the index has to change first.
            // The heading and picture are not touched here; they follow when a row of the new list
            // gains the focus.
            BuildCarList();
            return;
        }
        default: return;
    }
}

// ---- car view ---------------------------------------------------------------------------------------

FE_CarSel2::FE_CarSel2(TalGui::Element* parent, const IdList* filter) : Dialog(parent, parent ? parent->gui : nullptr) {
    background = NewBackGround(this, BackGroundParams{});
    TalGui::NewElemImage(background, {-22.0f, 52.0f}, {535.92f, 182.56f}, "Logos\\Logo_Brakk2.tga");
    carName = NewFittedText(background, {521.0f, 73.0f}, {0.0f, 42.0f}, kMenuFont, "Car class", kWhite, 16);
    paintName = NewFittedText(background, {521.0f, 115.0f}, {160.0f, 32.0f}, kMenuFont, "Farbe", kCaptionColour, 16);
    currentCar = PreferredCar();
    // The stored choice is checked here because ShowCar indexes the paint table with it directly;
    // a value outside the table becomes the first paint.
    paint = static_cast<int32_t>(gCarChoice[1]);
    if (paint < 0 || paint >= kPaintCount) paint = 0;
    cars.Build(gFrontEnd ? gFrontEnd->dataSet : nullptr, filter, currentCar, false);
    changeCar = NewFittedText(background, {113.0f, 270.0f}, {160.0f, 42.0f}, kMenuFont, "Change Car", kCaptionColour, 32);
    // The four numbers after the size differ for each of the four arrows and cover the four
    // quarters of a unit square, one per direction.
    NewArrowImage(changeCar, {-52.0f, -11.0f}, 32.0f, 0.0f, 0.5f, 0.5f, 1.0f, false);
    NewArrowImage(changeCar, {-52.0f, 21.0f}, 32.0f, 0.5f, 0.5f, 1.0f, 1.0f, false);
    changeColour =
        NewFittedText(background, {113.0f, 318.0f}, {160.0f, 42.0f}, kMenuFont, "Change Color", kCaptionColour, 32);
    NewArrowImage(changeColour, {-68.0f, 5.0f}, 32.0f, 0.0f, 0.0f, 0.5f, 0.5f, false);
    NewArrowImage(changeColour, {-36.0f, 5.0f}, 32.0f, 0.5f, 0.0f, 1.0f, 0.5f, false);
    confirmText = NewFittedText(background, {113.0f, 414.0f}, {160.0f, 42.0f}, kMenuFont, "[1033]", kCaptionColour, 33);
    if (confirmText) {
        confirmText->AddAnimator(new TalGui::FE_FocusAnim());
        // The confirm text is the element that takes the focus; if it could not be created, the
        // screen itself takes it below.
        confirmText->flags |= TalGui::kFlagFocusReachable;
    }
    // Needs the car list, a valid paint and the text elements, so it comes after all of them.
    ShowCar();
    if (confirmText)
        FocusElement(confirmText);
    else
        FocusElement(this);
}

FE_CarSel2::~FE_CarSel2() {
    ForgetCaseCars();
    cars.Clear();
}

// Without a listed car the view keeps its placeholders and shows no picture; confirm refuses.
void FE_CarSel2::ShowCar() {
    // The old picture is held aside and the member cleared first, so that a car without a picture
    // leaves null and not a pointer to a killed element. The old one goes only at the end, after
    // its replacement exists.
    TalGui::Element* old = picture;
    picture = nullptr;
    const CarEntry* e = cars.CurrentCar();
    const PaintRow& row = gPaintColourTable[paint];
    if (e) {
        currentCar = e->id;
        if (carName) carName->SetText(e->name.c_str());
        if (paintName) paintName->SetText(row.name);
        std::string base;
        if (CarImagePath(e->viewName, base)) {
            // The lowest byte of a paint value only tells metallic from plain; it picks the image
            // and is not part of the colour.
            const bool metallic = (row.value & 0xFF) != 0;
            const std::string colourImage = base + (metallic ? "_metallic.tga" : "_diffuse.tga");
            const std::string maskImage = base + "_mask.tga";
            picture = TalGui::NewElemImage2(background, {346.0f, 129.0f}, {819.0f, 427.0f}, colourImage.c_str(),
                                            maskImage.c_str());
            // Shifts the metallic byte out and sets full alpha: 0x20406001 is metallic and gives
            // 0xFF204060.
            if (picture) picture->colour = 0xFF000000u | (row.value >> 8);
        }
    }
    if (old) old->Kill();
}

void FE_CarSel2::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    switch (button) {
        case TalGui::kButtonConfirm: {
            // Runs before the car is checked, so the paint is chosen even when confirm then
            // refuses the car.
            ChoosePaintRow(paint);
            const CarEntry* e = cars.CurrentCar();
            if (!e) return;
            currentCar = e->id;
            if (!CarReleased(currentCar)) return;
            ConfirmCar(this, currentCar);
            return;
        }
        case TalGui::kButtonBack: BackFromCar(this, false); return;
        case TalGui::kButtonLeft:
        case TalGui::kButtonRight:
            PlaySound(kSoundScroll);
            // The new index stays within the paint table, which ShowCar relies on.
            paint = TalGui::CycledIndex(paint, kPaintCount, button != TalGui::kButtonLeft);
            ShowCar();
            return;
        case TalGui::kButtonUp:
        case TalGui::kButtonDown: {
            const CarGroup* group = cars.CurrentGroup();
            // With one car in the class, up and down do nothing and make no sound.
            if (!group || group->count < 2) return;
            PlaySound(kSoundScroll);
            if (button == TalGui::kButtonUp)
                cars.PreviousCar();
            else
                cars.NextCar();
            // Reads the current car from the list again, so it has to follow the step.
            ShowCar();
            return;
        }
        default: return;
    }
}
