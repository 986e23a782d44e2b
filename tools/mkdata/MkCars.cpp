// The demo car in the car tables of the data set: car 1 is the car of folder "Autos\Demo" with the
// engine whose recordings "demo_a" and "demo_b" the sound content writes.
#include "MkData.h"
#include "MkDataSet.h"

MKDATA_DATASET(cars, R"(
table 23 Autos
# row | column 0 unused | car 1
row 2 | 0 | 1
row 3 | "" | "Demo"
row 11 | 0 | 1
row 12 | 0 | 1
row 13 | 0 | 1
row 14 | 0 | 1

table 30 Fahrphysik
row 2 | "" | "Demo"

table 39 Motoren
row 2 | 0 | 7000
row 37 | 0 | 1
row 38 | 0 | 1
row 40 | 0 | 1
row 50 | "" | "demo_a:1500,3500,6000"
row 51 | "" | "demo_b:1500,3500,6000"
)");
