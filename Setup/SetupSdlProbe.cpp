// The display back-end of the setup program: the mode list from SDL, the adapter identity from the
// platform layer (the same answer the game compares with "DeviceID"), and the renderer questions
// from a GL 3.3 core context on a hidden window. Without a display or without GL it answers as a
// low-end adapter with no multisampling rather than failing.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "Platform/win/Display.h"
#include "Platform/win/Window.h"
#include "Setup/SetupProbe.h"

namespace Setup {
namespace {

// Shader versions of a device that runs shader model 3.0 programs.
constexpr uint32_t kVertexShader3 = 0xfffe0300;
constexpr uint32_t kPixelShader3 = 0xffff0300;
constexpr int kMinGlVersion = 33;

uint32_t FormatOf(uint32_t sdlFormat) {
    if (SDL_ISPIXELFORMAT_INDEXED(sdlFormat) || SDL_ISPIXELFORMAT_FOURCC(sdlFormat)) return 0;
    const int bits = SDL_BITSPERPIXEL(sdlFormat);
    if (SDL_BYTESPERPIXEL(sdlFormat) == 4) return SDL_ISPIXELFORMAT_ALPHA(sdlFormat) ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
    if (bits == 16) return kFormatR5G6B5;
    return 0;
}

GLenum GlFormatOf(uint32_t format) {
    switch (format) {
        case kFormatA16B16G16R16F: return GL_RGBA16F;
        case kFormatX8R8G8B8: return GL_RGB8;
        case kFormatA8R8G8B8: return GL_RGBA8;
        case kFormatR5G6B5: return GL_RGB565;
        case kFormatR16F: return GL_R16F;
        case kFormatR32F: return GL_R32F;
        default: return 0;
    }
}

bool Unset(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || value[0] == 0;
}

// Neither a video driver chosen for SDL nor an X or Wayland display to connect to.
bool NoDisplayNamed() { return Unset("SDL_VIDEODRIVER") && Unset("DISPLAY") && Unset("WAYLAND_DISPLAY"); }

class SdlDisplayBackend final : public DisplayBackend {
    static constexpr int kOpenAttempts = 10;
    static constexpr uint32_t kOpenRetryMs = 300;

public:
    bool Open() override {
        // With no display server named in the environment SDL would try its video drivers in turn
        // and settle on whichever this machine happens to have (KMS on a console, offscreen, dummy),
        // each answering differently. The probe asks the offscreen driver then, on every machine the
        // same: GL drawn by the processor where a GL driver is installed, no GL where none is.
        if (NoDisplayNamed()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // SDL would turn SIGINT and SIGTERM into a quit event, which nobody reads while the probe
        // runs: a player's Ctrl+C or a session's end would go unheard until the dialog stood open.
        // Left alone, the signals end the program as they do before and after the probe.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A display server busy with other clients can refuse a connection for a moment ("x11 not
        // available"); a few tries a little apart tell that from a display that is really not there.
        bool up = false;
        for (int attempt = 0; attempt < kOpenAttempts && !up; ++attempt) {
            if (attempt > 0) SDL_Delay(kOpenRetryMs);
            up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        if (!up) return false;
        videoUp_ = true;
        OpenGl();
        return true;
    }

    const char* LastError() override { return SDL_GetError(); }

    void Close() override {
        // Before the window goes: SDL unloads the GL driver with the last GL window.
        if (videoUp_) Platform::KeepGlDriverLoaded();
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        context_ = nullptr;
        window_ = nullptr;
        software_ = false;
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoUp_ = false;
    }

    bool GetAdapterIdentifier(AdapterIdentifier& out) override {
        Platform::AdapterIdentity id;
        if (!Platform::GetAdapterIdentity(id)) return false;
        out.description = id.description;
        out.vendorId = id.vendorId;
        out.deviceId = id.deviceId;
        return true;
    }

    bool GetDeviceCaps(DeviceCaps& out) override {
        if (!videoUp_) return false;
        out = {};
        if (context_ && !software_) {
            out.vertexShaderVersion = kVertexShader3;
            out.pixelShaderVersion = kPixelShader3;
        }
        return true;
    }

    bool GetDesktopMode(DisplayModeInfo& out) override {
        SDL_DisplayMode m;
        if (!videoUp_ || SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
        out.width = static_cast<uint32_t>(std::max(m.w, 0));
        out.height = static_cast<uint32_t>(std::max(m.h, 0));
        out.refreshRate = static_cast<uint32_t>(std::max(m.refresh_rate, 0));
        out.format = FormatOf(m.format);
        return true;
    }

    void GetModes(uint32_t format, std::vector<DisplayModeInfo>& out) override {
        if (!videoUp_) return;
        const size_t before = out.size();
        const int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
            if (FormatOf(m.format) != format) continue;
            out.push_back({static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h),
                           static_cast<uint32_t>(std::max(m.refresh_rate, 0)), format});
        }
        // Some video drivers list no modes at all; the desktop's own mode is always usable.
        DisplayModeInfo desktop;
        if (out.size() == before && GetDesktopMode(desktop) && desktop.format == format && desktop.width > 0 &&
            desktop.height > 0)
            out.push_back(desktop);
    }

    bool CheckDeviceFormat(uint32_t usage, ResourceKind kind, uint32_t format) override {
        const GLenum internal = GlFormatOf(format);
        if (!context_ || internal == 0) return false;
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint tex = 0;
        glGenTextures(1, &tex);
        bool ok;
        if (kind == ResourceKind::CubeTexture) {
            glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
            for (int face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, internal, 16, 16, 0, GL_RGBA, GL_FLOAT, nullptr);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            ok = glGetError() == GL_NO_ERROR;
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        } else {
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, 16, 16, 0, GL_RGBA, GL_FLOAT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, usage == kUsageFilter ? GL_LINEAR : GL_NEAREST);
            ok = glGetError() == GL_NO_ERROR;
            if (ok) {
                // Blending into and filtering of these formats come with a GL 3.3 core context once
                // the format can be rendered to at all.
                GLuint fbo = 0;
                glGenFramebuffers(1, &fbo);
                glBindFramebuffer(GL_FRAMEBUFFER, fbo);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
                ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, &fbo);
            }
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glDeleteTextures(1, &tex);
        return ok;
    }

    bool CheckMultiSample(uint32_t format, uint32_t sampleCount, uint32_t& qualityLevels) override {
        qualityLevels = 0;
        const GLenum internal = GlFormatOf(format);
        if (!context_ || internal == 0) return false;
        if (sampleCount == 0) {
            qualityLevels = 1;
            return true;
        }
        bool supported = false;
        if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
            GLint n = 0;
            glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
            n = std::clamp(n, 0, 64);
            std::vector<GLint> counts(static_cast<size_t>(n) + 1, 0);
            if (n > 0) glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, n, counts.data());
            for (GLint i = 0; i < n; ++i) supported = supported || counts[static_cast<size_t>(i)] == static_cast<GLint>(sampleCount);
        } else {
            GLint maxSamples = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
            const bool powerOfTwo = (sampleCount & (sampleCount - 1)) == 0;
            supported = powerOfTwo && static_cast<GLint>(sampleCount) <= maxSamples;
        }
        if (supported) qualityLevels = 1;
        return supported;
    }

    uint64_t VideoMemory() override {
        if (software_) return 0;
        Platform::AdapterIdentity id;
        return Platform::GetAdapterIdentity(id) ? id.videoMemoryBytes : 0;
    }

private:
    void OpenGl() {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow("Mirvalo probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) return;
        context_ = SDL_GL_CreateContext(window_);
        if (context_ && SDL_GL_MakeCurrent(window_, context_) == 0 && epoxy_gl_version() >= kMinGlVersion) {
            software_ = IsSoftwareRendererName(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
            return;
        }
        if (context_) SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }

    bool videoUp_ = false;
    bool software_ = false;  // the context draws on the processor
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

}  // namespace

bool IsSoftwareRendererName(const char* glRenderer) { return Gfx::IsSoftwareRendererName(glRenderer); }

DisplayBackend& GetSystemDisplayBackend() {
    static SdlDisplayBackend backend;
    return backend;
}

}  // namespace Setup
