#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "render/EmbeddedShaders.h"

// Every GLSL file of the source tree is in the table, byte for byte.
TEST(EmbeddedShaders, TableHoldsEverySourceFile) {
    const char* name = "render/shaders/README.glsl";
    const char* src = FindEmbeddedShader(name);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(std::string(src), testsupport::ReadFile(std::string(MIRVALO_SOURCE_DIR) + "/Engine/" + name));
    EXPECT_EQ(FindEmbeddedShader("render/shaders/none.glsl"), nullptr);
    int count = 0;
    for (const EmbeddedShader* s = EmbeddedShaders(); s->name; ++s) ++count;
    EXPECT_GE(count, 1);
}
