// The 2D overlay: positions through MatHUD (c0-c3), the font outline offset in screen pixels through
// MulOffs (c6) after the projection, the mask coordinates through MatMask (c4-c5).
layout(location = 0) in vec4 inPos;
layout(location = 2) in vec4 inColor0;
layout(location = 4) in vec2 inTex0;
layout(location = 5) in vec2 inTex1;

out vec4 vColor0;
out vec4 vColor1;
out vec4 vTex0;
out vec4 vTex1;
out vec4 vShadow;
out vec3 vNormal;
out vec3 vWorld;
out float vFog;

void main() {
    vec4 p = vec4(inPos.xyz, 1.0);
    gl_Position = vec4(dot(p, vc[0]) + inTex1.x * vc[6].x, dot(p, vc[1]) + inTex1.y * vc[6].y, dot(p, vc[2]),
                       dot(p, vc[3]));
    vColor0 = inColor0;
    vColor1 = vec4(0.0);
    vTex0 = vec4(inTex0, dot(p, vc[4]), dot(p, vc[5]));
    vTex1 = vec4(0.0);
    vShadow = vec4(0.0);
    vNormal = vec3(0.0);
    vWorld = p.xyz;
    vFog = 0.0;
}
