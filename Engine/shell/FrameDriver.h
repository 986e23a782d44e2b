// The frame clock that every subsystem reads: the simulation time step of the current frame.
#pragma once

// Seconds of simulation time this frame; 0 or less is a frame without time.
extern float gFrameTime;
