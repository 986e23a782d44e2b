// The headless demo race of the traffic and path-hint tests: the race fixture under the name those
// tests know it by (StartRace loads the race of the profile's choices and steps it to the start).
#pragma once

#include "RaceFixture.h"

namespace testsupport {

class HeadlessRace : public RaceFixture {};

}  // namespace testsupport
