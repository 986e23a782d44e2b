// The road traffic's side of the replay: the calls through which the recorder and the playback reach
// the traffic cars (set at program start by ai/AiHandOffs.cpp).
#pragma once

#include "race/replay/Replay.h"

ReplayTrafficHooks TrafficReplayHooks();
