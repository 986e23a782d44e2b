#include "shell/FrameDriver.h"

float gFrameTime = 0.0f;
