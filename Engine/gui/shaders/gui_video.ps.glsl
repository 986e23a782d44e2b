// Video frames: Y, U and V planes (studio range, BT.601) to RGB, modulated by the vertex colour.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec4 vColour;
in vec2 vTex;
void main() {
    float y = 1.164383 * (texture(s0, vTex).r - 0.0625);
    float u = texture(s1, vTex).r - 0.5;
    float v = texture(s2, vTex).r - 0.5;
    vec3 rgb = vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u);
    oC0 = vec4(clamp(rgb, 0.0, 1.0), 1.0) * vColour;
}
