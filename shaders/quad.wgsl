// Full-screen quad of every post-processing pass: a four-vertex triangle strip built from the vertex index,
// handing each corner's quad coordinate (0, 0 bottom-left to 1, 1 top-right) to the fragment stage.

const QUAD_UVS = array<vec2<f32>, 4>(
    vec2<f32>(0.0, 0.0),
    vec2<f32>(1.0, 0.0),
    vec2<f32>(0.0, 1.0),
    vec2<f32>(1.0, 1.0),
);

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> package_shared__1quad_output_VertexOutput {
    var out: package_shared__1quad_output_VertexOutput;
    out.xy = QUAD_UVS[vertex_index];
    out.clip_position = vec4<f32>(2.0 * out.xy.x - 1.0, 2.0 * out.xy.y - 1.0, 0.0, 1.0);
    return out;
}

struct package_shared__1quad_output_VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) @interpolate(perspective, sample) xy: vec2<f32>,
}
