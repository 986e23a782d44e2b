// The race frame's own clock, which the scenery that moves by itself (swaying plants, waving flags,
// wind wheels) runs on.
#pragma once

// Seconds, advanced by the race frame by the frame time whatever the time scale of slow motion.
extern float gRaceClockUnscaled;
