// Dual-Kawase blur filters. Both read at the quad coordinate unflipped, so each pass mirrors its source
// vertically; the chain runs as many up passes as down passes, which cancels the mirrorings.

@group(0) @binding(0) var texture: texture_2d<f32>;
@group(0) @binding(1) var tex_sampler: sampler;

// Centre tap weighted 4 and four diagonal taps half a source texel away, weight 1 each.
@fragment
fn fs_dual_kawase_down(in: package_shared__1quad_output_VertexOutput) -> @location(0) vec4<f32> {
    let uv = in.xy;
    let half_pixel = vec2<f32>(0.5, 0.5) / vec2<f32>(textureDimensions(texture));
    var colour = 4.0 * textureSample(texture, tex_sampler, uv);
    colour += textureSample(texture, tex_sampler, uv + half_pixel);
    colour += textureSample(texture, tex_sampler, uv - half_pixel);
    colour += textureSample(texture, tex_sampler, uv + vec2<f32>(-half_pixel.x, half_pixel.y));
    colour += textureSample(texture, tex_sampler, uv + vec2<f32>(half_pixel.x, -half_pixel.y));
    return colour / 8.0;
}

// Four edge taps one source texel away with weight 1, four diagonal taps with weight 2, no centre tap.
@fragment
fn fs_dual_kawase_up(in: package_shared__1quad_output_VertexOutput) -> @location(0) vec4<f32> {
    let uv = in.xy;
    let o = vec2<f32>(1.0, 1.0) / vec2<f32>(textureDimensions(texture));
    var colour = textureSample(texture, tex_sampler, uv + vec2<f32>(-o.x, 0.0));
    colour += textureSample(texture, tex_sampler, uv + vec2<f32>(o.x, 0.0));
    colour += textureSample(texture, tex_sampler, uv + vec2<f32>(0.0, o.y));
    colour += textureSample(texture, tex_sampler, uv + vec2<f32>(0.0, -o.y));
    colour += 2.0 * textureSample(texture, tex_sampler, uv + vec2<f32>(-o.x, o.y));
    colour += 2.0 * textureSample(texture, tex_sampler, uv + o);
    colour += 2.0 * textureSample(texture, tex_sampler, uv + vec2<f32>(o.x, -o.y));
    colour += 2.0 * textureSample(texture, tex_sampler, uv - o);
    return colour / 12.0;
}

struct package_shared__1quad_output_VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) @interpolate(perspective, sample) xy: vec2<f32>,
}
