/*
 * Gives the car settings the values they start with.
 */
#include "cars/CarSettings.h"

int32_t gCarShadowMode = 1;
uint8_t gNoSteerAid = 0;
