#!/usr/bin/env python3
"""End-to-end scenarios for the show: the built program in its own Xvfb server, driven from outside.

Each run starts a private X server, runs the show with SDL's disk audio driver and the preloaded probe
(present count and set-up milestones), drives the window with xdotool, checks what a user would meet, and
always ends the show and the server by their process ids. Standard library only.
"""

import argparse
import array
import math
import operator
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

MODEL_FILE = "brel-harrowen-2026.glb"
GPU_RUNTIME = "libwgpu_native-release.so"
LOOP_SECONDS = 7.152
AUDIO_F32LSB = 0x8120
AUDIO_S16LSB = 0x8010
DISK_DRIVER_LINES = ("You are using the SDL disk i/o audio driver!", "Writing to file [")

# The X server's screen; weston's window, at its top left corner, is smaller.
SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768

# Bounds on every wait; generous for a debug build on a software GPU, still far below the CTest limits.
START_SECONDS = 25.0
EXIT_SECONDS = 10.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, flush=True)


def wait_until(predicate, seconds, what, alive=None, poll=0.05):
    """Polls until predicate() gives a true value (returned); fails after `seconds` or once alive() is false."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if alive is not None and not alive():
            raise Failure(f"the show exited while waiting for {what}")
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {seconds:.1f} s waiting for {what}")
        time.sleep(poll)


def pause(seconds):
    """A bounded sleep that only paces the scenario (never stands in for a condition)."""
    time.sleep(seconds)


def end_process(process):
    """Ends one process we started, by its id: a polite signal first, then a kill."""
    if process is None or process.poll() is not None:
        return
    try:
        os.kill(process.pid, signal.SIGTERM)
        process.wait(timeout=3)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout=3)
    except ProcessLookupError:
        pass


class Xvfb:
    """A private X server on a free display; -displayfd tells which one it took."""

    def __init__(self, workdir):
        self.log_path = os.path.join(workdir, "xvfb.log")
        read_end, write_end = os.pipe()
        with open(self.log_path, "wb") as log_file:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        os.close(write_end)
        try:
            self.display = ":" + self._read_display(read_end)
        finally:
            os.close(read_end)

    def _read_display(self, fd):
        text = b""
        deadline = time.monotonic() + 10.0
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            check(remaining > 0 and self.process.poll() is None,
                  "Xvfb did not report a display:\n" + read_text(self.log_path))
            ready, _, _ = select.select([fd], [], [], remaining)
            if ready:
                chunk = os.read(fd, 64)
                check(chunk, "Xvfb closed its display pipe:\n" + read_text(self.log_path))
                text += chunk
        return text.decode().strip()

    def stop(self):
        end_process(self.process)


def read_text(path):
    try:
        with open(path, "r", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Session:
    """One scenario's X server, show process, capture files and helpers; cleans up whatever happens."""

    def __init__(self, args):
        self.args = args
        self.workdir = tempfile.mkdtemp(prefix="show-e2e-")
        self.runtime_dir = os.path.join(self.workdir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.audio_path = os.path.join(self.workdir, "audio.raw")
        self.presents_path = os.path.join(self.workdir, "presents")
        self.probe_log_path = os.path.join(self.workdir, "probe.log")
        self.stdout_path = os.path.join(self.workdir, "show.stdout")
        self.stderr_path = os.path.join(self.workdir, "show.stderr")
        self.xvfb = None
        self.weston = None
        self.show = None
        self.window = None

    def __enter__(self):
        self.xvfb = Xvfb(self.workdir)
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None:
            self.report()
        end_process(self.show)
        end_process(self.weston)
        if self.xvfb is not None:
            self.xvfb.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)
        return False

    def env(self, **overrides):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                     "SDL_DISKAUDIODELAY", "LD_PRELOAD"):
            env.pop(name, None)
        env.update(DISPLAY=self.xvfb.display, XDG_RUNTIME_DIR=self.runtime_dir)
        env.update(overrides)
        return env

    def tool(self, *command, seconds=10.0, check_status=True):
        try:
            done = subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(command)} did not finish within {seconds} s")
        check(not check_status or done.returncode == 0,
              f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
        return done

    def start(self, executable=None, audio_driver="disk", wayland_display=None, extra_env=None):
        env = self.env(SDL_AUDIODRIVER=audio_driver, SDL_DISKAUDIOFILE=self.audio_path,
                       SHOW_PROBE_PRESENTS=self.presents_path, SHOW_PROBE_LOG=self.probe_log_path,
                       LD_PRELOAD=self.args.probe,
                       # A sanitiser build wants its runtime first; the probe only interposes.
                       ASAN_OPTIONS="verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""))
        if wayland_display is not None:
            # Only the Wayland socket is offered: the show has to pick Wayland by itself.
            del env["DISPLAY"]
            env["WAYLAND_DISPLAY"] = wayland_display
        env.update(extra_env or {})
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            # The working folder is not the show's own: the model must be found beside the executable.
            self.show = subprocess.Popen([executable or self.args.show], env=env, cwd=self.workdir,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.started_at = time.monotonic()

    def alive(self):
        return self.show.poll() is None

    def find_window(self):
        def search():
            found = self.tool("xdotool", "search", "--onlyvisible", "--pid", str(self.show.pid),
                              check_status=False)
            return found.stdout.split()

        windows = wait_until(search, START_SECONDS, "the show's window", alive=self.alive, poll=0.1)
        check(len(windows) == 1, f"expected one window of the show, found {windows}")
        self.window = windows[0]
        name = self.tool("xdotool", "getwindowname", self.window).stdout.strip()
        check(name == "show", f"window title is {name!r}, expected 'show'")
        log(f"window {self.window} after {time.monotonic() - self.started_at:.2f} s")
        return self.window

    def presents(self):
        try:
            with open(self.presents_path, "rb") as f:
                data = f.read(8)
        except FileNotFoundError:
            return 0
        return struct.unpack("=Q", data)[0] if len(data) == 8 else 0

    def wait_first_frames(self):
        wait_until(lambda: self.presents() > 0, START_SECONDS, "the first presented frame", alive=self.alive)
        log(f"first present after {time.monotonic() - self.started_at:.2f} s")

    def expect_presenting(self, seconds, what):
        """The count must rise within `seconds` while the show stays up."""
        before = self.presents()
        wait_until(lambda: self.presents() > before, seconds, f"a new frame {what}", alive=self.alive)

    def key(self, key):
        self.tool("xdotool", "key", "--window", self.window, key)

    def press_escape(self):
        """The press alone ends the show. xdotool sends a release by id to a window that has lost the focus,
        and the show may have closed its window by then, which fails the command."""
        self.tool("xdotool", "keydown", "--window", self.window, "Escape")

    def expect_exit(self, status):
        try:
            code = self.show.wait(timeout=EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"the show did not end within {EXIT_SECONDS} s")
        check(code == status, f"the show ended with status {code}, expected {status}")
        log(f"exit status {code}")

    def expect_failure_exit(self):
        try:
            code = self.show.wait(timeout=START_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"the show did not stop within {START_SECONDS} s")
        check(code != 0, "the show ended with status 0, expected a failure status")
        log(f"exit status {code}")
        return code

    def stderr(self):
        return read_text(self.stderr_path)

    def stderr_besides_audio_driver(self):
        """The non-empty lines of standard error, without the disk audio driver's own."""
        return [line for line in self.stderr().splitlines()
                if line.strip() and not any(known in line for known in DISK_DRIVER_LINES)]

    def probe_events(self):
        return read_text(self.probe_log_path).splitlines()

    def report(self):
        print(f"--- show stdout ---\n{read_text(self.stdout_path)}", file=sys.stderr)
        print(f"--- show stderr ---\n{self.stderr()}", file=sys.stderr)
        print(f"--- probe log ---\n{read_text(self.probe_log_path)}", file=sys.stderr)
        print(f"--- presents: {self.presents()}", file=sys.stderr)
        if self.show is not None:
            print(f"--- show status: {self.show.poll()}", file=sys.stderr)
        # The servers' own logs tell a failure of theirs from one of the show's.
        for server in ("xvfb", "weston"):
            path = os.path.join(self.workdir, server + ".log")
            if os.path.exists(path):
                tail = "\n".join(read_text(path).splitlines()[-40:])
                print(f"--- {server} log, its last lines ---\n{tail}", file=sys.stderr)


# ---------------------------------------------------------------------------------------------------------
# Sound: the capture against the track as our decoder gives it.

def read_samples(path, fmt):
    with open(path, "rb") as f:
        data = f.read()
    if fmt == AUDIO_F32LSB:
        samples = array.array("f")
        samples.frombytes(data[: len(data) - len(data) % 4])
        if sys.byteorder != "little":
            samples.byteswap()
        return samples
    if fmt == AUDIO_S16LSB:
        ints = array.array("h")
        ints.frombytes(data[: len(data) - len(data) % 2])
        if sys.byteorder != "little":
            ints.byteswap()
        return array.array("f", (value / 32768.0 for value in ints))
    raise Failure(f"the audio device writes format 0x{fmt:x}; the check reads float32 or int16")


def first_loud_frame(samples, channels, threshold=1e-3):
    for index, value in enumerate(samples):
        if abs(value) > threshold:
            return index // channels
    return None


def decode_track(args, workdir):
    path = os.path.join(workdir, "track.raw")
    done = subprocess.run([args.decode_music, path], capture_output=True, text=True, timeout=30)
    check(done.returncode == 0, f"decode_music failed: {done.stderr.strip()}")
    rate, channels, frames = (int(word) for word in done.stdout.split())
    track = read_samples(path, AUDIO_F32LSB)
    check(len(track) == frames * channels, f"decode_music wrote {len(track)} samples, said {frames} frames")
    return rate, channels, track


class Alignment:
    """Maps capture frame n to track position (n - offset) * ratio, wrapped at the track's length."""

    def __init__(self, track, channels, ratio, offset):
        self.track, self.channels, self.ratio, self.offset = track, channels, ratio, offset
        self.frames = len(track) // channels

    def expected(self, first, count):
        """Expected interleaved samples for capture frames first .. first + count - 1."""
        out = array.array("f")
        ch, track, frames = self.channels, self.track, self.frames
        if self.ratio == 1 and float(self.offset).is_integer():
            position = (first - int(self.offset)) % frames
            while count > 0:
                take = min(count, frames - position)
                out.extend(track[position * ch:(position + take) * ch])
                count -= take
                position = 0
            return out
        for n in range(first, first + count):
            position = ((n - self.offset) * self.ratio) % frames
            base = int(position)
            t = position - base
            following = (base + 1) % frames
            for c in range(ch):
                a = track[base * ch + c]
                out.append(a + (track[following * ch + c] - a) * t)
        return out


def correlation(a, b):
    dot = sum(map(operator.mul, a, b))
    energy = math.sqrt(sum(map(operator.mul, a, a)) * sum(map(operator.mul, b, b)))
    return dot / energy if energy > 0 else 0.0


def max_difference(a, b):
    return max(map(abs, map(operator.sub, a, b)), default=0.0)


def find_alignment(capture, track, channels, ratio):
    """Finds where the track starts in the capture: near where both first turn loud, the best match."""
    loud_capture = first_loud_frame(capture, channels)
    loud_track = first_loud_frame(track, channels)
    check(loud_capture is not None, "the captured sound is silent")
    check(loud_track is not None, "the decoded track is silent")
    guess = loud_capture - loud_track / ratio
    window = 2048
    first = loud_capture
    check(len(capture) >= (first + window) * channels, "the capture is too short to align")
    got = capture[first * channels:(first + window) * channels]

    def score(offset):
        return correlation(got, Alignment(track, channels, ratio, offset).expected(first, window))

    candidates = [guess + step for step in range(-16, 17)]
    best = max(candidates, key=score)
    if ratio != 1:
        best = max((best + step / 8 for step in range(-8, 9)), key=score)
    return best, score(best)


def compare_sound(session, track_rate, channels, track, device):
    rate, device_channels, fmt = device
    log(f"disk audio device: {rate} Hz, {device_channels} channels, format 0x{fmt:x}; "
        f"track: {track_rate} Hz, {channels} channels, {len(track) // channels} frames")
    frames = len(track) // channels
    check(abs(frames / track_rate - LOOP_SECONDS) < 0.5 / track_rate,
          f"the decoded track lasts {frames / track_rate:.6f} s, not {LOOP_SECONDS} s")
    check(device_channels == channels,
          f"the device has {device_channels} channels, the track {channels}: no check for a mix-down")
    if rate != track_rate:
        log(f"the device runs at {rate} Hz, not {track_rate} Hz: comparing against the track resampled")
    ratio = track_rate / rate if rate != track_rate else 1
    capture = read_samples(session.audio_path, fmt)
    captured_frames = len(capture) // channels
    log(f"captured {captured_frames / rate:.3f} s of sound")

    offset, match = find_alignment(capture, track, channels, ratio)
    align = Alignment(track, channels, ratio, offset)
    wrap = offset + frames / ratio
    log(f"the track starts {offset / rate:.4f} s into the capture (match {match:.5f}); "
        f"it wraps at {wrap / rate:.4f} s")
    check(offset >= 0, "the capture misses the start of the track")
    # A resampler's filter may ring a little ahead of the first sound.
    guard = 0 if ratio == 1 else 64
    lead = capture[: max(0, int(offset) - guard) * channels]
    check(max_difference(lead, array.array("f", bytes(4 * len(lead)))) < 1e-3,
          "the capture holds sound before the track starts")
    margin = int(0.5 * rate)
    check(captured_frames >= wrap + margin, "the capture ends too soon after the loop boundary")

    # Every chunk from the track's start to the end of the capture, across the wrap.
    exact = ratio == 1
    tolerance = 2.0 / 32768 if fmt == AUDIO_S16LSB else 1e-4
    chunk = int(0.25 * rate)
    worst = 1.0 if not exact else 0.0
    start = math.ceil(offset)
    for first in range(start, captured_frames - chunk + 1, chunk):
        got = capture[first * channels:(first + chunk) * channels]
        want = align.expected(first, chunk)
        where = f"at {first / rate:.3f} s of the capture (track {((first - offset) * ratio % frames) / track_rate:.3f} s)"
        if exact:
            difference = max_difference(got, want)
            worst = max(worst, difference)
            check(difference <= tolerance, f"the sound differs from the track by {difference:.6f} {where}")
        elif max_difference(want, array.array("f", bytes(4 * len(want)))) > 1e-2:
            similar = correlation(got, want)
            worst = min(worst, similar)
            check(similar > 0.95, f"the sound does not follow the track (correlation {similar:.3f}) {where}")
    compared = (captured_frames - start) / rate
    if exact:
        log(f"sound matches the track sample for sample over {compared:.2f} s, across the wrap "
            f"(largest difference {worst:.2e})")
    else:
        log(f"sound follows the resampled track over {compared:.2f} s, across the wrap "
            f"(lowest chunk correlation {worst:.4f})")


def device_spec(session):
    for line in session.probe_events():
        words = line.split()
        if words[:1] == ["audio-open"] and words[1] != "FAILED":
            return tuple(int(word) for word in words[1:4])
    raise Failure("the show never opened an audio device")


# ---------------------------------------------------------------------------------------------------------
# Screenshots.

def screenshot(session, name):
    """The window's pixels as (width, height, RGB bytes); the PNG stays for a look on failure."""
    png = os.path.join(session.workdir, name + ".png")
    session.tool("import", "-window", session.window, png)
    size = session.tool("identify", "-format", "%w %h", png).stdout
    width, height = (int(word) for word in size.split())
    pixels = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, timeout=10).stdout
    check(len(pixels) == width * height * 3, f"screenshot {name} has {len(pixels)} bytes for {width}x{height}")
    return width, height, pixels


def changed_share(before, after):
    """The share of pixels that differ between two screenshots of the same size."""
    check(len(before) == len(after), "the screenshots differ in size")
    changed = sum(1 for i in range(0, len(before), 3) if before[i:i + 3] != after[i:i + 3])
    return changed / (len(before) // 3)


def describe(pixels):
    colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
    luma = [0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2] for i in range(0, len(pixels), 3)]
    mean = sum(luma) / len(luma)
    spread = math.sqrt(sum((value - mean) ** 2 for value in luma) / len(luma))
    return len(colours), mean, spread


# ---------------------------------------------------------------------------------------------------------
# Scenarios.

def presents_and_escape(session):
    session.start()
    session.find_window()
    session.wait_first_frames()
    counts = [session.presents()]
    began = time.monotonic()
    for second in range(1, 5):
        pause(max(0.0, began + second - time.monotonic()))
        counts.append(session.presents())
        check(session.alive(), "the show exited while presenting")
    gains = [b - a for a, b in zip(counts, counts[1:])]
    log(f"presents per second over 4 s: {gains}")
    check(all(gain > 0 for gain in gains), f"some second presented nothing: {gains}")

    rate, channels, _ = device_spec(session)
    needed = int((LOOP_SECONDS + 1.5) * rate) * channels * 4
    wait_until(lambda: os.path.exists(session.audio_path) and os.path.getsize(session.audio_path) >= needed,
               LOOP_SECONDS + 15, "8.7 s of captured sound", alive=session.alive, poll=0.2)
    session.expect_presenting(2.0, "while the music plays on")
    session.press_escape()
    session.expect_exit(0)
    check(read_text(session.stdout_path) == "", "the show wrote to standard output")
    track_rate, track_channels, track = decode_track(session.args, session.workdir)
    compare_sound(session, track_rate, track_channels, track, device_spec(session))


def close_request(session):
    session.start()
    session.find_window()
    session.wait_first_frames()
    session.tool(session.args.send_close, session.window)
    session.expect_exit(0)


def layout_escape_ignored(session):
    session.start()
    session.find_window()
    session.wait_first_frames()
    # Keycode 66 is CapsLock's position; the layout now makes it produce Escape.
    session.tool("xmodmap", "-e", "keycode 66 = Escape")
    mapped = session.tool("xmodmap", "-pke").stdout
    check("keycode  66 = Escape" in mapped, "xmodmap did not map keycode 66 to Escape")
    session.key("66")
    pause(1.0)
    check(session.alive(), "a key that only the layout maps to Escape ended the show")
    session.expect_presenting(2.0, "after the remapped key")
    session.press_escape()
    session.expect_exit(0)


def no_audio(session):
    # An unknown driver name: SDL's audio start fails on any machine, whatever its sound hardware.
    session.start(audio_driver="no-such-audio-driver")
    session.expect_failure_exit()
    err = session.stderr()
    check("Failed to start audio!" in err, "no \"Failed to start audio!\" on standard error")
    check("no-such-audio-driver" in err, "the audio error's own text is missing from standard error")
    events = session.probe_events()
    check("device" in events, "the GPU device was never requested")
    check("buffer Bone Vertex Buffer" in events, "the model was never uploaded")
    failed = [i for i, e in enumerate(events) if e in ("audio-init FAILED", "audio-open FAILED")]
    check(failed, "the show never tried to start its audio")
    check(events.index("buffer Bone Vertex Buffer") < failed[0], "the audio start came before the model load")
    check(session.presents() == 0, "the show presented frames without audio")


def missing_model(session):
    folder = os.path.join(session.workdir, "bin")
    os.mkdir(folder)
    show = os.path.join(folder, os.path.basename(session.args.show))
    shutil.copy2(session.args.show, show)
    shutil.copy2(os.path.join(os.path.dirname(session.args.show), GPU_RUNTIME), folder)
    check(os.path.exists(os.path.join(os.path.dirname(session.args.show), MODEL_FILE)),
          "the build folder has no model file, so this run would prove nothing")
    session.start(executable=show)
    session.expect_failure_exit()
    check("Could not open GLTF!" in session.stderr(), "no \"Could not open GLTF!\" on standard error")
    # The reader's description names the file it could not open: the one beside the executable.
    expected = os.path.join(os.path.realpath(folder), MODEL_FILE)
    check(expected in session.stderr(), f"the reader's description naming {expected} is missing")
    events = session.probe_events()
    check("device" in events, "the show stopped before its GPU set-up")
    check(not any(e.startswith("audio-open") for e in events), f"an audio device was opened: {events}")
    size = os.path.getsize(session.audio_path) if os.path.exists(session.audio_path) else 0
    check(size == 0, f"the disk audio file holds {size} bytes")


LOST_SURFACE_LINE = "Lost the dang surface! What are we doing???\n"


def lost_surface(session, crash_at_teardown=False):
    faults = {"SHOW_PROBE_LOSE_SURFACE": "1"}
    if crash_at_teardown:
        faults["SHOW_PROBE_CRASH_AT_TEARDOWN"] = "1"
    session.start(extra_env=faults)
    if crash_at_teardown:
        session.expect_failure_exit()
    else:
        session.expect_exit(0)
    check(session.presents() >= 1, "the show never presented before its surface was lost")
    out = read_text(session.stdout_path)
    check(out == LOST_SURFACE_LINE, f"standard output holds {out!r}, expected {LOST_SURFACE_LINE!r}")


def lost_surface_then_teardown_crash(session):
    # The line must have left the process before anything after the loop can go wrong.
    lost_surface(session, crash_at_teardown=True)


def no_instance(session):
    session.start(extra_env={"SHOW_PROBE_REFUSE_INSTANCE": "1"})
    code = session.expect_failure_exit()
    check(code > 0, f"the show was killed by signal {-code} instead of stopping")
    check("Could not create the GPU instance" in session.stderr(),
          "no \"Could not create the GPU instance\" on standard error")
    check("device" not in session.probe_events(), "a device was requested without an instance")


def screenshots_differ(session):
    session.start()
    session.find_window()
    session.wait_first_frames()
    session.expect_presenting(2.0, "before the first screenshot")
    shots = []
    for name in ("first", "second"):
        width, height, pixels = screenshot(session, name)
        colours, mean, spread = describe(pixels)
        log(f"{name} screenshot {width}x{height}: {colours} colours, mean {mean:.1f}, spread {spread:.2f}")
        check(colours >= 16 and spread >= 2.0, f"the {name} screenshot is (nearly) one flat colour")
        shots.append(pixels)
        if name == "first":
            session.expect_presenting(2.0, "between the screenshots")
            pause(1.0)
    share = changed_share(*shots)
    log(f"{share:.2%} of the pixels changed between the screenshots")
    check(share >= 0.001, "the two screenshots a second apart are the same picture")
    session.press_escape()
    session.expect_exit(0)


def resize_storm(session):
    session.start()
    session.find_window()
    session.wait_first_frames()
    for width, height in [(1, 1), (2, 1), (8, 1), (3, 3), (640, 480), (1, 8), (1, 1), (800, 600), (2, 2)]:
        session.tool("xdotool", "windowsize", session.window, str(width), str(height))
        pause(0.05)
    # The smallest window and an ordinary one each keep the frames coming.
    for width, height in [(1, 1), (640, 480)]:
        session.tool("xdotool", "windowsize", session.window, str(width), str(height))
        geometry = session.tool("xdotool", "getwindowgeometry", session.window).stdout
        check(f"{width}x{height}" in geometry, f"the window did not take {width}x{height}: {geometry}")
        session.expect_presenting(3.0, f"at {width}x{height}")
        session.expect_presenting(3.0, f"at {width}x{height}, again")
    session.tool("xdotool", "windowsize", session.window, "800", "600")
    session.expect_presenting(3.0, "back at 800x600")
    check(session.alive(), "the show ended during the resizes")
    unexpected = session.stderr_besides_audio_driver()
    check(not unexpected, f"unexpected text on standard error: {unexpected}")
    check(read_text(session.stdout_path) == "", "the show wrote to standard output during the resizes")
    session.press_escape()
    session.expect_exit(0)


WESTON_WIDTH, WESTON_HEIGHT = 800, 600


def start_weston(session):
    """A Wayland compositor of its own, shown in the X server: weston's X11 back end gives it a seat, which
    SDL's Wayland video driver needs (it crashes on weston's headless back end, which has none)."""
    socket = "show-e2e-wayland"
    log_path = os.path.join(session.workdir, "weston.log")
    with open(log_path, "wb") as out:
        session.weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", f"--socket={socket}", f"--width={WESTON_WIDTH}",
             f"--height={WESTON_HEIGHT}", "--idle-time=0"],
            env=session.env(), stdin=subprocess.DEVNULL, stdout=out, stderr=out)
    wait_until(lambda: os.path.exists(os.path.join(session.runtime_dir, socket)), START_SECONDS,
               "weston's socket", alive=lambda: session.weston.poll() is None)

    def output_window():
        # weston tags its output window with its class, not with its process id.
        found = session.tool("xdotool", "search", "--onlyvisible", "--class", "^Weston Compositor$",
                             check_status=False).stdout.split()
        return found[0] if found else None

    return socket, wait_until(output_window, START_SECONDS, "weston's output window")


# All that libdecor prints when its plugin folder holds no plugin; the show then draws undecorated.
LIBDECOR_NO_PLUGIN_LINE = "No plugins found, falling back on no decorations"


def settled_desktop(session, output):
    """weston's empty desktop, to tell the show's window from what weston draws by itself. Its output is
    one flat colour until the desktop shell has painted background and panel; two equal shots of a
    painted desktop in a row mean it is done."""
    session.window = output

    def painted_desktop():
        pixels = screenshot(session, "desktop")[2]
        return pixels if describe(pixels)[0] >= 16 else None

    previous = None
    began = time.monotonic()
    while True:
        current = painted_desktop()
        if current is not None and current == previous:
            log(f"weston's desktop settled after {time.monotonic() - began:.2f} s")
            return current
        check(time.monotonic() - began < START_SECONDS, "weston's desktop was never painted, or never settled")
        previous = current
        pause(0.25)


def on_wayland(session, plugin_dir):
    """The show under weston, with the machine's libdecor plugins or (plugin_dir set) with none."""
    socket, output = start_weston(session)
    desktop = settled_desktop(session, output)
    extra_env = {} if plugin_dir is None else {"LIBDECOR_PLUGIN_DIR": plugin_dir}
    session.start(wayland_display=socket, extra_env=extra_env)
    session.wait_first_frames()
    for second in range(3):
        session.expect_presenting(3.0, f"on Wayland, second {second + 1}")
    others = session.stderr_besides_audio_driver()
    expected = [] if plugin_dir is None else [LIBDECOR_NO_PLUGIN_LINE]
    check(others == expected, f"standard error holds {others}, expected {expected} besides the audio driver's lines")
    # The compositor's output, as a user sees it: the show's window inside weston's.
    shots = []
    for name in ("wayland-first", "wayland-second"):
        width, height, pixels = screenshot(session, name)
        colours, mean, spread = describe(pixels)
        share = changed_share(desktop, pixels)
        log(f"compositor screenshot {width}x{height}: {colours} colours, mean {mean:.1f}, spread {spread:.2f}, "
            f"{share:.2%} of the pixels differ from the empty desktop")
        check(share >= 0.25, "the compositor's output is still (mostly) its empty desktop")
        shots.append(pixels)
        if name == "wayland-first":
            session.expect_presenting(3.0, "between the compositor screenshots")
            pause(1.0)
    check(changed_share(*shots) >= 0.001, "the compositor's output a second later is the same picture")
    press_escape_in_weston(session, output)
    session.expect_exit(0)


def press_escape_in_weston(session, output):
    """Escape as a user gives it: a click into the show's window, which weston then activates, and a key
    press. weston takes real input for its focused surface, not synthetic events sent to its output,
    and a busy machine may still be handing the focus over, so a press that is not taken is repeated."""
    for attempt in range(1, 4):
        session.tool("xdotool", "windowfocus", "--sync", output)
        # weston moves its pointer by the X pointer's steps from where it saw the X pointer enter, and may
        # have missed that entry while it started; a crossing made here puts both at the same place.
        session.tool("xdotool", "mousemove", "--sync", str(SCREEN_WIDTH - 1), str(SCREEN_HEIGHT - 1))
        session.tool("xdotool", "mousemove", "--window", output, "--sync", str(WESTON_WIDTH // 2),
                     str(WESTON_HEIGHT // 2), "click", "1")
        session.tool("xdotool", "key", "Escape")
        try:
            session.show.wait(timeout=3.0)
            return
        except subprocess.TimeoutExpired:
            log(f"Escape press {attempt} was not taken")


def wayland(session):
    on_wayland(session, plugin_dir=None)


def wayland_no_decorations(session):
    empty = os.path.join(session.workdir, "no-libdecor-plugins")
    os.mkdir(empty)
    on_wayland(session, plugin_dir=empty)


SCENARIOS = {scenario.__name__: scenario for scenario in
             (presents_and_escape, close_request, layout_escape_ignored, no_audio, missing_model,
              lost_surface, lost_surface_then_teardown_crash, no_instance, screenshots_differ, resize_storm,
              wayland, wayland_no_decorations)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--show", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--send-close", required=True)
    parser.add_argument("--decode-music", required=True)
    args = parser.parse_args()
    for name in ("show", "probe", "send_close", "decode_music"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    began = time.monotonic()
    # A terminating test runner still gets the show and the server ended by the session's clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(f"{args.scenario}: terminated"))
    try:
        with Session(args) as session:
            SCENARIOS[args.scenario](session)
    except Failure as failure:
        print(f"FAILED {args.scenario}: {failure}", file=sys.stderr)
        return 1
    log(f"PASSED {args.scenario} in {time.monotonic() - began:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
