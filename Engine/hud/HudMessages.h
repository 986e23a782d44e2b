// How the race reports to the player through event banners: score points counted up in a banner of
// the car's view, one-line objective messages, and the car status message that ends the race.
#pragma once

#include <cstdint>

class AutoStruct;
struct ProfileData;

// The player's profile, whose score total the points raise; the front-end object points it at its own.
extern ProfileData* gHudProfile;

constexpr uint32_t kMaxScore = 2147483647u;

// Adds points to the car (and its partner), the profile total and the race's counter, and shows them
// in the open counting banner of the car's view or a new one.
void PostScorePoints(AutoStruct* car, int32_t points);
void CreateObjectiveEventMessage(AutoStruct* car, const char* text);
// Shows the name, upper-cased, for the car (in a banner of its view); the name of a device the player
// just switched to, for example.
void SetCarDisplayName(AutoStruct* car, const char* name);
// For the car of the current view (gViewCar).
void ShowCarStatusMessage();
// The index of the camera record that follows the car (or, with partner, its partner), -1 none.
int32_t FindCarView(const AutoStruct* car, int32_t partner);
