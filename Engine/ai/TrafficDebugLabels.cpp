// The traffic manager's labels on the developer page: every active car shows its driver slot and the
// driver's three debug values (lateral offset, constraint distance, obstacle shift) in the driver's
// debug colour, centred 15 pixels above the car.
#include <cstdio>

#include "ai/AiStep.h"
#include "ai/TrafficDrive.h"
#include "render/Camera.h"
#include "render/OverlayFonts.h"

void TrafficMain::DrawDebugLabels() {
    TrafficPool& pool = GetTrafficPool();
    const CameraRecord* cam = gCurrentCamera;
    if (cam == nullptr || gTrafficCars == nullptr) return;
    const Vec3 eye = cam->eye * 10.0f;
    const Vec3 right = Mat3Column(cam->basis, 0), up = Mat3Column(cam->basis, 1), forward = Mat3Column(cam->basis, 2);
    for (size_t i = 0; i < pool.drivers.size(); ++i) {
        const TrafficDriver& d = pool.drivers[i];
        if (!d.active || d.car < 0 || d.car >= gNumTrafficCars) continue;
        const Vec3 rel = gTrafficCars[d.car].position - eye;
        if (LengthSq(rel) > 1000.0f * 1000.0f) continue;
        const Vec3 view = rel * 0.1f;
        const float depth = Dot(view, forward);
        if (depth <= 1.0f) continue;
        const float scale = cam->projDistance / depth;
        const float x = cam->screenX + cam->screenWidth * 0.5f + Dot(view, right) * scale * cam->pixelsPerUnitX;
        const float y = cam->screenY + cam->screenHeight * 0.5f - Dot(view, up) * scale * cam->pixelsPerUnitY;
        if (x < cam->screenX || x > cam->screenX + cam->screenWidth || y < cam->screenY ||
            y > cam->screenY + cam->screenHeight)
            continue;
        char text[128];
        std::snprintf(text, sizeof text, "Index #%i \n %f \n %f \n %f", static_cast<int>(i), static_cast<double>(d.debug[0]),
                      static_cast<double>(d.debug[1]), static_cast<double>(d.debug[2]));
        const int32_t width = GetBitmapTextWidth(text);
        DrawBitmapTextShadowedColour(d.debugColour, text, static_cast<int32_t>(x) - width / 2, static_cast<int32_t>(y) - 15);
    }
}
