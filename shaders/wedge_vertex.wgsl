// The wedge fan: an annular sector rising from the bottom centre, built from the vertex index alone.

const PIOVER2: f32 = asin(1.0);
const RADIUS: f32 = 2.4;
const CENTRE: vec2<f32> = vec2(0.0, -1.4);
const ANGLE: f32 = PIOVER2;
const SEGMENTS: f32 = 32.0;

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> package_shared_formats_VertexOutputUV {
    // Even vertices lie on the inner arc, odd ones on the outer arc, one column per pair.
    let u = f32(vertex_index / 2u) / SEGMENTS;
    let v = f32(vertex_index % 2u);
    let radius = RADIUS * (0.2 + v * 0.8);
    let angle = ANGLE * (u - 0.5);

    var out: package_shared_formats_VertexOutputUV;
    // Dividing x by the aspect ratio keeps the sector circular on screen.
    out.position = vec4<f32>(
        CENTRE.x + radius * sin(angle) / package_shared_uniforms_uniforms.aspect_ratio,
        CENTRE.y + radius * cos(angle),
        0.5,
        1.0,
    );
    out.uv = vec2<f32>(u, v);
    return out;
}

struct package_shared_formats_VertexOutputUV {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

struct package_shared_uniforms_Uniforms {
    time: f32,
    aspect_ratio: f32,
    resolution: vec2<f32>,
}

@group(0) @binding(0)
var<uniform> package_shared_uniforms_uniforms: package_shared_uniforms_Uniforms;
