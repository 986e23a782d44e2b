/*
 * Start-up defaults: sound and music on, two-channel output at 48000 Hz.
 */
#include "sound/SoundSettings.h"

uint8_t gSoundEnabled = 1;
uint8_t gQuadroOut = 0;
int32_t gSampleRate = 48000;
int32_t gSampleRateAtInit = 48000;
uint8_t gMusicEnabled = 1;
