// The shipped controller defaults: "CtrlDefaults.ini" in the program folder, the fallback the game
// reads when the data folder holds no mapping for a device.
#include "MkData.h"
#include "input/ControllerMapping.h"

namespace {

bool WriteInputContent(const std::string& dir) {
    return WriteDefaultMappingsFile((dir + "/" + kCtrlDefaultsFile).c_str());
}

}  // namespace

MKDATA_WRITER(input, WriteInputContent);
