// A pose list covers a model's first nodes only: a model with more nodes than a list holds poses the
// first ones by the list and keeps the others at rest, reading nothing past the list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

TEST(NodePoses, NodesBeyondThePoseListKeepTheirRestPose) {
    constexpr int32_t kNodes = kNodePoseCount + 8;
    std::vector<ModelNode> nodes(kNodes);
    for (int32_t i = 0; i < kNodes; ++i) {
        InitModelNode(nodes[static_cast<size_t>(i)], "Part");
        nodes[static_cast<size_t>(i)].parent = i > 0 ? 0 : -1;
        nodes[static_cast<size_t>(i)].nextSibling = i > 0 && i + 1 < kNodes ? i + 1 : -1;
        nodes[static_cast<size_t>(i)].fileValues[3] = 1;  // every node takes a pose
        nodes[static_cast<size_t>(i)].localMatrix = Mat4FromRotation(Mat3Identity(), 1.0f, Vec3{static_cast<float>(i), 0, 0});
    }
    nodes[0].firstChild = 1;
    nodes[0].fileValues[3] = 0;  // the root stays where it is
    ModelRecord model;
    model.nodes = nodes.data();
    model.nodeCount = kNodes;
    int32_t slot = 0;
    while (slot < kMaxModels && gModels[slot]) ++slot;
    ASSERT_LT(slot, kMaxModels);
    gModels[slot] = &model;

    // Exactly as long as a pose list: a read past it is a fault the sanitizer reports.
    auto poses = std::make_unique<NodePose[]>(kNodePoseCount);
    for (int32_t i = 0; i < kNodePoseCount; ++i) poses[i] = NodePose{0.0f, 1.5707964f, 0.0f, 0};
    const struct {
        int32_t node;
        bool turned;
    } cases[] = {{1, true}, {kNodePoseCount - 1, true}, {kNodePoseCount, false}, {kNodes - 1, false}};
    for (const auto& k : cases) {
        Mat4 m;
        ASSERT_TRUE(ModelNodeMatrix(slot, k.node, poses.get(), m)) << k.node;
        EXPECT_FLOAT_EQ(m(3, 0), static_cast<float>(k.node)) << k.node;
        // The pose turns the node a quarter about y: its x axis then points along -z or +z.
        if (k.turned) EXPECT_NEAR(m(0, 0), 0.0f, 1e-5f) << "node " << k.node << " takes its pose";
        else EXPECT_FLOAT_EQ(m(0, 0), 1.0f) << "node " << k.node << " stays at rest";
    }
    UpdateNodeMatrices(&model, Mat4Identity(), 0, poses.get());
    EXPECT_FLOAT_EQ(nodes[kNodes - 1].worldMatrix(0, 0), 1.0f);
    EXPECT_NEAR(nodes[1].worldMatrix(0, 0), 0.0f, 1e-5f);
    gModels[slot] = nullptr;
}

}  // namespace
