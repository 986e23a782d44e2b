// The requester: button ids, layout, what each button answers, and that an answer acts exactly once.
#include <string>
#include <vector>

#include "FrontendFixture.h"
#include "gui/Widgets.h"

namespace {

using fetest::FrontendTest;

// Opens requesters over a start menu, presses buttons and checks the layout, the focus and the
// answers that come back. The parameter object in Open is gone once Open returns, so a later
// answer can only arrive through the clone the requester took. Clone and original carry the same
// Answers pointer, which is how the test's local variable sees the result. A nonzero focus button
// gives a requester with focusable buttons; zero gives a message that answers confirm and back
// directly.
struct Answers {
    std::vector<int32_t> got;
    int clones = 0;
};

class RecordingParams : public FE_Requester1::Dlg_Params {
public:
    explicit RecordingParams(Answers* answers) : answers(answers) {}
    void OnAction(int32_t answer, TalGui::Dialog*) override { answers->got.push_back(answer); }
    Dlg_Params* Clone() const override {
        // The method is const, but the counter sits behind the pointer and outside this object, so
        // it can still be raised.
        ++answers->clones;
        return new RecordingParams(*this);
    }
    // Copied as a bare pointer: the Answers object stays owned by the test and has to outlive
    // every answer the requester may still give.
    Answers* answers;
};

class Requester : public FrontendTest {
protected:
    FE_Requester1* Open(std::vector<const char*> texts, int32_t focusButton, Answers& answers) {
        owner = dynamic_cast<TalGui::Dialog*>(NewStartMenu(Root()));
        RecordingParams p(&answers);
        texts_ = texts;
        p.texts = texts_.data();
        // The first text is the title and is not counted: five texts make four button places, even
        // when one of them is empty.
        p.count = static_cast<int32_t>(texts.size()) - 1;
        p.focusButton = focusButton;
        FE_Requester1* r = NewRequester1(&p, owner);
        EXPECT_EQ(p.texts, nullptr) << "the caller's texts are cleared before the clone";
        return r;
    }
    // The buttons of a requester in layout order.
    std::vector<TalGui::Elem_Text*> Buttons(FE_Requester1* r) {
        std::vector<TalGui::Elem_Text*> out;
        for (TalGui::Element* e = r->firstChild->firstChild; e; e = e->next)
            if (e->id > 0) out.push_back(static_cast<TalGui::Elem_Text*>(e));
        return out;
    }
    TalGui::Dialog* owner = nullptr;
    std::vector<const char*> texts_;
};

TEST_F(Requester, IdsSkipEmptyTextsAndKeepTheGap) {
    Answers answers;
    FE_Requester1* r = Open({"[15]", "[16]", "", "[17]", "[3]"}, 3, answers);
    ASSERT_NE(r, nullptr);
    const auto buttons = Buttons(r);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->id, 1);
    EXPECT_EQ(buttons[1]->id, 2);
    EXPECT_EQ(buttons[2]->id, 3);
    // A column of four places: the empty text's place stays free.
    EXPECT_NEAR(buttons[1]->y + buttons[1]->h * 0.5f - (buttons[0]->y + buttons[0]->h * 0.5f), 72.0f, 0.5f);
    // One place is 36 high. Places 1, 3 and 4 are filled, so the first two buttons lie 2 x 36 = 72
    // apart and the last two 36.
    EXPECT_NEAR(buttons[2]->y - buttons[1]->y, 36.0f, 0.5f);
    EXPECT_EQ(Focused(), 3);
    Press(TalGui::kButtonUp);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(answers.got, std::vector<int32_t>{2});
    EXPECT_EQ(Below<FE_Requester1>(owner), nullptr);
}

TEST_F(Requester, ButtonModeIgnoresBackAndAnswersOnce) {
    Answers answers;
    Open({"[15]", "[16]", "[17]"}, 2, answers);
    EXPECT_EQ(answers.clones, 1);
    Press(TalGui::kButtonBack);
    EXPECT_TRUE(answers.got.empty());
    ASSERT_NE(Below<FE_Requester1>(owner), nullptr);
    Press(TalGui::kButtonLeft);  // two buttons side by side
    EXPECT_EQ(Focused(), 1);
    Press(TalGui::kButtonConfirm);
    Press(TalGui::kButtonConfirm);  // goes to the start menu now, not to a second answer
    EXPECT_EQ(answers.got, std::vector<int32_t>{1});
}

TEST_F(Requester, MessageModeAnswersConfirmAndBack) {
    for (auto [button, answer] : {std::pair{TalGui::kButtonConfirm, 1}, std::pair{TalGui::kButtonBack, 2}}) {
        Answers answers;
        Open({"[734]", "[735]", "[736]"}, 0, answers);
        Press(TalGui::kButtonLeft);
        EXPECT_TRUE(answers.got.empty());
        Press(button);
        EXPECT_EQ(answers.got, std::vector<int32_t>{answer});
        // Ends this round's start menu before its Answers goes out of scope and before the next
        // Open adds another one.
        owner->Kill();
    }
}

TEST_F(Requester, ARequesterKilledWithItsOwnerDoesNotAnswer) {
    Answers answers;
    Open({"[15]", "[16]", "[17]"}, 2, answers);
    owner->Kill();
    EXPECT_TRUE(answers.got.empty());
    Answers none;
    RecordingParams p(&none);
    EXPECT_EQ(NewRequester1(nullptr, dynamic_cast<TalGui::Dialog*>(Root())), nullptr);
    EXPECT_EQ(NewRequester1(&p, nullptr), nullptr);
}

TEST_F(Requester, ManyButtonsStartHigherButNotAboveTheTitle) {
    Answers answers;
    FE_Requester1* r = Open({"[15]", "[16]", "[17]", "[3]", "[20]", "[21]", "[22]", "[28]", "[58]"}, 1, answers);
    const auto buttons = Buttons(r);
    ASSERT_EQ(buttons.size(), 8u);
    const TalGui::Element* title = r->firstChild->firstChild;
    // The centre of the top button must stay at least 21 below the title's lower edge, with half a
    // unit allowed for rounding.
    EXPECT_GE(buttons[0]->y + buttons[0]->h * 0.5f, title->y + title->h + 21.0f - 0.5f);
}

}  // namespace
