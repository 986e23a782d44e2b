// Alpha-only pictures (glyph pages): the colour comes from the vertices.
uniform sampler2D s0;
in vec4 vColour;
in vec2 vTex;
void main() { oC0 = vec4(vColour.rgb, texture(s0, vTex).a * vColour.a); }
