// Shader sources: one file per shader, named <what>.vs.glsl / <what>.ps.glsl; the device puts the
// version line and the register files in front of each.
