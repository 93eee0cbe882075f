// The wedge's colour: moving bands, the cross-section read per sample from the face counts, and the
// previous frame pushed about by curl noise.

@group(1) @binding(0)
var stencil: texture_multisampled_2d<u32>;

@group(2) @binding(0)
var previous_frame: texture_2d<f32>;

@group(2) @binding(1)
var previous_frame_sampler: sampler;

@fragment
fn fs_main(
    in: package_shared_formats_VertexOutputUV,
    @builtin(sample_index) sample_index: u32,
) -> @location(0) vec4<f32> {
    let fade = 1.0 - in.uv.y;

    // Any non-zero face count means the line of sight starts inside the model.
    let count = textureLoad(stencil, vec2<u32>(in.position.xy), sample_index).r;
    let inside = select(0.0, 1.0, count != 0u);

    let base_uv = vec2<f32>(
        in.position.x / package_shared_uniforms_uniforms.resolution.x,
        in.position.y / package_shared_uniforms_uniforms.resolution.y,
    );
    let noise = package_shared_noise__1curl_noise(
        vec3<f32>(in.uv.x * 0.5, in.uv.y * 1.0, 0.4 * package_shared_uniforms_uniforms.time),
        vec3<f32>(9999.0, 0.0, 0.0),
        vec3<f32>(0.0, 9999.0, 0.0),
        10.0,
    );
    let adjusted_uv = base_uv + 0.05 * vec2<f32>(noise.field.x, noise.field.y);
    let prev = textureSample(previous_frame, previous_frame_sampler, adjusted_uv);

    let time_factor = max(package_shared_uniforms_uniforms.time - 5.0, 0.0) / 2.0;
    let time_sq = time_factor * time_factor;

    let bands = 0.05 * fract(5.0 * in.uv.y - package_shared_uniforms_uniforms.time) * fade * fade;
    let section = inside * mix(vec3<f32>(1.0, 0.202, 0.149), vec3<f32>(0.013, 1.0, 0.491), fade);
    let trail = 0.99 * prev.rgb * noise.field.z;
    return vec4<f32>(vec3<f32>(bands) + section + trail, 1.0 - 0.3 * time_sq);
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

// Integer hash of a lattice cell: every component in [0, 1], all arithmetic wrapping on u32.
fn package_shared_noise_hash(u: vec3<u32>) -> vec3<f32> {
    var v = u * 1664525u + 1013904223u;
    v.x = v.x + v.y * v.z;
    v.y = v.y + v.z * v.x;
    v.z = v.z + v.x * v.y;
    v = v ^ (v >> vec3<u32>(16u));
    v.x = v.x + v.y * v.z;
    v.y = v.y + v.z * v.x;
    v.z = v.z + v.x * v.y;
    return vec3<f32>(v) * (1.0 / f32(0xffffffffu));
}

// Gradient noise with its analytic derivatives: (value, d/dx, d/dy, d/dz).
fn package_shared_noise_noised(x: vec3<f32>) -> vec4<f32> {
    // Offsetting the signed cell keeps negative cells apart from positive ones as unsigned values.
    let i = vec3<u32>(vec3<i32>(floor(x)) + vec3<i32>(2147483647));
    let f = fract(x);

    let u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    let du = 30.0 * f * f * (f * (f - 2.0) + 1.0);

    let ga = package_shared_noise_hash(i + vec3<u32>(0u, 0u, 0u));
    let gb = package_shared_noise_hash(i + vec3<u32>(1u, 0u, 0u));
    let gc = package_shared_noise_hash(i + vec3<u32>(0u, 1u, 0u));
    let gd = package_shared_noise_hash(i + vec3<u32>(1u, 1u, 0u));
    let ge = package_shared_noise_hash(i + vec3<u32>(0u, 0u, 1u));
    let gf = package_shared_noise_hash(i + vec3<u32>(1u, 0u, 1u));
    let gg = package_shared_noise_hash(i + vec3<u32>(0u, 1u, 1u));
    let gh = package_shared_noise_hash(i + vec3<u32>(1u, 1u, 1u));

    let va = dot(ga, f - vec3<f32>(0.0, 0.0, 0.0));
    let vb = dot(gb, f - vec3<f32>(1.0, 0.0, 0.0));
    let vc = dot(gc, f - vec3<f32>(0.0, 1.0, 0.0));
    let vd = dot(gd, f - vec3<f32>(1.0, 1.0, 0.0));
    let ve = dot(ge, f - vec3<f32>(0.0, 0.0, 1.0));
    let vf = dot(gf, f - vec3<f32>(1.0, 0.0, 1.0));
    let vg = dot(gg, f - vec3<f32>(0.0, 1.0, 1.0));
    let vh = dot(gh, f - vec3<f32>(1.0, 1.0, 1.0));

    let k0 = va - vb - vc + vd;
    let g0 = ga - gb - gc + gd;
    let k1 = va - vc - ve + vg;
    let g1 = ga - gc - ge + gg;
    let k2 = va - vb - ve + vf;
    let g2 = ga - gb - ge + gf;
    let k3 = -va + vb + vc - vd + ve - vf - vg + vh;
    let g3 = -ga + gb + gc - gd + ge - gf - gg + gh;
    let k4 = vb - va;
    let g4 = gb - ga;
    let k5 = vc - va;
    let g5 = gc - ga;
    let k6 = ve - va;
    let g6 = ge - ga;

    let value = va + k4 * u.x + k5 * u.y + k6 * u.z + k0 * u.x * u.y + k1 * u.y * u.z + k2 * u.z * u.x
        + k3 * u.x * u.y * u.z;
    let derivative = ga + g4 * u.x + g5 * u.y + g6 * u.z + g0 * u.x * u.y + g1 * u.y * u.z + g2 * u.z * u.x
        + g3 * u.x * u.y * u.z
        + du * (vec3<f32>(k4, k5, k6) + vec3<f32>(k0, k1, k2) * u.yzx + vec3<f32>(k2, k0, k1) * u.zxy
            + k3 * u.yzx * u.zxy);
    return vec4<f32>(value, derivative);
}

struct package_shared_noise_FieldCurl {
    field: vec3<f32>,
    curl: vec3<f32>,
}

// Three noise samples as a vector field, and its curl with respect to the scaled position.
fn package_shared_noise__1curl_noise(
    position: vec3<f32>,
    offset_y: vec3<f32>,
    offset_z: vec3<f32>,
    scale: f32,
) -> package_shared_noise_FieldCurl {
    let p = position * scale;
    let gx = package_shared_noise_noised(p);
    let gy = package_shared_noise_noised(p + offset_y);
    let gz = package_shared_noise_noised(p + offset_z);

    var out: package_shared_noise_FieldCurl;
    out.field = vec3<f32>(gx.x, gy.x, gz.x);
    out.curl = vec3<f32>(gz.z - gy.w, gx.w - gz.y, gy.y - gx.z);
    return out;
}
