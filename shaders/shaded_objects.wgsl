// The lit model: placed with the reversed-depth matrix and shaded by one light fixed to the camera.

@group(1) @binding(0)
var<storage, read> instances: array<package_shared_formats_ModelInstance>;

@vertex
fn vs_main(
    vert: package_shared_formats_VertexInput,
    @builtin(instance_index) instance_index: u32,
) -> package_shared_formats_VertexOutput {
    let inst = instances[instance_index];
    var out: package_shared_formats_VertexOutput;
    out.position = inst.mvp_full * vec4<f32>(vert.model_position, 1.0);
    // w = 0: the normal turns and scales with the model but is not translated.
    out.world_normal = (inst.mv * vec4<f32>(vert.model_normal, 0.0)).xyz;
    return out;
}

@fragment
fn fs_main(in: package_shared_formats_VertexOutput) -> @location(0) vec4<f32> {
    // The light comes from view-space +y; the normal is left unnormalised on purpose.
    let d = max(dot(in.world_normal, vec3<f32>(0.0, 1.0, 0.0)), 0.0);
    return vec4<f32>(d + 0.2, d + 0.2, d + 0.2, 1.0);
}

struct package_shared_formats_VertexInput {
    @location(0) model_position: vec3<f32>,
    @location(1) model_normal: vec3<f32>,
}

struct package_shared_formats_VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) world_normal: vec3<f32>,
}

struct package_shared_formats_ModelInstance {
    mvp: mat4x4<f32>,
    mvp_full: mat4x4<f32>,
    mv: mat4x4<f32>,
}
