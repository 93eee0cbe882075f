#!/usr/bin/env python3
"""Renders the show's looping music track deterministically into assets/music.mp3.

Synthesises a 48 kHz stereo WAV (standard library only), encodes it with LAME as VBR joint stereo and
writes an ID3v2.4 tag with an extended header in front. Every note is rendered modulo the loop length,
so tails that run past the end wrap onto the start and the loop has no seam.

Usage: tools/compose_music.py [output.mp3]   (default: assets/music.mp3 next to this folder)
"""

import array
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

RATE = 48000
# 298 x 1152 input samples: LAME adds 576 samples of delay and pads to whole frames, and the decoder's
# gapless trimming gives back exactly this many, so the loop is 7.152 s long and seamless.
FRAMES = 343296
LOOP = FRAMES / RATE
PEAK = 10 ** (-3.0 / 20)  # leaves room for the encoder's overshoot below -1 dBFS
CUTS = [0.4, 1.13, 1.885, 2.625, 3.37, 4.1, 5.57]
FADE = 5.0  # where the picture fades and the texture changes
STEP = LOOP / 24  # eighth notes: three bars of four beats fill the loop
ARTIST = b"Korvil"
YEAR = b"2026"

TAU = 2 * math.pi


def midi(note):
    return 440.0 * 2 ** ((note - 69) / 12)


class Noise:
    """A small linear congruential generator: the same noise on every run and every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (1664525 * self.state + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


class Track:
    def __init__(self):
        self.left = array.array("d", bytes(8 * FRAMES))
        self.right = array.array("d", bytes(8 * FRAMES))

    def add(self, start, length, voice, pan=0.0):
        """Adds voice(t) -> (left, right) for `length` seconds from `start`, wrapping at the loop end."""
        gain_l = math.cos((pan + 1) * math.pi / 4) * math.sqrt(2)
        gain_r = math.sin((pan + 1) * math.pi / 4) * math.sqrt(2)
        first = round(start * RATE)
        left, right = self.left, self.right
        for i in range(round(length * RATE)):
            l, r = voice(i / RATE)
            j = (first + i) % FRAMES
            left[j] += l * gain_l
            right[j] += r * gain_r


def smooth(x):
    """Raised-cosine ramp from 0 to 1 over x in [0, 1]."""
    return 0.5 - 0.5 * math.cos(math.pi * min(max(x, 0.0), 1.0))


def pad_note(freq, hold, level, attack=0.6, release=1.4, tremolo=0.0, bright=0.0):
    """A soft pad voice: three partials, the channels detuned a little against each other."""
    fl, fr = freq * 0.9988, freq * 1.0012

    def voice(t):
        env = smooth(t / attack) * (1.0 - smooth((t - hold) / release))
        env *= level * (1.0 + tremolo * math.sin(TAU * 4.1 * t))
        h2, h3 = 0.3 + bright, 0.1 + bright * 0.5
        l = math.sin(TAU * fl * t) + h2 * math.sin(TAU * 2 * fl * t) + h3 * math.sin(TAU * 3 * fl * t)
        r = math.sin(TAU * fr * t) + h2 * math.sin(TAU * 2 * fr * t) + h3 * math.sin(TAU * 3 * fr * t)
        return env * l, env * r

    return voice, hold + release


def pluck(freq, level, decay=0.28):
    def voice(t):
        env = level * min(t / 0.004, 1.0) * math.exp(-t / decay)
        s = math.sin(TAU * freq * t) + 0.35 * math.exp(-t / 0.05) * math.sin(TAU * 2 * freq * t)
        return env * s, env * s

    return voice, decay * 7


def thump(level, low=46.0, decay=0.18):
    """The low body of an accent: a sine that falls in pitch, integrated so the phase stays smooth."""

    def voice(t):
        phase = TAU * (low * t + 70.0 * 0.03 * (1.0 - math.exp(-t / 0.03)))
        s = level * min(t / 0.002, 1.0) * math.exp(-t / decay) * math.sin(phase)
        return s, s

    return voice, decay * 7


def brush(level, seed, decay=0.05):
    """A short band-limited noise burst, different in each channel for width."""
    noise_l, noise_r = Noise(seed), Noise(seed * 7 + 3)
    lp = [0.0, 0.0]
    hp = [0.0, 0.0]
    a_lp = 1.0 - math.exp(-TAU * 3500 / RATE)
    a_hp = 1.0 - math.exp(-TAU * 500 / RATE)

    def voice(t):
        out = []
        for ch, n in enumerate((noise_l(), noise_r())):
            lp[ch] += a_lp * (n - lp[ch])
            hp[ch] += a_hp * (lp[ch] - hp[ch])
            out.append(lp[ch] - hp[ch])
        env = level * min(t / 0.001, 1.0) * math.exp(-t / decay)
        return env * out[0], env * out[1]

    return voice, decay * 8


def bell(freq, level, decay=0.6):
    """A frequency-modulated bell whose brightness dies away before its body."""

    def voice(t):
        index = 1.6 * math.exp(-t / (decay * 0.3))
        env = level * min(t / 0.003, 1.0) * math.exp(-t / decay)
        s = env * math.sin(TAU * freq * t + index * math.sin(TAU * 3.5 * freq * t))
        return s, s

    return voice, decay * 7


def compose():
    track = Track()

    # Harmony: A minor, F major seventh, then from the fade a brighter, trembling D minor ninth whose
    # release runs across the loop end into the A minor's attack.
    chords = [
        (0.0, 8 * STEP, [45, 52, 60, 64, 71], 0.0, 0.0),
        (8 * STEP, FADE - 8 * STEP, [41, 48, 57, 64], 0.0, 0.0),
        (FADE, LOOP - FADE, [38, 50, 57, 65, 76], 0.18, 0.12),
    ]
    for start, hold, notes, tremolo, bright in chords:
        for k, note in enumerate(notes):
            level = 0.055 if note < 50 else 0.04
            voice, length = pad_note(midi(note), hold, level, tremolo=tremolo, bright=bright)
            track.add(start, length, voice, pan=(k / max(len(notes) - 1, 1) - 0.5) * 0.5)

    # Arpeggio in eighth notes until the fade.
    pattern_a = [57, 64, 67, 72, 71, 67, 64, 67]
    pattern_f = [53, 60, 64, 69, 67, 64, 60, 64]
    for step in range(16):
        note = (pattern_a if step < 8 else pattern_f)[step % 8]
        voice, length = pluck(midi(note), 0.07 if step % 2 == 0 else 0.05)
        track.add(step * STEP, length, voice, pan=0.35 if step % 2 else -0.35)

    # After the fade: a few slow high bells instead of the arpeggio.
    for k, note in enumerate([81, 76, 74, 77]):
        voice, length = bell(midi(note), 0.035, decay=0.9)
        track.add(FADE + 0.15 + k * 2 * STEP, length, voice, pan=[-0.5, 0.4, -0.2, 0.5][k])

    # An accent on every camera cut; the one after the fade is deeper and rings longer.
    accent_notes = [76, 79, 72, 76, 77, 72]
    for k, cut in enumerate(CUTS):
        late = cut > FADE
        voice, length = thump(0.42 if late else 0.34, low=38.0 if late else 46.0, decay=0.3 if late else 0.18)
        track.add(cut, length, voice)
        voice, length = brush(0.09, seed=1000 + k)
        track.add(cut, length, voice)
        note = 69 if late else accent_notes[k]
        voice, length = bell(midi(note), 0.07 if late else 0.05, decay=1.3 if late else 0.5)
        track.add(cut, length, voice, pan=0.0 if late else (0.3 if k % 2 else -0.3))

    return track


def write_wav(track, path):
    peak = max(max(map(abs, track.left)), max(map(abs, track.right)))
    scale = PEAK / peak
    dither = Noise(12345)
    pcm = array.array("h")
    for l, r in zip(track.left, track.right):
        for s in (l, r):
            # Triangular dither keeps the quiet tails free of quantisation buzz.
            v = round(s * scale * 32767 + 0.5 * (dither() + dither()))
            pcm.append(max(-32768, min(32767, v)))
    if sys.byteorder != "little":
        pcm.byteswap()
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(pcm.tobytes())
    return peak * scale


def syncsafe(value, length):
    return bytes((value >> (7 * (length - 1 - i))) & 0x7F for i in range(length))


def id3_tag():
    """An ID3v2.4 tag: header, extended header with a CRC over the frames, two dates and the artist."""

    def frame(name, text):
        data = b"\x00" + text  # ISO-8859-1
        return name + syncsafe(len(data), 4) + b"\x00\x00" + data

    frames = frame(b"TDRC", YEAR) + frame(b"TDOR", YEAR) + frame(b"TPE1", ARTIST)
    # Size, one flag byte, "CRC data present", then the flag's data: its length and a 35-bit syncsafe CRC-32.
    extended = syncsafe(12, 4) + b"\x01" + b"\x20" + b"\x05" + syncsafe(zlib.crc32(frames), 5)
    body = extended + frames
    return b"ID3\x04\x00\x40" + syncsafe(len(body), 4) + body


MPEG1_L3_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]


def check_frames(mp3):
    """Walks the MPEG frames, checks each is MPEG-1 Layer III, 48 kHz, joint stereo, no CRC."""
    offset, count = 0, 0
    while offset + 4 <= len(mp3):
        h = struct.unpack(">I", mp3[offset : offset + 4])[0]
        assert h >> 21 == 0x7FF, f"lost frame sync at {offset}"
        assert (h >> 19) & 3 == 3 and (h >> 17) & 3 == 1, "not MPEG-1 Layer III"
        assert (h >> 16) & 1 == 1, "frame carries a CRC"
        assert (h >> 10) & 3 == 1, "not 48 kHz"
        assert (h >> 6) & 3 == 1, "not joint stereo"
        size = 144 * MPEG1_L3_KBPS[(h >> 12) & 15] * 1000 // RATE + ((h >> 9) & 1)
        offset += size
        count += 1
    assert offset == len(mp3), "trailing bytes after the last frame"
    xing = mp3.find(b"Xing", 0, 200)
    assert xing > 0, "no Xing header"
    flags, frames, size = struct.unpack(">III", mp3[xing + 4 : xing + 16])
    assert flags & 3 == 3, "Xing header lacks frame or byte count"
    lame = mp3.find(b"LAME", xing, xing + 200)
    assert lame > 0, "no LAME tag"
    d = mp3[lame + 21 : lame + 24]
    delay, padding = (d[0] << 4) | (d[1] >> 4), ((d[1] & 15) << 8) | d[2]
    return count, frames, size, delay, padding


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "music.mp3")
    track = compose()
    with tempfile.TemporaryDirectory() as tmp:
        wav, raw = os.path.join(tmp, "music.wav"), os.path.join(tmp, "music.mp3")
        peak = write_wav(track, wav)
        subprocess.run(
            ["lame", "--quiet", "--nohist", "-V", "2", "-q", "2", "-m", "j", "--resample", "48", wav, raw],
            check=True,
        )
        with open(raw, "rb") as f:
            mp3 = f.read()
    count, xing_frames, xing_bytes, delay, padding = check_frames(mp3)
    tag = id3_tag()
    with open(target, "wb") as f:
        f.write(tag + mp3)
    print(f"{target}: {len(tag) + len(mp3)} bytes, ID3 tag {len(tag)} bytes, {count} MPEG frames")
    print(f"Xing: {xing_frames} frames, {xing_bytes} bytes; LAME delay {delay}, padding {padding}")
    print(f"{FRAMES} input samples ({LOOP:.3f} s), WAV peak {20 * math.log10(peak):.2f} dBFS")


if __name__ == "__main__":
    main()
