// Shared by the car tests: a null device and a physics world in a data folder (the demo content, or
// a fresh folder with hand-made car tables), with the front end's data set the car code reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "core/Log.h"
#include "gui/dataset/DataSetSource.h"
#include "gui/dataset/GuiDataSet.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "world/DrawQueue.h"
#include "world/ModelStore.h"
#include "world/MoxFormat.h"

namespace cartest {

// Everything a car load touches, set up in `folder` and torn down again.
class CarWorld {
public:
    explicit CarWorld(const std::string& folder) : cwd_(folder) {
        LogSetStderrLevel(LogLevel::Off);
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        system_ = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        EXPECT_EQ(system_->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice), Gfx::kOk);
        gLiveTextureCount = 0;
        CreatePhysicsWorld();
        gFrontEnd = new FE_Interface();
        gNumCars = 0;
    }
    ~CarWorld() {
        for (AutoStruct& car : gCars) FreeCarModels(&car);
        FreeAllTrailers();
        DestroyPhysicsWorld();
        for (int32_t i = 0; i < kMaxModels; ++i) FreeModel(i, true);
        gDrawQueueCount = 0;
        delete gFrontEnd;
        gFrontEnd = nullptr;
        if (gRenderDevice) gRenderDevice->Release();
        gRenderDevice = nullptr;
        if (system_) system_->Release();
        LogSetStderrLevel(LogLevel::Warning);
    }
    CarWorld(const CarWorld&) = delete;
    CarWorld& operator=(const CarWorld&) = delete;

    // Adds car tables in the data set's readable source form.
    static void AddTables(const std::string& source) {
        std::string error;
        ASSERT_TRUE(TFC::ParseDataSetSource(source, *gFrontEnd->dataSet, error)) << error;
    }

private:
    testsupport::ScopedCwd cwd_;
    Gfx::System* system_ = nullptr;
};

inline RaceGridEntry Entry(int32_t car, int32_t driver = 1) {
    RaceGridEntry e{};
    e.CarModel = car;
    e.RimIndex = driver;
    std::snprintf(e.PaintName, sizeof e.PaintName, ">>LEER<<");
    std::snprintf(e.RimName, sizeof e.RimName, ">>LEER<<");
    return e;
}

// The demo content, written once for the whole test program.
inline const std::string& DemoFolder() {
    static const struct Demo {
        testsupport::TempDir dir;
        Demo() { EXPECT_TRUE(testsupport::WriteDemoContent(dir.path())); }
    } demo;
    return demo.dir.path();
}

// A car folder "Autos/<name>" in the demo content with the given body model and the demo saloon's
// collision model; the car tables that name it are the caller's.
inline void WriteDemoCarFolder(const std::string& name, const MoxFile& body) {
    const std::string folder = DemoFolder() + "/Autos/" + name;
    std::filesystem::create_directories(folder);
    testsupport::WriteFile(folder + "/" + name + ".mox", EncodeMox(body));
    std::filesystem::copy_file(DemoFolder() + "/Autos/Demo/Demo_colli.cpo", folder + "/" + name + "_colli.cpo",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace cartest
