// Files the application shell reads at start-up: the "stdstuff" folder that marks the data folder,
// the race-sound volume table and the default car preselection file.
#include "MkData.h"
#include "MkDataSet.h"

namespace {

const char* kSampleVolumes =
    "; Race sound volumes in percent\r\n"
    "[Volumes]\r\n"
    "KollAutoLandschaft=100\r\n"
    "FahrGeraeusch=40\r\n"
    "LastGeraeusch=50\r\n"
    "ReifenQuietschen=75\r\n"
    "SpielerMotor=30\r\n"
    "GegnerMotor=20\r\n"
    "PyloneKicksound=100\r\n"
    "PyloneBouncing=100\r\n"
    "KollAutoAuto=100\r\n"
    "Explosion=100\r\n"
    "Sirene=50\r\n"
    "\r\n"
    "[LastGer]\r\n"
    "Threshold=30\r\n"
    "Curve=30\r\n"
    "ApVol=150\r\n"
    "\r\n"
    "[Saug]\r\n"
    "Threshold=50\r\n"
    "Curve=200\r\n"
    "Vol=100\r\n";

// Preselects the demo coupe with the red paint row (colour and flag byte), standard wheels and no
// shield.
const char* kDefaultFcar =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<car>\n"
    "  <model>Demo Coupe</model>\n"
    "  <mocod>DEMO01</mocod>\n"
    "  <exterior>B8000000</exterior>\n"
    "  <wheels>0</wheels>\n"
    "  <shield>0</shield>\n"
    "</car>\n";

bool WriteShellContent(const std::string& dir) {
    return mkdata::MakeDir(dir, "stdstuff") && mkdata::WriteText(dir, "SampleVolumes.ini", kSampleVolumes) &&
           mkdata::WriteText(dir, "default.fcar", kDefaultFcar);
}

}  // namespace

MKDATA_WRITER(shell, WriteShellContent);

// What the car preselection reads of the car table (count row, model names, model codes), and the
// result cells that the end of a race writes for the results screens.
MKDATA_DATASET(shell, R"(
table 23 Autos
row 1 | 0 | 1 | 1 | 1
row 3 | "" | "Coupe" | "Roadster" | "Drone"
row 56 | "" | "DEMO01" | "DEMO02"
table 3 Ergebnis
row 2 | 0 | ""
row 4 | 0 | 0
)");
