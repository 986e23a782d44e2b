/*
 * Defines the one shared sink, whose receivers start out null.
 */
#include "race/RaceMessageSink.h"

RaceMessageSink gRaceMessageSink;
