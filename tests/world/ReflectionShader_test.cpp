// Which model materials add the environment's reflection: only those whose reflection colour is not
// black (a shattered pane has none), so that every other material draws with the shader built without
// the cube lookup, the same picture for less work.
#include <gtest/gtest.h>

#include "render/RenderFixture.h"
#include "render/ShaderTables.h"
#include "world/MaterialFile.h"
#include "world/ModelDraw.h"

namespace {

class ReflectionShaderTest : public rendertest::NullDeviceFixture {};

TEST_F(ReflectionShaderTest, OnlyAMaterialWithAReflectionColourReadsTheEnvironment) {
    struct Case {
        int32_t reflect2;
        bool shattered;
        bool reflects;
    };
    const Case cases[] = {{0, false, false},         {0xFFFFFF, false, true}, {0x000001, false, true},
                          {0x010000, false, true},   {0xFFFFFF, true, false}, {0, true, false}};
    for (const Case& c : cases) {
        ModelMaterial m{};
        InitModelMaterial(m, 0, "");
        m.diffuse = m.ambient = 0x808080;
        m.reflect2 = c.reflect2;
        m.glassFlags = c.shattered ? kGlassShattered : 0;
        float block[40];
        BuildMaterialConstants(m, true, 1.0f, block);
        EXPECT_EQ(ReflectsEnvironment(block), c.reflects) << std::hex << c.reflect2 << " shattered " << c.shattered;
    }
    // A material read from a file without "Reflect" keeps the black reflection colour.
    ModelMaterial plain{};
    InitModelMaterial(plain, 3, "");
    float block[40];
    BuildMaterialConstants(plain, false, 1.0f, block);
    EXPECT_FALSE(ReflectsEnvironment(block));
}

}  // namespace
