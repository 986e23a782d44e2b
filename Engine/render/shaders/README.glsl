// Shader sources: one file per shader, named <what>.vs.glsl / <what>.ps.glsl; the device puts the
// version line and the register files in front of each. cascade_shadow.ps.glsl is no shader of its own:
// the shader tables put it in front of the pixel shaders that take the sun's shadows.
