// GUI vertices: virtual-screen position through MatHUD (vc[0..3]), plus a whole-pixel offset in
// texture coordinate 1 scaled by MulOffs (vc[4]).
layout(location = 0) in vec3 inPos;
layout(location = 2) in vec4 inColour;
layout(location = 4) in vec2 inTex0;
layout(location = 5) in vec2 inTex1;
out vec4 vColour;
out vec2 vTex;
void main() {
    vec4 p = vec4(inPos, 1.0);
    gl_Position = vec4(dot(p, vc[0]) + inTex1.x * vc[4].x, dot(p, vc[1]) + inTex1.y * vc[4].y, dot(p, vc[2]),
                       dot(p, vc[3]));
    vColour = inColour;
    vTex = inTex0;
}
