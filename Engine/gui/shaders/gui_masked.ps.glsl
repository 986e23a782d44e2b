// Recolours the picture where the mask's alpha is set and adds the mask's own colour.
uniform sampler2D s0;
uniform sampler2D s1;
in vec4 vColour;
in vec2 vTex;
void main() {
    vec4 t = texture(s0, vTex);
    vec4 m = texture(s1, vTex);
    vec3 tint = pow(max(vColour.rgb, vec3(0.0)), vec3(0.666667));
    vec3 s = t.rgb * tint * 1.9 - t.rgb;
    oC0 = vec4(m.rgb + t.rgb + m.a * s, t.a * vColour.a);
}
