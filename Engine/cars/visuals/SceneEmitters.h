// The scene's particle emitters: emitter points (type 32) of the scenario's lamp objects, placed
// scenery and the cars' models, collected once after a race has loaded, and the owner poses the
// particle system asks for when an emitter fires.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kEmitterPointType = 32;

// Rebuilds the emitter table from everything loaded and arms every emitter's first fire time.
void CollectSceneEmitters();
// The pose of an emitter's owner; false while that owner does not fire.
bool SceneEmitterOwnerPose(int32_t source, int32_t owner, Mat3& rotation, Vec3& position, float& scale);
