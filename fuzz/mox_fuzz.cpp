// MOX models from arbitrary bytes, loaded the ways the game loads them (plain, without baking, as a
// wheel with a tyre size, as morph targets, as the debris model), then posed, drawn and freed on the
// null device. The loaders must refuse what does not fit and never loop on node links.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/gfx/Gfx.h"
#include "core/Log.h"
#include "render/Camera.h"
#include "render/Ptx.h"
#include "render/Renderer.h"
#include "world/DebrisModels.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

// Each input is written to disk as a model file, loaded by one of four routes picked from its
// length, then drawn on a null device and freed. Setup runs once per process and has to succeed
// first, since it creates the device, the material and texture files and the current camera.
// Exercise takes the id a loader returned and ignores negative ones, so a refused file needs no
// check by the caller. The debris route has its own draw and free calls and returns early.
CameraRecord gCamera;

bool Setup() {
    LogSetStderrLevel(LogLevel::Off);
    const std::string dir = fuzzsupport::TempFolder();
    // The file names used from here on are relative, so the working folder has to change before
    // anything is written.
    if (dir.empty() || chdir(dir.c_str()) != 0) return false;
    gD3D = Gfx::CreateSystem(32, Gfx::Backend::Null);
    Gfx::System* sys = gD3D;
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.windowed = 1;
    if (!sys || sys->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) != Gfx::kOk) return false;
    // A material file naming textures that exist, so sharing and release run too.
    const std::string tex = BuildPtxFromArgb(4, 4, std::vector<uint32_t>(16, 0xFF808080u), 1);
    fuzzsupport::WriteAll("t.PTX", reinterpret_cast<const uint8_t*>(tex.data()), tex.size());
    const char* mtl = "#m 0\r\nMatClass 0 1 0 7\r\nTex1Name t.tga\r\n#m 1\r\nMatClass 0 1 1 4\r\nTex1Name t.tga\r\n"
                      "Tex2Name t.tga\r\n#m 2\r\nMatClass 0 1 3 0\r\nTex1Name reifen_seite1.tga\r\n";
    for (const char* name : {"m.MTL", "m_1.MTL"}) fuzzsupport::WriteAll(name, reinterpret_cast<const uint8_t*>(mtl), std::strlen(mtl));
    // Debris inputs are written inside this folder, and a file cannot be created in a folder that
    // does not exist.
    mkdir("stdstuff", 0700);
    gCamera.basis = Mat3Identity();
    gCamera.projDistance = 1.0f;
    gCamera.viewWidth = gCamera.viewHeight = 2.0f;
    gCurrentCamera = &gCamera;
    // This call takes no camera, so gCurrentCamera must be set before it.
    UpdateCameraFrustum();
    return true;
}

void Exercise(int32_t id) {
    if (id < 0) return;
    ModelRecord* r = gModels[id];
    std::vector<NodePose> poses(static_cast<size_t>(r->nodeCount), NodePose{0.5f, 0.25f, 0.0f, 2});
    // A model with a single node has no poses[1], hence the check.
    if (r->nodeCount > 1) poses[1].flags = kPoseHidden;
    UpdateModelPose(Mat3Identity(), id, 1.0f, {0, 0, 50}, poses.data(), false);
    SetModelDamageTextures(id, "", false);
    SetModelPaint(id, 0xFF8000, true);
    BeginModelPass();
    DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, -0.5f, nullptr, poses.data(), -1, 3, true, 0.5f, true, false);
    // This draw passes no poses and names the last node; with zero nodes the index would be -1, as
    // in the first draw.
    DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, 0.5f, nullptr, nullptr, r->nodeCount - 1, -1, false, 1.0f, false, false);
    QueueModelDraw(Mat3Identity(), id, nullptr, 0, 0, 40, 1, 0, nullptr, -1, 4, 0);
    DrawModelQueue(true);
    EndModelPass();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready) return 0;
    // The length picks the route: 10 bytes give 10 % 4 = 2, the morph route, and 9 bytes give 1,
    // the wheel route without baking.
    const int mode = static_cast<int>(size % 4);
    const char* name = mode == 2 ? "m_1.MOX" : mode == 3 ? "stdstuff/truemmer.mox" : "m.mox";
    if (!fuzzsupport::WriteAll(name, data, size)) return 0;
    gBakeModelNodes = mode != 1;
    if (mode == 3) {
        const int32_t part = LoadDebrisModels();
        if (part >= 0) {
            BeginModelPass();
            DrawPartModel(part, Mat3Identity(), 0, 0, 50, 1.0f, 0.7f, 0.5f);
            EndModelPass();
            FreePartModel(part);
        }
        return 0;
    }
    if (mode == 2) {
        fuzzsupport::WriteAll("m_2.MOX", data, size);
        fuzzsupport::WriteAll("m_3.MOX", data, size);
        gModelLoadMorphs = 1;
        Exercise(LoadModel("m", "", true));
    } else {
        const float tyre[3] = {2.0f, 2.5f, 3.5f};
        const int32_t id = LoadMox("m.mox", "", mode == 1, mode == 1 ? tyre : nullptr);
        if (id >= 0) LoadModelExtra("m.mox", id, "");
        Exercise(id);
    }
    // The sweep covers every slot, not just the returned id, so models do not pile up over inputs
    // that share one process.
    for (int32_t i = 0; i < kMaxModels; ++i) FreeModel(i, true);
    gBakeModelNodes = 1;
    return 0;
}
