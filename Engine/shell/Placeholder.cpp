// Returns a constant 0 and neither reads nor changes state.
int placeholder_core_dummy() { return 0; }
