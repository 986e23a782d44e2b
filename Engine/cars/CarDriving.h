// What a car keeps for driving between simulation steps beyond the members of the car record: the
// brake assist, boost and nitro, the rev limiter and the current drive layout, the per-wheel ground
// samples of the last physics step, the contact timers the contact handlers keep, and the reset
// bookkeeping. One block inside the car body (CarPhysic::drive).
//
// Units: engine speed in rpm, wheel spin in rad/s (9.55 converts), lengths in file units, speeds m/s.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kDriveWheels = 6;

// Drive layouts (Antrieb).
constexpr int16_t kDriveRear = 0;
constexpr int16_t kDriveFront = 1;
constexpr int16_t kDriveAll = 2;

constexpr float kRadPerSecToRpm = 9.55f;
constexpr float kRpmToRadPerSec = 0.10471204f;
constexpr float kNoWaterLevel = -5000.0f;

// The ground under one wheel after the physics step.
struct WheelGround {
    int32_t contactId;       // chunk << 16 | triangle within the chunk; negative none
    int32_t chunk;
    int32_t triangle;        // chunk's first triangle + local index
    float u, v;              // barycentric weights of the second and third vertex
    uint32_t colour;         // 0x00RRGGBB
    uint32_t shadedColour;
    int16_t material;
    int16_t surfaceId;       // 0..31
    int16_t surfaceType;
    uint8_t valid;
    Vec3 normal;
    float surfaceValue;
};

struct CarDriving {
    // Controls.
    uint8_t raceRequest = 0;
    uint8_t brakeAssist[2] = {};
    float brakeAssistRamp = 0;

    // Engine and drivetrain.
    float shiftSoundTimer = 0;
    float revLimiter = 0;          // 0 off, else the speed the engine must fall below
    int16_t layout = kDriveRear;   // the drive layout of this step (all-wheel while boosting)
    uint8_t boost = 0;
    float boostTimer = 0;
    int32_t boostCount = 0;
    uint8_t noNitro = 0;
    float nitroAmount = 0;
    uint8_t wheelGate[kDriveWheels] = {};
    float computerGripScale = 1.0f;  // grip factor of computer-driven cars

    // After the physics step.
    Vec3 prevVelocity{};
    float bodySpeed = 0;
    Vec3 wheelContactPosition[kDriveWheels]{};
    WheelGround ground[kDriveWheels]{};
    float displaySpeed = 0;
    int32_t displaySpeedRounded = 0;
    float gripBlend = 0;

    // What the race sounds read besides the engine.
    Vec3 engineSoundOffset{};          // where the single engine sample sits, car frame, file units
    float blockedTime = 0;             // how long the AI has been held up

    // Contacts (the contact handlers write them, the race rules and the statistics count them down).
    // Seconds since the last touch of a movable body (car, traffic car, trailer, loose object) and of the
    // static world, and the hardest touch of each running episode (m/s of velocity change): the one
    // record that the resets, the score events and the conduct rules all read.
    float sinceBodyContact = 0;
    float sinceWorldContact = 0;
    float bodyContactPeak = 0;
    float worldContactPeak = 0;
    float sinceCarHit = 0;
    uint8_t touched = 0;
    // Cleared with every contact; nothing here sets them.
    float contactValue = 0;
    int32_t contactCount = 0;
    uint8_t hitCountTouched = 0;  // touched another car while the race counts hits
    float frontContactTime = 0, rearContactTime = 0, totalContactTime = 0;
    uint8_t contactGate = 0;
    float gateValue = 0;
    float hardHit = 0;
    float recentlyHit = 0;
    float worldImpact = 0;           // accumulated impact strength against the static world
    float trafficImpact = 0;         // against traffic and trailers
    int16_t trafficHits = 0;         // hits of traffic cars and trailers
    // The crash record of a hit on a traffic car or trailer, which the rewind offers to show again
    // (timer negative: no record); the time is the game clock's.
    float crashTimer = -1.0f;
    int32_t crashCount = 0;
    int32_t crashScore = 0;
    const void* crashPartner = nullptr;
    Vec3 crashPosition{};  // where the credited car stood at the hit, script units
    float crashTime = 0;
    float crashValue = -1.0f;

    // Water.
    float splashClock = 0;

    // Resets.
    float stuckTimer = 0;
    int32_t noTrackRespawnIndex = 0;
    uint8_t barrierLatch = 0;
};
