// Talking to the X server of an X test as a window manager would, and X servers of a test's own.
#pragma once

#include <memory>
#include <string>

#include "TestSupport.h"

namespace testsupport {

// Sends the window the close box's message (WM_DELETE_WINDOW); false when it could not be sent.
bool RequestWindowClose(unsigned long window);

// A private Xvfb with one screen of the given size ("1280x720x24") while the object lives, DISPLAY
// naming it meanwhile, so that the programs a test starts (and xdotool) use it. Ok() is false when
// the server did not start; the previous DISPLAY comes back with the object's end.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    bool Ok() const { return display_ != nullptr; }
    // What the server said when it did not start.
    std::string Problem() const { return ReadFile(dir_.file("xvfb.log")); }

private:
    TempDir dir_;
    int pid_ = -1;
    std::unique_ptr<ScopedEnv> display_;
};

}  // namespace testsupport
