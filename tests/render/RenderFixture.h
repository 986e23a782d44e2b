// A null device installed as the game's device, in a fresh data folder made current.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "render/Renderer.h"

namespace rendertest {

// Gives a test a 640 x 480 windowed null device in gRenderDevice, with a new temporary folder as
// the working directory. SetUp makes the folder current before it creates the system and the
// device, and TearDown undoes this in reverse. Write puts a file into that folder.
class NullDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        dir = std::make_unique<testsupport::TempDir>();
        cwd = std::make_unique<testsupport::ScopedCwd>(dir->path());
        system = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        ASSERT_EQ(system->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice), Gfx::kOk);
        gLiveTextureCount = 0;
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no device.
        if (gRenderDevice) gRenderDevice->Release();
        gRenderDevice = nullptr;
        if (system) system->Release();
        // The old working directory comes back before the folder is deleted.
        cwd.reset();
        dir.reset();
    }
    void Write(const std::string& gamePath, const std::string& bytes) { testsupport::WriteFile(dir->file(gamePath), bytes); }

    std::unique_ptr<testsupport::TempDir> dir;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    Gfx::System* system = nullptr;
};

}  // namespace rendertest
