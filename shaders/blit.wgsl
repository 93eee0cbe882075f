// Upright copy of the source: the quad's y points up while texture rows run down, so v is flipped.

@group(0) @binding(0) var texture: texture_2d<f32>;
@group(0) @binding(1) var tex_sampler: sampler;

@fragment
fn fs_main(in: package_shared__1quad_output_VertexOutput) -> @location(0) vec4<f32> {
    return textureSample(texture, tex_sampler, vec2<f32>(in.xy.x, 1.0 - in.xy.y));
}

struct package_shared__1quad_output_VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) @interpolate(perspective, sample) xy: vec2<f32>,
}
