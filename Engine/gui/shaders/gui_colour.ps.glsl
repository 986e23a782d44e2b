in vec4 vColour;
in vec2 vTex;
void main() { oC0 = vColour; }
