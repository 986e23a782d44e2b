// Post-processing variants without a pass of their own: a plain copy of the first texture.
in vec4 vTex0;
uniform sampler2D s0;

void main() { oC0 = texture(s0, vTex0.xy); }
