// Shared by the model tests: a null device in a fresh data folder, and small MOX models written with
// the format's own writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "render/Camera.h"
#include "render/RenderFixture.h"
#include "render/Renderer.h"
#include "core/FileLayer.h"
#include "world/DrawQueue.h"
#include "world/MaterialFile.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/MoxFormat.h"

namespace modeltest {

inline MoxVertex V(float x, float y, float z) {
    MoxVertex v{};
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
    v.normal[1] = 1.0f;
    return v;
}

// A unit box part: 8 vertices from first, 12 triangles.
inline void AddBox(MoxFile& m, float cx, float cy, float cz, float h, int32_t material) {
    const int32_t first = static_cast<int32_t>(m.vertices.size());
    const int32_t firstTri = static_cast<int32_t>(m.indices.size() / 3);
    for (int i = 0; i < 8; ++i) m.vertices.push_back(V(cx + ((i & 1) ? h : -h), cy + ((i & 2) ? h : -h), cz + ((i & 4) ? h : -h)));
    const uint32_t f[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                               {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const auto& t : f)
        for (uint32_t k : t) m.indices.push_back(static_cast<uint32_t>(first) + k);
    m.parts.push_back({material, 0, firstTri, 12, first, first + 7});
}

// A model of `nodes` boxes, node i at x = 10 i (a chain of siblings under node 0 or children).
inline MoxFile BoxModel(uint32_t version, int nodes, bool children = false) {
    MoxFile m;
    m.version = version;
    m.materialIds = {7};
    for (int i = 0; i < nodes; ++i) AddBox(m, 0, 0, 0, 1.0f, 0);
    for (int i = 0; i < nodes; ++i) {
        MoxNode n = MakeMoxNode(("N" + std::to_string(i)).c_str());
        n.firstPart = static_cast<int16_t>(i);
        n.partCount = 1;
        n.matrix[12] = 10.0f * static_cast<float>(i);
        m.nodes.push_back(n);
    }
    for (int i = 1; i < nodes; ++i) {
        if (children && i == 1) {
            m.nodes[0].firstChild = 1;
            m.nodes[1].parent = 0;
        } else {
            m.nodes[static_cast<size_t>(i - 1)].nextSibling = static_cast<int16_t>(i);
        }
    }
    return m;
}

class ModelFixture : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        rendertest::NullDeviceFixture::SetUp();
        gBakeModelNodes = 1;
        gModelLoadParam = 0;
        gModelLoadFlag = 0;
        gModelLoadMorphs = 0;
        gCurrentCamera = nullptr;
        gModelPassKind = 0;
        baseObjects = gRenderDevice->liveObjects();
    }
    void TearDown() override {
        for (int32_t i = 0; i < kMaxModels; ++i) FreeModel(i, true);
        for (int32_t i = 0; i < kMaxPartModels; ++i) FreePartModel(i);
        gDrawQueueCount = 0;
        gCurrentCamera = nullptr;
        rendertest::NullDeviceFixture::TearDown();
    }
    // path with '/' separators below the data folder; folders are made as needed.
    void Put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(dir->file(path)).parent_path());
        Write(path, bytes);
    }
    void WriteMox(const std::string& path, const MoxFile& m) { Put(path, EncodeMox(m)); }

    int32_t baseObjects = 0;  // the device's own objects (swap chain surfaces)
};

}  // namespace modeltest
