/*
 * Draws the inside of a car: its cockpit model, the driver's arms and, for one car folder, the
 * front wheels, followed by up to two dashboard instruments. DrawCockpit runs it all, drawing the
 * models in one pass and then choosing a needle, digits or an arc by each instrument's kind. Each
 * gauge calls BeginInstrument, submits flat vertices in its panel's own plane through the
 * fixed-function pipeline and finishes with EndInstrument. The cull mode is kept in a global
 * between those two calls, so they must be paired and cannot be nested.
 */
#include "cars/visuals/Cockpit.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "core/GameOptions.h"
#include "render/Renderer.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/scenario/LightParams.h"
#include "render/SceneServices.h"

namespace {

// The field order is fixed by kCockpitFvf: position, normal, diffuse colour, then one texture
// coordinate pair. Nine values of four bytes make the 36 checked below.
struct CockpitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(CockpitVertex) == 36, "vertex layout");
constexpr uint32_t kCockpitFvf = Gfx::kFvfXyz | Gfx::kFvfNormal | Gfx::kFvfDiffuse | Gfx::kFvfTex1;

// pair names the quantity and the lowest bit of index picks the instrument, which keeps the access
// inside the two entries.
float Value(const AutoStruct& car, int32_t pair, int32_t index) { return car.instrumentValues[pair][index & 1]; }

// The panel's world transform (row vectors): its frame turned by the car, its centre placed in the world.
void SetPanelTransform(Gfx::Device& d, const AutoStruct& car, int32_t i, Mat3& frameWorld) {
    const Vec3 facing{Value(car, kInstFacingX, i), Value(car, kInstFacingY, i), Value(car, kInstFacingZ, i)};
    const Vec3 panel{Value(car, kInstPanelX, i), Value(car, kInstPanelY, i), Value(car, kInstPanelZ, i)};
    // Moves the instrument slightly out along the facing direction, off the panel point itself.
    // The vector is not normalised, so the distance is 2 percent of its length.
    const Vec3 centre = panel + facing * 0.02f;
    const float len = Length(facing);
    Mat3 frame;
    // The frame is built on the reversed facing direction; a zero vector falls back to a fixed one
    // instead of dividing by zero.
    Mat3FromDirection(len > 0.0f ? facing * (-1.0f / len) : Vec3{0, 0, -1}, frame);  // columns
    const Mat3& R = car.body.orientation;  // columns
    // Turns each frame axis into world space. The caller gets these columns back, and the needle's
    // lighting depends on them.
    for (int c = 0; c < 3; ++c) {
        const Vec3 axis = Mat3MulVec(R, Mat3Column(frame, c));
        frameWorld(0, c) = axis.x;
        frameWorld(1, c) = axis.y;
        frameWorld(2, c) = axis.z;
    }
    const Vec3 at = Mat3MulVec(R, centre) + car.body.worldPosition;
    float m[16] = {};
    // Direct3D multiplies row vectors, so the frame's columns become the rows here and the
    // translation goes into elements 12 to 14.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 4 + c] = frameWorld(c, r);
    m[12] = at.x;
    m[13] = at.y;
    m[14] = at.z;
    m[15] = 1.0f;
    d.SetTransform(Gfx::kTransformWorld, m);
}

// The cull mode in force before an instrument: the instruments are flat and seen from the driver's
// side only, so they are drawn with both windings (the needle's corners turn the other way round
// than the digits' and the arc's) and the mode is given back afterwards.
uint32_t gCullBeforeInstrument = Gfx::kCullCCW;

void SetInstrumentStates(Gfx::Device& d) {
    // Read before it is overwritten. A second call without EndInstrument in between would save the
    // no-cull mode and lose the real one.
    gCullBeforeInstrument = d.GetRenderState(Gfx::kRsCullMode);
    d.SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    // Without shaders the device uses the fixed-function pipeline, which is what makes the vertex
    // format and texture stages below take effect.
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    d.SetFVF(kCockpitFvf);
    d.SetTextureStageState(0, Gfx::kTssColorOp, Gfx::kTopModulate);
    d.SetTextureStageState(0, Gfx::kTssColorArg1, Gfx::kTaTexture);
    d.SetTextureStageState(0, Gfx::kTssColorArg2, Gfx::kTaDiffuse);
    // Alpha comes from the texture alone, so vertex colours can leave their alpha byte at 0.
    d.SetTextureStageState(0, Gfx::kTssAlphaOp, Gfx::kTopSelectArg1);
    d.SetTextureStageState(0, Gfx::kTssAlphaArg1, Gfx::kTaTexture);
    d.SetTextureStageState(1, Gfx::kTssColorOp, Gfx::kTopDisable);
    d.SetRenderState(Gfx::kRsZWriteEnable, 0);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    // The source colour is added unscaled while the background is dimmed by the texture's alpha,
    // as for premultiplied colours.
    d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendOne);
    d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
}

void EndInstrument(Gfx::Device& d) {
    // Only the cull mode returns to its saved value; depth writing and blending go to fixed
    // settings, and the world transform to identity so that the panel's placement does not carry
    // over.
    d.SetRenderState(Gfx::kRsCullMode, gCullBeforeInstrument);
    d.SetRenderState(Gfx::kRsZWriteEnable, 1);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d.SetTransform(Gfx::kTransformWorld, identity);
}

// Places instrument i's panel and sets the states of the instrument drawing; returns its scale.
float BeginInstrument(Gfx::Device& d, const AutoStruct& car, int32_t i, Mat3& frame) {
    SetPanelTransform(d, car, i, frame);
    SetInstrumentStates(d);
    // The size is stored in percent, so 50 gives 0.5. The world transform holds no scale, so each
    // gauge multiplies its coordinates by this.
    return Value(car, kInstSizePercent, i) * 0.01f;
}

CockpitVertex Corner(float x, float y, uint32_t diffuse, float u, float v) {
    return CockpitVertex{x, y, 0.0f, 0.0f, 0.0f, -1.0f, diffuse, u, v};
}

}  // namespace

// Converts metres per second to whole km/h or mph, dropping the fraction and the sign, so
// reversing shows a positive number. 27.8 m/s gives 1, 0, 0 in km/h. Small values keep leading
// zeros, and from 1000 on only the last three digits remain.
void DigitalSpeedoDigits(float speed, int32_t digits[3]) {
    const int32_t n = static_cast<int32_t>(speed * (gSpeedUnitMph ? 2.2371364f : 3.6f));
    const int32_t a = n < 0 ? -n : n;
    digits[0] = a / 100 % 10;
    digits[1] = a / 10 % 10;
    digits[2] = a % 10;
}

// Gives the number of vertex pairs along the arc: 0 for an empty, negative or NaN reading, 5 for
// 0.5 and 8 for a full one. A drawn arc has at least 2, which the division by n - 1 in
// DrawCockpitArcGauge relies on, and the cap of 16 matches its 32 vertices.
int32_t ArcGaugeSegments(float f) {
    if (!(f > 0.0f)) return 0;
    f = std::min(f, 1.0f);
    const int32_t floor = static_cast<int32_t>(std::floor(f * 7.0f + 0.99f));
    return std::min(floor == 0 ? 2 : floor + 1, 16);
}

void DrawCockpitNeedleGauge(const AutoStruct& car, int32_t i) {
    Gfx::Device* dev = gRenderDevice;
    if (!dev) return;
    Gfx::Device& d = *dev;
    Mat3 frame;
    const float s = BeginInstrument(d, car, i, frame);
    const int32_t kind = car.instrumentKinds[i & 1];
    const float divisor = Value(car, kInstDivisor, i);
    // Instrument 0 shows road speed and instrument 1 engine speed; the arc gauge follows the same
    // rule.
    const float v = (i & 1) == 0 ? car.body.speed : car.body.engineSpeed;
    // With a zero divisor the needle rests at its offset angle.
    const float angle = (divisor != 0.0f ? v / divisor : 0.0f) + Value(car, kInstAngleOffset, i);
    const float c = std::cos(angle), sn = std::sin(angle);
    // The needle's axis in the world: its x axis turned by the angle.
    const Vec3 axis = Mat3Column(frame, 0) * c + Mat3Column(frame, 1) * sn;
    const float b = std::max(0.0f, Dot(gSunDirection, axis));
    // Shadow removes the sun's share and leaves 0.1. After the power curve the grey runs from 50
    // in shade to 255 with the sun along the needle's axis.
    const float lit = (1.0f - static_cast<float>(car.inShadow != 0)) * b * 0.9f + 0.1f;
    const uint32_t g = static_cast<uint32_t>(std::min(255.0f, 255.0f * std::pow(lit, 0.7f)));
    const uint32_t colour = (g << 16) | (g << 8) | g;
    // The quad is 64 by 16 with its pivot at the origin, 48 from one end and 16 from the other, so
    // rotating the corners swings it about the panel's centre.
    const float corners[4][2] = {{-48, -8}, {16, -8}, {16, 8}, {-48, 8}};
    CockpitVertex q[4];
    for (int k = 0; k < 4; ++k) {
        const float x = corners[k][0], y = corners[k][1];
        const float u = (x + 48.0f) / 64.0f;
        // Each kind has its own strip of 16 texture rows: kind 1 spans -0.5 to 15.5 and kind 2
        // 15.5 to 31.5. The sign of y flips because v runs downwards.
        const float tv = (-y + static_cast<float>(kind - 1) * 16.0f + 7.5f) / 128.0f;
        q[k] = Corner((x * c - y * sn) * s, (x * sn + y * c) * s, colour, u, tv);
    }
    d.SetTexture(0, gStdTextures[kTexNeedles1]);
    d.DrawPrimitiveUP(Gfx::kPrimTriangleFan, 2, q, sizeof(CockpitVertex));
    EndInstrument(d);
}

void DrawCockpitDigitalSpeedo(const AutoStruct& car, int32_t i) {
    Gfx::Device* dev = gRenderDevice;
    if (!dev) return;
    Gfx::Device& d = *dev;
    Mat3 frame;
    const float s = BeginInstrument(d, car, i, frame);
    int32_t digits[3];
    DigitalSpeedoDigits(car.body.speed, digits);
    d.SetTexture(0, gStdTextures[kTexFont1Big]);
    for (int k = 0; k < 3; ++k) {
        const float x0 = 23.0f * static_cast<float>(k) * s, x1 = x0 + 23.0f * s, y1 = 32.0f * s;
        // Digits sit side by side in cells 23 texels wide, so a 7 starts at 161.5. The three quads
        // step across the panel by the same width.
        const float u0 = (23.0f * static_cast<float>(digits[k]) + 0.5f) / 256.0f, u1 = u0 + 23.0f / 256.0f;
        const float v0 = 35.5f / 256.0f, v1 = v0 + 32.0f / 256.0f;
        CockpitVertex q[4] = {Corner(x0, y1, 0, u0, v0), Corner(x1, y1, 0, u1, v0), Corner(x1, 0, 0, u1, v1),
                              Corner(x0, 0, 0, u0, v1)};
        d.DrawPrimitiveUP(Gfx::kPrimTriangleFan, 2, q, sizeof(CockpitVertex));
    }
    EndInstrument(d);
}

void DrawCockpitArcGauge(int32_t i, const AutoStruct& car) {
    Gfx::Device* dev = gRenderDevice;
    if (!dev) return;
    const float divisor = Value(car, kInstDivisor, i);
    const float v = (i & 1) == 0 ? car.body.speed : car.body.engineSpeed;
    float f = divisor != 0.0f ? v / divisor : 0.0f;
    // Decided before BeginInstrument, so an empty gauge leaves the device states alone.
    const int32_t n = ArcGaugeSegments(f);
    if (n == 0) return;
    // ArcGaugeSegments limits only its own copy, and the sweep below needs the limit too, or the
    // arc would run past its end.
    f = std::min(f, 1.0f);
    Gfx::Device& d = *dev;
    Mat3 frame;
    const float s = BeginInstrument(d, car, i, frame);
    CockpitVertex strip[32];
    for (int32_t j = 0; j < 2 * n; ++j) {
        // Both vertices of a pair share an angle, the even one on radius 36 and the odd one on 60.
        // The sweep starts at 0.3386 radians and ends at 2.3562, or 135 degrees, for a full
        // reading.
        const float a = static_cast<float>(j >> 1) / static_cast<float>(n - 1) * f * 2.0176f + 0.3386f;
        const float r = (j & 1) ? 60.0f : 36.0f;
        // Position and texture coordinates use the same radius and angle, so a rising value
        // uncovers more of a fixed picture instead of stretching it.
        strip[j] = Corner((55.0f - r * std::cos(a)) * s, (r * std::sin(a) - 50.0f) * s, 0,
                          (56.5f - r * std::cos(a)) / 256.0f, (234.5f - r * std::sin(a)) / 256.0f);
    }
    d.SetTexture(0, gStdTextures[kTexFont1Big]);
    // A strip of 2n vertices holds 2n - 2 triangles: 8 pairs make 14.
    d.DrawPrimitiveUP(Gfx::kPrimTriangleStrip, static_cast<uint32_t>(2 * n - 2), strip, sizeof(CockpitVertex));
    EndInstrument(d);
}

void DrawCockpit(const AutoStruct& car) {
    // Without a cockpit model the instruments are left out as well.
    if (car.cockpitModel < 0 || !GetModel(car.cockpitModel)) return;
    const CarPhysic& b = car.body;
    const Mat3& rows = b.rotation;
    // The nearest street lamp lights the cockpit and the driver's arms as it lights the car.
    const ModelTint lamp = NearestLampTint(b.worldPosition);
    BeginModelPass();
    // The folder name is compared without regard to case. Only this car draws wheels here, and
    // only numbers 0 and 1.
    if (strcasecmp(car.carData.folderName, "q207") == 0) {
        for (int32_t w = 0; w < 2; ++w) {
            if (!GetModel(car.wheelModels[w])) continue;
            const float sign = w == 0 ? -1.0f : 1.0f;
            Mat3 spin, tilt, both, turned;
            Mat3FromEuler(b.wheelSpinAngle[w], b.wheelAngles[w], 0.0f, spin);
            // The tilt is mirrored between the sides, like the sign of x in the wheel's position.
            Mat3FromEuler(0.0f, 0.0f, w == 0 ? b.wheelTilt[w] : -b.wheelTilt[w], tilt);
            Mat3Multiply(tilt, spin, both);
            Mat3Multiply(rows, both, turned);
            // Half of RfBreitV is taken off the anchor's x and 1 added: 9 with a width of 3 gives
            // 8.5. Suspension compression raises the wheel.
            const Vec3 local{sign * (b.frontAnchor.x - car.carData.RfBreitV * 0.5f + 1.0f),
                             b.suspensionCompression[w] + b.frontAnchor.y, b.frontAnchor.z};
            const Vec3 at = b.worldPosition + Mat3MulVec(b.orientation, local);
            DrawModel(car.wheelModels[w], turned, at, 1.0f, 0.0f, &lamp, nullptr, -1, 2, false, 1.0f, false, false);
        }
    }
    DrawModel(car.cockpitModel, rows, b.worldPosition, 1.0f, 0.0f, &lamp, nullptr, -1, 2, false, 1.0f, false, false);
    if (GetModel(car.armsModel)) {
        Mat3 tilt, turned;
        // The fourth armsPivot value is an angle about the x axis; the first three are the arms'
        // position in the car.
        Mat3FromEuler(car.armsPivot[3], 0.0f, 0.0f, tilt);
        Mat3Multiply(rows, tilt, turned);
        const Vec3 at = b.worldPosition + Mat3MulVec(b.orientation, Vec3{car.armsPivot[0], car.armsPivot[1], car.armsPivot[2]});
        // The arms receive twice the steering angle with its sign reversed.
        DrawModel(car.armsModel, turned, at, 1.0f, -2.0f * b.steeringAngle, &lamp, nullptr, -1, 2, false, 1.0f, false,
                  false);
    }
    EndModelPass();

    Gfx::Device* dev = gRenderDevice;
    if (!dev) return;
    // Fog is off while the instruments are drawn, then returns to whatever setting was found here.
    const uint32_t fog = dev->GetRenderState(Gfx::kRsFogEnable);
    dev->SetRenderState(Gfx::kRsFogEnable, 0);
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t kind = car.instrumentKinds[i];
        if (kind <= 0) continue;
        // Kinds below kInstrumentDigital are needles and also select the needle's picture; those
        // above it are arcs, and zero or less marks an empty slot.
        if (kind < kInstrumentDigital) DrawCockpitNeedleGauge(car, i);
        else if (kind == kInstrumentDigital) DrawCockpitDigitalSpeedo(car, i);
        else DrawCockpitArcGauge(i, car);
    }
    dev->SetRenderState(Gfx::kRsFogEnable, fog);
}
