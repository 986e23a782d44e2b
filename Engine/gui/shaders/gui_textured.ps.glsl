uniform sampler2D s0;
in vec4 vColour;
in vec2 vTex;
void main() { oC0 = texture(s0, vTex) * vColour; }
