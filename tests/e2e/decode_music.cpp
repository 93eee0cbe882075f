// Writes the embedded music track as the show's own decoder gives it: raw interleaved 32-bit floats in
// host order into the named file, and "RATE CHANNELS FRAMES" on standard output. Usage: decode_music FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "main/start_audio.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 2;
    }
    const Result<audio::SoundData> sound = audio::decode_mp3(embedded::MUSIC);
    if (!sound) {
        std::cerr << "decode_music: " << sound.error() << '\n';
        return EXIT_FAILURE;
    }
    std::ofstream out{argv[1], std::ios::binary};
    out.write(reinterpret_cast<const char*>(sound->samples.data()),
              static_cast<std::streamsize>(sound->samples.size() * sizeof(float)));
    if (!out.flush()) {
        std::cerr << "decode_music: cannot write " << argv[1] << '\n';
        return EXIT_FAILURE;
    }
    std::cout << sound->sample_rate << ' ' << sound->channels << ' ' << sound->frame_count() << '\n';
    return 0;
}
