// Files the application shell reads at start-up.
#include "MkData.h"

namespace {

bool WriteShellContent(const std::string& dir) {
    return mkdata::MakeDir(dir, "stdstuff");
}

}  // namespace

MKDATA_WRITER(shell, WriteShellContent);
