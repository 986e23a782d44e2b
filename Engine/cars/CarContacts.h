// The car records' reactions to touching pairs of the physics world, which its contact callback
// (physics/contacts/ContactHandlers.h) hands on.
#pragma once

#include <cstdint>

#include "physics/contacts/ContactHandlers.h"

class CarPhysic;

// Dents and crash damage for both bodies of a touching pair (cars and trailers).
void ApplyImpactDamage(const ContactReport* report);
// A car against the static world: the crash sound and the accumulated impact.
void OnCarWorldContact(ContactReport* report, CarPhysic* car);
// Two cars (the report as seen from the first): the touched flags and the crash sound.
// Told of every car-car contact (car indices and the contact strength); the race rules set it.
extern void (*gCarCarContactHook)(int32_t a, int32_t b, float strength);
void OnCarCarContact(ContactReport* report, CarPhysic* second, CarPhysic* first);
// A car touched a traffic car: the touched flags and the crash sound.
void OnCarTrafficContact(ContactReport* report, CarPhysic* car);
