// The glTF reader itself: tinygltf's implementation, compiled from its installed header with the
// options that every user of the header sees (the show_gltf target carries them).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
