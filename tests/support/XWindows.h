// Talking to the X server of an X test as a window manager would.
#pragma once

namespace testsupport {

// Sends the window the close box's message (WM_DELETE_WINDOW); false when it could not be sent.
bool RequestWindowClose(unsigned long window);

}  // namespace testsupport
