/*
 * Turns camera records into the numbers that drawing works with: view and projection matrices,
 * frustum planes, clip rectangles and the scale of the HUD. InitCameraRecords lays out the records
 * for one view or for split screen. For each view it lays out, it fills the viewport first, then
 * the screen rectangle, then the projection and HUD scale, because each step reads the one before.
 * The view and projection matrices are single globals that hold only the last result written. The
 * two frustum functions work on gCurrentCamera, while the others here take a record or use fixed
 * ones.
 */
#include "render/Camera.h"

#include <cstring>

#include "render/RenderSettings.h"
#include "core/Settings.h"

CameraRecord gMapCameraRecord;
CameraRecord* gCurrentCamera = &gCameraRecords[0];
int32_t gViewCount = 1;
// The list has to grow with kPlayerSlots: entries without an initialiser would start at 0 instead
// of -1.
int32_t gLastCameraKind[kPlayerSlots] = {-1, -1, -1, -1, -1};
ScreenRect gScreenSafeRect = {};
float gViewMatrix[16] = {};
float gProjectionMatrix[16] = {};

// The back buffer sizes start at 0 and are divisors further down, so record 0 needs its real size
// before InitCameraRecords runs. The HUD layer is left to its own default constructor.
CameraRecord::CameraRecord()
    : eye{}, prevEye{}, altEye{}, basis{}, projDistance(0), viewWidth(0), zoom(0), viewHeight(0), pixelsPerUnitX(0),
      pixelsPerUnitY(0), screenX(0), screenY(0), screenWidth(0), screenHeight(0), backBufferWidth(0),
      backBufferHeight(0), forward{}, leftPlane{}, rightPlane{}, topPlane{}, bottomPlane{}, motionAverage{},
      motionHistory{}, blurMaskKind(0), cutFlag(0), viewport{}, followedCar(0), reversed(0), reflectionPass(0),
      mapView(0), shadowPass(0), cascadeIndex(0), clipRect{}, worldDrawState{} {}

void CameraRecord::ReleaseObjects() { hud.DeleteAll(); }

float GetViewAspect() {
    if (gConfigLoaded) return gCameraRecords[0].backBufferWidth / gCameraRecords[0].backBufferHeight;
    return gWideWindow ? 1.7777778f : 1.3333334f;
}

// Fits the HUD to the view on a virtual canvas of at least 800 by 600 units. The clip rectangle is
// the overlap of b and the view shrunk by kClipInset on each side.
CameraRecord& SetCameraScreenRect(CameraRecord& r, const ScreenRect& b) {
    const float x = r.screenX, y = r.screenY, w = r.screenWidth, h = r.screenHeight;
    const float W = r.backBufferWidth, H = r.backBufferHeight;
    const int32_t tx = static_cast<int32_t>(x), ty = static_cast<int32_t>(y);
    auto maxi = [](int32_t a, int32_t c) { return a > c ? a : c; };
    auto mini = [](int32_t a, int32_t c) { return a < c ? a : c; };
    r.clipRect = {maxi(tx + kClipInset, b.left), maxi(ty + kClipInset, b.top),
                  mini(static_cast<int32_t>(static_cast<float>(tx) + w) - kClipInset, b.right),
                  mini(static_cast<int32_t>(static_cast<float>(ty) + h) - kClipInset, b.bottom)};
    float tW, tH;
    if (gConfigLoaded) {
        float a = W / H;
        // The shorter side, compared with 4:3, stays fixed and the other grows. A 1920x1080 buffer
        // gives 1066.67 by 600 units at 1.8 pixels each; 1000x1000 gives 800 by 800 at 1.25. Both
        // axes therefore share one scale and HUD shapes are not stretched.
        if (a >= 1.3333334f) {
            tW = 600.0f * a;
            tH = 600.0f;
        } else {
            tW = 800.0f;
            tH = 800.0f * H / W;
        }
    } else {
        tH = 600.0f;
        tW = gWideWindow ? 1066.6667f : 800.0f;
    }
    HudLayer& hud = r.hud;
    hud.pixelWidth = w;
    hud.pixelHeight = h;
    // A view gets its share of the canvas: 960 of 1920 pixels is 533.33 of 1066.67 units.
    hud.virtualWidth = w * tW / W;
    hud.virtualHeight = h * tH / H;
    hud.unitScaleX = W / tW;
    hud.unitScaleY = H / tH;
    // The HUD's clip edges count from the view's own corner, not from the back buffer's.
    const float cp[4] = {static_cast<float>(r.clipRect.left) - x, static_cast<float>(r.clipRect.top) - y,
                         static_cast<float>(r.clipRect.right) - x, static_cast<float>(r.clipRect.bottom) - y};
    for (int i = 0; i < 4; ++i) {
        hud.clipPixels[i] = cp[i];
        // Odd entries are top and bottom and take the vertical scale; even ones are left and
        // right.
        hud.clipVirtual[i] = cp[i] * ((i & 1) ? tH / H : tW / W);
    }
    return r;
}

// Builds the inverse of the camera's pose for row vectors, with the translation in the last row.
// This holds only while the basis is orthonormal, as its axes are used directly instead of being
// inverted.
void SetViewMatrixFromCamera(const CameraRecord& r) {
    const Vec3 e = r.shadowPass ? r.altEye : r.eye;
    const Mat3& b = r.basis;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) gViewMatrix[row * 4 + col] = b(row, col);
        gViewMatrix[row * 4 + 3] = 0.0f;
    }
    // The eye itself must land on the origin: with an identity basis and the eye at x = 10 this
    // entry is -10, so a point at x = 10 comes out at 0.
    gViewMatrix[12] = -Dot(e, Mat3Column(b, 0));
    gViewMatrix[13] = -Dot(e, Mat3Column(b, 1));
    gViewMatrix[14] = -Dot(e, Mat3Column(b, 2));
    gViewMatrix[15] = 1.0f;
}

namespace {
Vec3 Normalized(Vec3 v) {
    float l = Length(v);
    // A zero vector comes back unchanged, which avoids a division by zero.
    return l > 0.0f ? v * (1.0f / l) : v;
}
}  // namespace

// Derives the side planes from the view rectangle at projDistance, so SetCameraProjection must
// have set viewWidth and viewHeight first. The normals point into the view: with axes x, y, z,
// distance 1 and half width 1, the left one is (1, 0, 1) before scaling, which has a positive dot
// product with forward.
void UpdateCameraFrustum() {
    CameraRecord& c = *gCurrentCamera;
    const Vec3 R = Mat3Column(c.basis, 0), U = Mat3Column(c.basis, 1), F = Mat3Column(c.basis, 2);
    const float n = c.projDistance;
    // The half width and Rp change sign together, as a basis of the opposite handedness needs for
    // the normals to keep pointing inward.
    const float hw = c.reversed ? -0.5f * c.viewWidth : 0.5f * c.viewWidth;
    const float hh = 0.5f * c.viewHeight;
    const Vec3 Rp = c.reversed ? R : -R;
    c.forward = F;
    c.leftPlane = Normalized(Cross(U, n * F - hw * R));
    c.rightPlane = Normalized(Cross(n * F + hw * R, U));
    c.topPlane = Normalized(Cross(n * F + hh * U, Rp));
    c.bottomPlane = Normalized(Cross(Rp, n * F - hh * U));
}

// The sides of a parallel projection do not spread with distance, so the camera axes serve as
// normals and neither zoom nor distance is read.
void SetOrthoFrustumPlanes() {
    CameraRecord& c = *gCurrentCamera;
    const Vec3 R = Mat3Column(c.basis, 0), U = Mat3Column(c.basis, 1);
    c.forward = Mat3Column(c.basis, 2);
    c.leftPlane = -R;
    c.rightPlane = R;
    c.topPlane = U;
    c.bottomPlane = -U;
}

// Here zoom is the width of the view plane at projDistance, so a larger value shows more of the
// world. The screen size must be set and not zero; out may be null when only the view sizes are
// wanted.
CameraRecord& SetCameraProjection(CameraRecord& r, float* out, bool explicitAspect) {
    const float w = r.screenWidth, h = r.screenHeight, n = r.projDistance, z = r.zoom;
    if (explicitAspect) {
        r.viewWidth = z;
        r.viewHeight = z * h / w;
    } else if (gConfigLoaded) {
        // Height comes from zoom and width follows the screen's shape: zoom 2 on 1920x1080 gives
        // 1.5 by 2.667, and on a 4:3 screen the width equals zoom.
        r.viewHeight = 0.75f * z;
        r.viewWidth = r.viewHeight * w / h;
    } else {
        r.viewHeight = z * 3.0f * 0.25f;
        // The divisor corrects for a view that covers only part of the back buffer: half the width
        // at full height halves viewWidth.
        r.viewWidth = (gWideWindow ? z * 4.0f * 0.33333334f : z) / ((r.backBufferWidth / w) / (r.backBufferHeight / h));
    }
    r.pixelsPerUnitX = w / r.viewWidth;
    r.pixelsPerUnitY = h / r.viewHeight;
    if (out) {
        std::memset(out, 0, 16 * sizeof(float));
        out[0] = n / (0.5f * r.viewWidth);
        out[5] = n / (0.5f * r.viewHeight);
        // Maps depth to 0 at projDistance and 1 at kFarPlane once divided by w, which out[11] sets
        // to the view-space z.
        const float q = kFarPlane / (kFarPlane - n);
        out[10] = q;
        out[11] = 1.0f;
        out[14] = -q * n;
    }
    return r;
}

void CopyCamera(const CameraRecord& src, CameraRecord& dst) {
    if (&src == &dst) return;
    // Every field before the HUD layer is plain data.
    std::memcpy(static_cast<void*>(&dst), static_cast<const void*>(&src), offsetof(CameraRecord, hud));
    // The layer is assigned through its own operator, not copied as bytes. A field declared after
    // hud would be missed by both copies.
    dst.hud = src.hud;
}

namespace {
void ScreenFromViewport(CameraRecord& r) {
    r.screenX = static_cast<float>(r.viewport.x);
    r.screenY = static_cast<float>(r.viewport.y);
    r.screenWidth = static_cast<float>(r.viewport.width);
    r.screenHeight = static_cast<float>(r.viewport.height);
}

void SetViewport(CameraRecord& r, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    r.viewport = {x, y, w, h, 0.0f, 1.0f};
}
}  // namespace

void InitCameraRecords(const CameraViewSetup& setup) {
    CameraRecord& r0 = gCameraRecords[0];
    const int32_t W = static_cast<int32_t>(r0.backBufferWidth), H = static_cast<int32_t>(r0.backBufferHeight);
    const uint32_t hw = static_cast<uint32_t>(W >> 1), hh = static_cast<uint32_t>(H / 2);
    r0.projDistance = gCameraProjection.startProj;
    for (int32_t& k : gLastCameraKind) k = -1;
    gCurrentCamera = &r0;

    gViewCount = setup.splitScreen ? setup.numCars : 1;
    // Split screen draws four views at most, and a car count of 0 still gives one.
    if (gViewCount >= 5) gViewCount = 4;
    if (gViewCount < 1) gViewCount = 1;

    int32_t initialised = 0;
    if (gViewCount == 1) {
        r0.followedCar = setup.playerCar;
        // Record 1 becomes a small reversed view, centred at the top of the safe rectangle; on
        // 1920x1080 it is 480 by 135 at x = 720. The copy comes first so that it inherits
        // followedCar, zoom and the back buffer size. initialised stays 0, since the shared loop
        // below would clear reversed again.
        CopyCamera(r0, gCameraRecords[1]);
        CameraRecord& r1 = gCameraRecords[1];
        r1.reversed = 1;
        r1.projDistance = 2.5f;
        SetViewport(r1, static_cast<uint32_t>((W >> 1) - ((W / 4) >> 1)), static_cast<uint32_t>(gScreenSafeRect.top),
                    static_cast<uint32_t>(W / 4), static_cast<uint32_t>(H / 8));
        ScreenFromViewport(r1);
        SetCameraProjection(r1, gProjectionMatrix, false);
        SetCameraScreenRect(r1, gScreenSafeRect);
    } else if (gViewCount == 2) {
        CameraRecord& a = gCameraRecords[1];
        CameraRecord& b = gCameraRecords[2];
        if (!setup.sideBySide) {
            SetViewport(a, 0, 0, static_cast<uint32_t>(W), hh);
            SetViewport(b, 0, hh, static_cast<uint32_t>(W), hh);
            // The zooms differ because height follows zoom: on 1920x1080 a stacked half sees 4.0
            // by 1.125, and a side-by-side half with zoom 3 sees 2.0 by 2.25.
            a.zoom = b.zoom = 1.5f;
        } else {
            SetViewport(a, 0, 0, hw, static_cast<uint32_t>(H));
            SetViewport(b, hw, 0, hw, static_cast<uint32_t>(H));
            a.zoom = b.zoom = 3.0f;
        }
        a.projDistance = b.projDistance = 1.25f;
        initialised = 2;
    } else {
        const uint32_t qx[4] = {0, hw, 0, hw}, qy[4] = {0, 0, hh, hh};
        int quadrant[4] = {0, 1, 2, 3};
        // Three players sit in the quadrants their slots name, and the fourth record takes the
        // first one left over. Slots 1, 3 and 4 give quadrants 0, 2 and 3, leaving 1, the top
        // right. A slot outside 1 to 4 keeps the default quadrant.
        if (gViewCount == 3) {
            bool taken[4] = {};
            for (int k = 0; k < 3; ++k) {
                int32_t c = setup.playerSlots[k];
                if (c >= 1 && c <= 4) {
                    quadrant[k] = c - 1;
                    taken[c - 1] = true;
                }
            }
            for (int q = 0; q < 4; ++q)
                if (!taken[q]) {
                    quadrant[3] = q;
                    break;
                }
        }
        for (int k = 0; k < 4; ++k) {
            CameraRecord& r = gCameraRecords[k + 1];
            SetViewport(r, qx[quadrant[k]], qy[quadrant[k]], hw, hh);
            r.projDistance = 1.25f;
            r.zoom = 2.0f;
        }
        initialised = 4;
    }
    for (int32_t k = 1; k <= initialised; ++k) {
        CameraRecord& r = gCameraRecords[k];
        // The back buffer size goes in before the projection and HUD calls, which divide by it.
        r.backBufferWidth = static_cast<float>(W);
        r.backBufferHeight = static_cast<float>(H);
        r.reversed = r.reflectionPass = r.mapView = 0;
        r.viewport.minZ = 0.0f;
        r.viewport.maxZ = 1.0f;
        r.followedCar = k - 1;
        r.eye = r.altEye = Vec3{0, 0, 0};
        Mat3FromDirection(Vec3{0, 0, 1}, r.basis);
        ScreenFromViewport(r);
        SetCameraProjection(r, gProjectionMatrix, false);
        SetCameraScreenRect(r, gScreenSafeRect);
    }
    for (CameraRecord& r : gCameraRecords) {
        r.blurMaskKind = 1;
        r.cutFlag = 1;
        std::memset(r.worldDrawState, 0, sizeof(r.worldDrawState));
        r.shadowPass = 0;
    }
    // Copied after the loop so the map starts from record 0's finished state; what must differ for
    // the map is then overwritten.
    CopyCamera(r0, gMapCameraRecord);
    CameraRecord& m = gMapCameraRecord;
    m.motionAverage = Vec3{0, 0, 0};
    for (Vec3& v : m.motionHistory) v = Vec3{0, 0, 0};
    m.blurMaskKind = 0;
    m.cutFlag = 0;
    m.reversed = 0;
    m.reflectionPass = 0;
    m.mapView = 1;
    m.shadowPass = 0;
    m.cascadeIndex = 0;
}
