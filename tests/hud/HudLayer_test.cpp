// The gadget layer: insertion rules, the update walk with gadgets that delete themselves or insert
// others, fading against the layer's alpha, draw order and copies.
#include <string>
#include <vector>

#include "HudFixture.h"

namespace {

using hudtest::HudFixture;

// Probe gadgets write an entry here as they are updated, drawn or destroyed, so comparing the
// whole vector checks both which gadgets ran and in what order. The log is global and outlives a
// test, so the fixture empties it in SetUp and tests empty it again between phases. A null anchor
// inserts at the head, so a list reads in the reverse of its insertion order.
std::vector<std::string> gLog;

class Probe : public HUDElement {
public:
    explicit Probe(std::string name) : name_(std::move(name)) {}
    ~Probe() override { gLog.push_back("~" + name_); }
    // The name is logged first and the callback comes last because the callback may delete this
    // gadget: no member may be touched after it.
    void Update(float dt) override {
        gLog.push_back("u " + name_);
        HUDElement::Update(dt);
        if (onUpdate) onUpdate(this);
    }
    void Draw2D() override { gLog.push_back("d " + name_); }
    void (*onUpdate)(Probe*) = nullptr;
    std::string name_;
};

class HudLayerTest : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        gLog.clear();
    }
    HudLayer& layer = gCameraRecords[0].hud;
};

TEST_F(HudLayerTest, InsertRefusesTwiceForeignAnchorsAndNull) {
    auto* a = new Probe("a");
    EXPECT_TRUE(layer.Insert(a, nullptr));
    EXPECT_FALSE(layer.Insert(a, nullptr)) << "already in a layer";
    EXPECT_FALSE(layer.Insert(nullptr, nullptr));
    HudLayer& other = gCameraRecords[1].hud;
    auto* b = new Probe("b");
    // b is valid and in no layer, so only the anchor can cause this refusal.
    EXPECT_FALSE(other.Insert(b, a)) << "the anchor lies in another layer";
    EXPECT_EQ(other.head, nullptr);
    EXPECT_EQ(layer.head, a);
    EXPECT_EQ(layer.tail, a);
    EXPECT_EQ(b->layer, nullptr);
    // A refused gadget stays with the caller, which has to free it.
    delete b;
    auto* c = new Probe("c");
    ASSERT_TRUE(layer.Insert(c, a));
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(layer.tail, c);
    EXPECT_EQ(c->prev, a);
}

TEST_F(HudLayerTest, SelfDeletingGadgetDoesNotStopTheWalk) {
    auto* c = new Probe("c");
    auto* b = new Probe("b");
    auto* a = new Probe("a");
    for (Probe* p : {c, b, a}) ASSERT_TRUE(layer.Insert(p, nullptr));
    // The walk must know c before b's update returns, as b's own next pointer is gone by then.
    b->onUpdate = [](Probe* self) { delete self; };
    layer.Update();
    EXPECT_EQ(gLog, (std::vector<std::string>{"u a", "u b", "~b", "u c"}));
    EXPECT_EQ(a->next, c);
    gLog.clear();
    layer.Update();
    EXPECT_EQ(gLog, (std::vector<std::string>{"u a", "u c"}));
}

TEST_F(HudLayerTest, GadgetInsertedDuringThePassWaitsForTheNextFrame) {
    auto* a = new Probe("a");
    ASSERT_TRUE(layer.Insert(a, nullptr));
    a->onUpdate = [](Probe* self) {
        // Cleared first so that the second pass inserts nothing more. The new gadget goes in front
        // of a, a place the walk has already passed.
        self->onUpdate = nullptr;
        auto* n = new Probe("new");
        EXPECT_TRUE(self->layer->Insert(n, nullptr));
    };
    layer.Update();
    EXPECT_EQ(gLog, (std::vector<std::string>{"u a"}));
    gLog.clear();
    layer.Update();
    EXPECT_EQ(gLog, (std::vector<std::string>{"u new", "u a"}));
}

TEST_F(HudLayerTest, AlphaIsCappedByTheLayerAndFadesAtOnePerSecond) {
    auto* a = new Probe("a");
    ASSERT_TRUE(layer.Insert(a, nullptr));
    EXPECT_FLOAT_EQ(a->alpha, 0.0f);
    gFrameTime = 0.25f;
    layer.alpha = 0.3f;
    layer.visible = 0;
    layer.Update();  // the layer becomes visible only at the end of this pass
    EXPECT_FLOAT_EQ(a->alpha, 0.0f);
    EXPECT_EQ(layer.visible, 1);
    layer.Update();
    EXPECT_NEAR(layer.alpha, 0.30f, 1e-6f);
    // One frame of 0.25 s lifts the gadget from 0 to 0.25, still below the layer's 0.30.
    EXPECT_NEAR(a->alpha, 0.25f, 1e-6f);
    // Eight frames could add 2.0, so both values have to stop at 1.0.
    for (int i = 0; i < 8; ++i) layer.Update();
    EXPECT_FLOAT_EQ(layer.alpha, 1.0f);
    EXPECT_FLOAT_EQ(a->alpha, 1.0f);
    layer.suppressed = 1;
    layer.Update();
    EXPECT_FLOAT_EQ(layer.alpha, 0.75f);
    EXPECT_FLOAT_EQ(a->alpha, 0.75f) << "gadgets fade out with their layer";
}

TEST_F(HudLayerTest, DrawRunsFromTailToHeadAndCopiesCarryNoGadgets) {
    for (const char* n : {"first", "second"}) ASSERT_TRUE(layer.Insert(new Probe(n), nullptr));
    layer.Draw2D();
    EXPECT_EQ(gLog, (std::vector<std::string>{"d first", "d second"})) << "the first inserted is drawn first";
    HudLayer copy(layer);
    EXPECT_EQ(copy.head, nullptr);
    HudLayer& other = gCameraRecords[2].hud;
    ASSERT_TRUE(other.Insert(new Probe("victim"), nullptr));
    gLog.clear();
    // Assignment deletes the target's own gadgets and takes none over, so no gadget ends up in two
    // layers.
    other = layer;
    EXPECT_EQ(gLog, (std::vector<std::string>{"~victim"}));
    EXPECT_EQ(other.head, nullptr);
    EXPECT_NE(layer.head, nullptr);
}

}  // namespace
