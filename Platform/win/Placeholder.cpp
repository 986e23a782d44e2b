// Defines one function that returns 0 and touches no state.
int placeholder_platform_dummy() { return 0; }
