// Fills the target with one value (c0): resets the exposure history.
void main() { oC0 = pc[0]; }
