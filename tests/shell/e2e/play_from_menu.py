#!/usr/bin/env python3
"""Plays the built game from outside, as a player would: keys and clicks go
in through the X server's test extension (xdotool), and each step waits for
the state change or menu screen the game traces on standard error.

Run under a virtual display:
    xvfb-run -a -s '-screen 0 1024x768x24' play_from_menu.py --case NAME \
        --trevok build/ci/trevok --data build/ci/sample-data

Cases:
    escape       Escape on the main menu ends the game with status 4
    quit         the main menu's quit item ends it with status 3
    rebind       a key rebound on the key-binding screen is in TVkeys.cfg,
                 and a shadow mode written into that file holds at the
                 next start
    damaged_level  the first mission with its level's chunk file cut in
                 half: the start ends back in the main menu (never in play),
                 the file named with its fault first on standard error, and
                 in LOGFILE.TXT, the report once in each; then the mission
                 again with its level script
                 one word of 16 MiB: refused as too long, and the game ends
                 with status 0 on a SIGTERM sent as the level starts
    mission      single player, missions, first mission, start: the
                 briefing (its text on a screenshot), the level with its
                 lift's hum playing; "1" selects TREVOK (its selection ring
                 shows on the X screen, none round VELL), a click on the
                 goal's floor square (its place from the level's command
                 file, its pixel from the camera GET CAMERA prints) walks it
                 there
                 (a screenshot as it starts shows it on the way), and the
                 level's trigger ends the mission: its debriefing, the
                 second mission's briefing (light text on a dark panel,
                 waiting for the player once its script has run) and level;
                 there Ctrl+A and clicks on the valve hall's floor walk the
                 squad in, which ends the campaign: the game's end lines,
                 the title screens and the main menu, whose Escape ends
                 with status 4
    lost         the first mission started, "1" selects TREVOK, and FRAG
                 typed in the console destroys him: the training ends as
                 lost, its end screen's "Leave level" leads to the lost
                 game's lines, the title screens and the main menu
    window       at 640 x 480, and then in the mode of the screen's own size
                 (through the key file), the game's window fills the X
                 server's screen and shows the game's screenshot scaled into
                 its frame, twice its size with every pixel a sharp square;
                 the cursor follows the pointer over the menu;
                 a display mode chosen with a click draws the cursor under
                 the still pointer, and after its revert the mode list
                 lights the row under the pointer and takes a click
"""
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

TIME_OUT = 240  # seconds for a whole case
# A slow build (a sanitizer's) draws its frames so many times slower; its
# cases' time and each wait stretch as much (--time-scale).
TIME_SCALE = 1.0
# The play view's size at unit distance.
VIEW_WIDTH, VIEW_HEIGHT = 0.4, 0.3


class Failure(Exception):
    pass


# The status each sanitizer ends the game with when it reports.
SANITIZER_STATUS = {"ASAN_OPTIONS": 86, "UBSAN_OPTIONS": 87, "TSAN_OPTIONS": 88}


# The generator's list of the folders and files of the sample set.
GENERATED_LIST = "generated.lst"


def copy_data(source, target):
    """A copy of the data folder `source` for a game to run on: of a
    generated set only what its list names, never what a game played there
    wrote beside it (key file, log, caches); any other folder (a case's own
    copy, started again) whole."""
    listed = os.path.join(source, GENERATED_LIST)
    if not os.path.isfile(listed):
        shutil.copytree(source, target)
        return
    os.makedirs(target)
    with open(listed, encoding="utf-8") as f:
        for entry in f.read().splitlines():
            to = os.path.join(target, entry)
            if entry.endswith("/"):
                os.makedirs(to, exist_ok=True)
            elif entry:
                os.makedirs(os.path.dirname(to), exist_ok=True)
                shutil.copy2(os.path.join(source, entry), to)


class Game:
    def __init__(self, trevok, data, work, prepare=None, display=None, extra_env=None):
        """`display` names the X server the game and every key, click and
        screenshot of this game go to (else the inherited one)."""
        self.work = work
        self.data = os.path.join(work, "data")
        copy_data(data, self.data)
        if prepare:
            prepare(self.data)
        env = dict(os.environ)
        for name in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(work, name.lower())
            os.makedirs(env[name], mode=0o700, exist_ok=True)
        self.xdg_data = env["XDG_DATA_HOME"]
        env["ALSOFT_DRIVERS"] = "null"
        # A sanitizer's report must not pass for a status the game chose
        # (QUIT ends the game with 1).
        for name, code in SANITIZER_STATUS.items():
            env[name] = ":".join(filter(None, [env.get(name, ""), "exitcode=%d" % code]))
        env["TREVOK_TRACE"] = "1"
        env.update(extra_env or {})
        self.x_env = None
        if display:
            env["DISPLAY"] = display
            self.x_env = dict(os.environ, DISPLAY=display)
        self.errors_path = os.path.join(work, "stderr.txt")
        self.errors = open(self.errors_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen([trevok, "-w", self.data], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.errors, cwd=work)
        self.seen = 0  # how far the trace was matched
        self.review = None  # where a case keeps frames for review
        self.shots = 0  # screenshots the game has written

    def text(self):
        with open(self.errors_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def left(self):
        return TIME_OUT * TIME_SCALE - (time.monotonic() - self.started)

    def wait_for(self, marker, seconds=30):
        """Waits for `marker` after the last one found."""
        until = time.monotonic() + min(seconds * TIME_SCALE, max(self.left(), 0))
        while time.monotonic() < until:
            text = self.text()
            at = text.find(marker, self.seen)
            if at >= 0:
                self.seen = at + len(marker)
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise Failure("no \"%s\" on standard error (exit status %s)" % (marker, self.process.poll()))

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, env=self.x_env)
            time.sleep(0.15)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "80", text], check=True, env=self.x_env)

    def type_name(self, name):
        """Types `name` into the save or load screen that a key opened, each
        step waited for: the screen taking typed names, then the whole name;
        then Return."""
        self.wait_for("screen: name open", 20)
        self.type_text(name)
        self.wait_for('screen: name "%s"' % name, 20)
        self.keys("Return")

    def save(self, name, seconds=15):
        """Saves the game under `name` through the save screen (Ctrl+F5)."""
        self.keys("ctrl+F5")
        self.type_name(name)
        self.wait_for("screen: name closed", 20)
        saved = os.path.join(self.xdg_data, "trevok", "saves", name + ".sav")
        until = time.monotonic() + seconds
        while not os.path.isfile(saved):
            if time.monotonic() > until:
                raise Failure("no %s.sav in the saves folder" % name)
            time.sleep(0.05)

    def load(self, name):
        """Loads the save `name` through the load screen (Ctrl+F4) and waits
        for the level to start again from play."""
        self.keys("ctrl+F4")
        self.type_name(name)
        self.wait_for("5 (playing) -> 12 (level-started)", 20)

    def printed_camera(self, seconds=20):
        """(focus, angles, zoom) from the next three lines GET CAMERA prints:
        "(x,y,z)", "(roll,pitch,heading)" and the zoom, whole numbers."""
        prefix = "trace: console: "
        until = time.monotonic() + min(seconds, max(self.left(), 0))
        while time.monotonic() < until:
            text = self.text()
            printed = []  # (line, where it ends in the text)
            at = self.seen
            for line in text[self.seen:].splitlines(keepends=True):
                at += len(line)
                line = line.rstrip("\r\n")
                if line.startswith(prefix) and line[len(prefix):].strip():
                    printed.append((line[len(prefix):], at))
            for i in range(len(printed) - 2):
                (focus, _), (angles, _), (zoom, end) = printed[i:i + 3]
                if focus.startswith("(") and angles.startswith("(") and zoom.lstrip("-").isdigit():
                    self.seen = end
                    return (tuple(int(v) for v in focus[1:-1].split(",")),
                            tuple(int(v) for v in angles[1:-1].split(",")), int(zoom))
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise Failure("no camera printed (exit status %s)" % self.process.poll())

    def open_console(self):
        """Opens the console and waits until it has slid down: keys typed
        before it opens reach the game view instead."""
        self.seen = len(self.text())  # only what comes after
        self.keys("shift+grave")
        self.wait_for("text console: open", 20)

    def close_console(self):
        """Closes the console and waits until it has slid up: a press in its
        part of the screen until then only closes it."""
        self.keys("shift+grave")
        self.wait_for("text console: closed", 20)

    def camera(self):
        """(focus, angles, zoom) as the console's GET CAMERA prints them."""
        self.open_console()
        self.type_text("GET CAMERA")
        self.keys("Return")
        printed = self.printed_camera(20)
        self.close_console()
        return printed

    def click(self, x, y, button=1, settle=0.1):
        """Moves the pointer, waits `settle` seconds and clicks. The game
        finds the object under the pointer in the frame it draws there, so a
        click meant for an object settles for a few slow frames."""
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True, env=self.x_env)
        time.sleep(settle)
        subprocess.run(["xdotool", "click", str(button)], check=True, env=self.x_env)

    def mode(self):
        """The display mode's (width, height) from the trace."""
        text = self.text()
        at = text.find("display mode: ")
        if at < 0:
            raise Failure("no display mode on standard error")
        width, height = text[at + len("display mode: "):].split("x")[:2]
        return int(width), int(height)

    def ground_pixel(self, camera, at):
        """The screen pixel of ground point `at` (x, z in metres) seen by the
        printed `camera`, which must look straight down with heading 0 (x to
        the right, z up)."""
        focus, angles, zoom = camera
        if angles[1] != 1024 or angles[2] % 4096 != 0 or zoom <= 0:
            raise Failure("the camera %s does not look straight down, north up" % (camera,))
        mode_w, mode_h = self.mode()
        x, y = ground_to_mode_pixel(focus, zoom, at, mode_w, mode_h)
        return self.screen_point(x / mode_w, y / mode_h)

    def window_rect(self):
        """(x, y, width, height) of the game's window on the X server."""
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.process.pid)],
                               capture_output=True, text=True, timeout=10, env=self.x_env).stdout.split()
        if not found:
            raise Failure("no window of the game")
        geometry = {}
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[-1]], capture_output=True,
                             text=True, check=True, env=self.x_env).stdout
        for line in out.splitlines():
            key, _, value = line.partition("=")
            if value.strip().lstrip("-").isdigit():
                geometry[key] = int(value)
        return geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]

    def frame_rect(self):
        """Where the display mode's frame lies on the screen: the largest
        rectangle of its shape in the window, centred (the game letter-boxes
        a mode into a full-screen window of another shape)."""
        wx, wy, ww, wh = self.window_rect()
        mode_w, mode_h = self.mode()
        w, h = ww, wh
        if ww * mode_h > wh * mode_w:
            w = wh * mode_w // mode_h
        else:
            h = ww * mode_h // mode_w
        return wx + (ww - w) // 2, wy + (wh - h) // 2, w, h

    def screen_point(self, fx, fy):
        """The screen pixel of the point (fx, fy) of the frame, as fractions
        of its width and height."""
        x, y, w, h = self.frame_rect()
        return min(x + int(fx * w), x + w - 1), min(y + int(fy * h), y + h - 1)

    def grab(self, name, box=None):
        """What the X server shows, not what the game says it drew: the root
        window, or the box (x, y, width, height) of it, into a file of the
        work folder; its path."""
        path = os.path.join(self.work, name + ".bmp")
        args = ["import", "-window", "root"]
        if box:
            args += ["-crop", "%dx%d+%d+%d" % (box[2], box[3], box[0], box[1]), "+repage"]
        subprocess.run(args + ["bmp3:" + path], check=True, capture_output=True, env=self.x_env)
        if self.review:
            os.makedirs(self.review, exist_ok=True)
            shutil.copyfile(path, os.path.join(self.review, name + ".bmp"))
        return path

    def root_shot(self, name, box=None):
        """The pixels of a grab."""
        return read_bmp(self.grab(name, box))

    def finish(self, seconds=30):
        try:
            return self.process.wait(timeout=min(seconds, max(self.left(), 1)))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("the game did not end")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.errors.close()

    def screenshot(self, number):
        """SysRq; the game writes Screen.bmp, Screen1.bmp, ... into its dumps folder.
        The key is sent as Print: X makes Sys_Req with Alt held, and Alt is a
        key press to the game (it ends a briefing)."""
        path = self.shot_path(number)
        self.shots = max(self.shots, number + 1)
        self.keys("Print")
        until = time.monotonic() + 10
        while time.monotonic() < until:
            if os.path.exists(path) and os.path.getsize(path) > 54:
                time.sleep(0.2)
                return read_bmp(path)
            time.sleep(0.05)
        raise Failure("no screenshot %s" % os.path.basename(path))

    def shot_path(self, number):
        name = "Screen.bmp" if number == 0 else "Screen%d.bmp" % number
        return os.path.join(self.data, "dumps", name)

    def keep(self, number, name):
        """Copies screenshot `number` into the review folder, when there is one, as `name`."""
        if self.review:
            os.makedirs(self.review, exist_ok=True)
            shutil.copyfile(self.shot_path(number), os.path.join(self.review, name))


def trigger_at(data):
    """(x, z) in metres of the training goal's trigger, as the level's
    command file places it ("ADD TRIGGER LOCATION x y z radius arrived.tcs")."""
    with open(os.path.join(data, "scripts", "training_level.tcs"), encoding="latin-1") as f:
        for line in f:
            words = line.split()
            if words[:3] == ["ADD", "TRIGGER", "LOCATION"] and words[-1].lower() == "arrived.tcs":
                return float(words[3]), float(words[5])
    raise Failure("the training level's command file places no goal")


def ground_to_mode_pixel(focus, zoom, at, width, height):
    """Where ground point `at` (x, z) lies on a `width` x `height` picture of
    a straight-down camera on `focus` (x, y, z) from `zoom` metres."""
    x = width / 2 * (1 + (at[0] - focus[0]) / (VIEW_WIDTH / 2 * zoom))
    y = height / 2 * (1 - (at[1] - focus[2]) / (VIEW_HEIGHT / 2 * zoom))
    return x, y


# The squad's start markers in the training level (x, y, z in metres), and a
# floor point with nothing on it.
TREVOK_START = (4.0, 0.0, 4.0)
# The floor of the second mission's valve hall (x, z).
VALVE_HALL = (27.0, 12.5)
VELL_START = (6.0, 0.0, 4.0)
BARE_FLOOR = (8.0, 0.0, 8.0)
# Pixels from a projected marker: the robot's disc and the floor ring round it.
ROBOT_RADIUS = 12
FLOOR_RING = (20, 30)


def projected(shot, focus, zoom, at):
    """The pixel of ground point `at` in a frame of a straight-down camera on
    `focus` from `zoom` metres (x to the right, z up)."""
    width, height, _ = shot
    x, y = ground_to_mode_pixel(focus, zoom, (at[0], at[2]), width, height)
    return round(x), round(y)


def around(shot, centre, inner, outer):
    """The pixels from `inner` (included) to `outer` (excluded) pixels of `centre`."""
    width, height, rows = shot
    cx, cy = centre
    return [rows[y][x] for y in range(max(cy - outer, 0), min(cy + outer + 1, height))
            for x in range(max(cx - outer, 0), min(cx + outer + 1, width))
            if inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 < outer * outer]


def standing_out(shot, centre):
    """(pixels of the disc round `centre` that differ from the floor ring round
    it, the floor's median colour)."""
    ring = around(shot, centre, *FLOOR_RING)
    floor = tuple(statistics.median(p[i] for p in ring) for i in range(3))
    disc = around(shot, centre, 0, ROBOT_RADIUS)
    return sum(1 for p in disc if max(abs(p[i] - floor[i]) for i in range(3)) > 40), floor


def robot_on_the_way(shot, camera, goal):
    """(fraction of the way from TREVOK's start to the goal, pixels standing
    out there) where the robot shows most. The goal's own marks near the end
    of the way are left out."""
    focus, _, zoom = camera
    best = (0.0, -1)
    for step in range(13):
        f = step * 0.05
        at = (TREVOK_START[0] + (goal[0] - TREVOK_START[0]) * f, 0.0,
              TREVOK_START[2] + (goal[1] - TREVOK_START[2]) * f)
        count, _ = standing_out(shot, projected(shot, focus, zoom, at))
        if count > best[1]:
            best = (f, count)
    return best


def read_bmp(path):
    """(width, height, rows of (r, g, b)) of an uncompressed 24- or 32-bit BMP."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise Failure("%s is no BMP" % path)
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        raise Failure("%s: %d bits a pixel" % (path, bits))
    step = bits // 8
    pitch = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + y * pitch
        row = [(data[start + x * step + 2], data[start + x * step + 1], data[start + x * step])
               for x in range(width)]
        rows.append(row)
    if height > 0:
        rows.reverse()  # bottom-up
    return width, abs(height), rows


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], check=True, capture_output=True, text=True).stdout
    width, height = (int(v) for v in out.split())
    return width, height


def check_fills_the_window(game, name):
    """The frame fills the game's window, and the window the screen: the
    window is as large as the screen, and the X server's screen shows the
    game's own screenshot scaled into the frame's rectangle (sampled on a
    grid; a moving cursor or animation may spoil a few samples), each pixel
    a sharp square when the scale is a whole number."""
    screen_w, screen_h = screen_size()
    wx, wy, ww, wh = game.window_rect()
    if (wx, wy, ww, wh) != (0, 0, screen_w, screen_h):
        raise Failure("%s: the window is %dx%d at %d,%d on a %dx%d screen" % (name, ww, wh, wx, wy, screen_w, screen_h))
    number = game.shots
    shot = game.screenshot(number)
    game.keep(number, name + "_game.bmp")
    screen = game.root_shot(name + "_screen")
    width, height, rows = shot
    mode_w, mode_h = game.mode()
    if (width, height) != (mode_w, mode_h):
        raise Failure("%s: the screenshot is %dx%d in mode %dx%d" % (name, width, height, mode_w, mode_h))
    fx, fy, fw, fh = game.frame_rect()
    _, _, screen_rows = screen
    samples = alike = 0
    for j in range(30):
        for i in range(40):
            x, y = (i + 0.5) * width / 40, (j + 0.5) * height / 30
            p = rows[int(y)][int(x)]
            q = screen_rows[fy + int(y * fh / height)][fx + int(x * fw / width)]
            samples += 1
            alike += max(abs(p[k] - q[k]) for k in range(3)) <= 48
    if alike < samples * 0.85:
        raise Failure("%s: only %d of %d points of the screen show the frame where it belongs" % (name, alike, samples))
    # A mode shown a whole number of times its size keeps its pixels sharp:
    # each one a square of screen pixels of one colour, its text unsmeared.
    scale = fw // width
    if scale > 1 and fw == scale * width and fh == scale * height:
        blended = blocks = 0
        for j in range(0, height, 3):
            for i in range(0, width, 3):
                block = [screen_rows[fy + j * scale + dy][fx + i * scale + dx]
                         for dy in range(scale) for dx in range(scale)]
                blocks += 1
                blended += any(max(abs(p[k] - block[0][k]) for k in range(3)) > 8 for p in block)
        if blended > blocks // 100:
            raise Failure("%s: %d of %d pixels of the frame show blended on the screen, at %d times their size"
                          % (name, blended, blocks, scale))
    # Outside the frame's rectangle the window shows black bars, if any.
    if fw < screen_w or fh < screen_h:
        bar = screen_rows[screen_h // 2][0] if fx > 0 else screen_rows[0][screen_w // 2]
        if max(bar) > 16:
            raise Failure("%s: the window's bar is %s, not black" % (name, bar))


def cursor_pixels(game, name, at, other):
    """The cursor is drawn where the pointer is: with the pointer moved from
    `other` to `at` (screen pixels), the box right of and below `at` changes
    between the two pictures of the X server's screen, and so does the box
    at `other`."""
    size = 40
    boxes = {}
    for point in (other, at):
        subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], check=True)
        time.sleep(0.6)
        boxes[point] = [game.root_shot("%s_%d_%d_at_%d_%d" % (name, p[0], p[1], point[0], point[1]),
                                       (p[0] - 4, p[1] - 4, size, size)) for p in (other, at)]
    changed = []
    for i, p in enumerate((other, at)):
        before, after = boxes[other][i][2], boxes[at][i][2]
        changed.append(sum(1 for ra, rb in zip(before, after) for a, b in zip(ra, rb)
                           if max(abs(a[k] - b[k]) for k in range(3)) > 40))
    if min(changed) < 15:
        raise Failure("%s: moving the pointer from %s to %s changed %d and %d pixels of the screen there"
                      % (name, other, at, changed[0], changed[1]))


def count_pixels(shot, test):
    _, _, rows = shot
    return sum(1 for row in rows for p in row if test(p))


def row_green(p):
    # The menu rows' green (0x00E500) through whatever the display packs.
    return p[0] < 40 and p[1] > 180 and p[2] < 40


def briefing_text_pixels(shot):
    """Near-white pixels where the first mission's briefing text stands
    (from 0.05 to 0.6 of the width, 0.1 of the height down), over the
    title picture's blue."""
    width, height, rows = shot
    return sum(1 for y in range(int(0.08 * height), int(0.3 * height))
               for x in range(int(0.05 * width), int(0.6 * width))
               if min(rows[y][x]) > 200)


def through_start_screens(game):
    game.wait_for("state 0 (none) -> 4 (logo)")
    game.click(512, 384)  # the pointer over the window: input goes there
    for state in ("-> 2 (splash)", "-> 1 (title)", "-> 3 (please-train)", "-> 8 (main-menu)"):
        time.sleep(0.3)
        game.keys("Return")
        game.wait_for(state)
    # The menu loads its models before its first frame; however long that
    # takes (sanitizer builds), keys go in once it has drawn one.
    game.wait_for("menu: ready", 60)


def downs(game, count):
    """Down `count` times, each taken before the next."""
    for _ in range(count):
        game.keys("Down")
        game.wait_for("menu: highlight")


def choose(game, count, marker):
    """Down `count` times from nothing highlighted, then Return."""
    downs(game, count)
    game.keys("Return")
    game.wait_for(marker)


def case_escape(game):
    # Without a key file the default shadow mode (footprints) is in force
    # from the start, not only once the options screen changes it.
    game.wait_for("particles and effects: started, shadow mode 1")
    through_start_screens(game)
    shot = game.screenshot(0)
    game.keep(0, "main_menu.bmp")
    if count_pixels(shot, row_green) < 50:
        raise Failure("the main menu's rows are not on the screenshot")
    game.keys("Escape")
    return 4


def case_quit(game):
    through_start_screens(game)
    downs(game, 4)
    game.keys("Return")
    return 3


def case_rebind(game):
    through_start_screens(game)
    choose(game, 3, "menu: screen 1")   # options
    choose(game, 3, "menu: screen 4")   # key bindings
    downs(game, 1)
    game.keys("Return")                 # the first binding waits for a key
    game.wait_for("menu: waiting for a key")
    game.keys("q")
    game.wait_for("menu: key taken")
    game.keys("Escape")
    game.wait_for("menu: screen 0")
    game.keys("Escape")
    return 4


def key_file(game):
    """The key file the run wrote: its bytes and its path."""
    path = os.path.join(game.data, "scripts", "TVkeys.cfg")
    with open(path, "rb") as f:
        return f.read(), path


def write_display_values(path, keys, change):
    """The key file again with its 23 display values after "data" passed
    through `change` (a list changed in place)."""
    head, marker, tail = keys.partition(b"data\r\n")
    values = list(struct.unpack("<23i", tail.replace(b"\r\n", b"\n")[:92]))
    change(values)
    with open(path, "wb") as f:
        f.write(head + marker + struct.pack("<23i", *values).replace(b"\n", b"\r\n"))


def start_again(game):
    """The program started once more on the same data folder."""
    return Game(game.process.args[0], game.data, tempfile.mkdtemp(prefix="trevok play again "))


def check_rebind(game):
    keys, path = key_file(game)
    if not keys.startswith(b"Pan left (Shift: turn)\r\n16\r\n"):
        raise Failure("TVkeys.cfg does not hold the new key: %r" % keys[:60])
    # The file names this display, so its shadow mode holds at the next
    # start: mode 3 written into it is the mode the effects start with.
    def shadow_mode_three(values):
        values[3] = 3

    write_display_values(path, keys, shadow_mode_three)
    again = start_again(game)
    try:
        again.wait_for("particles and effects: started, shadow mode 3")
    finally:
        again.stop()
        shutil.rmtree(again.work, ignore_errors=True)


def check_walk(game, camera, goal):
    """A screenshot as the walk starts: the robot's pixels are on their way
    from its start to the goal, within the first 1.9 m of it (it walks about
    2 m a second; the view stays where it is)."""
    shot = game.screenshot(1)
    game.keep(1, "walk_start.bmp")
    on, count = robot_on_the_way(shot, camera, goal)
    length = ((goal[0] - TREVOK_START[0]) ** 2 + (goal[1] - TREVOK_START[2]) ** 2) ** 0.5
    if on * length > 1.9 or count < 20:
        raise Failure("as the walk starts the robot shows most at %.2f of the way (%d pixels)" % (on, count))


def menu_row_point(game, row):
    """The screen pixel in the middle of row `row` of the in-game menu: the
    rows are centred on the screen, one small-font line (16 pixels of the
    mode) apart from 0.08 below the menu's top at 0.2."""
    _, mode_h = game.mode()
    return game.screen_point(0.5, 0.28 + (row + 0.5) * 16 / mode_h)


def choose_in_game_menu(game, row):
    """Escape opens the in-game menu; once its rows take clicks, a click on
    row `row`."""
    game.keys("Escape")
    game.wait_for("screen: 0 ready", 20)
    x, y = menu_row_point(game, row)
    game.click(x, y, settle=0.3)


def back_to_the_main_menu(game):
    """From the title screen the start screens lead to the main menu again."""
    game.wait_for("-> 1 (title)", 30)
    for state in ("-> 3 (please-train)", "-> 8 (main-menu)"):
        time.sleep(0.3)
        game.keys("Return")
        game.wait_for(state)


def to_the_first_briefing(game):
    """From the start through the menus to the first mission's briefing,
    once its first frame is drawn."""
    through_start_screens(game)
    choose(game, 1, "menu: screen 7")   # single player
    choose(game, 2, "menu: screen 5")   # missions
    choose(game, 1, "menu: screen 9")   # the first mission
    downs(game, 1)
    game.keys("Return")                 # start
    game.wait_for("-> 11 (briefing)")
    game.wait_for("briefing: shown", 30)


def marker_red(p):
    # The selection ring's red: the sample's sprite sheet paints it 230, 40, 40.
    return p[0] > 150 and p[1] < 90 and p[2] < 90


def check_selection_marker(game, camera):
    """"1" selected TREVOK alone: the X screen shows the selection ring's red
    round TREVOK, and none round VELL beside it."""
    _, _, frame_w, _ = game.frame_rect()
    half = int(0.9 * frame_w / (VIEW_WIDTH * camera[2]))  # 0.9 m
    counts = []

    def ring_round_trevok():
        counts.clear()
        for name, marker in (("trevok", TREVOK_START), ("vell", VELL_START)):
            x, y = game.ground_pixel(camera, (marker[0], marker[2]))
            shot = game.root_shot("selected_" + name, (x - half, y - half, 2 * half, 2 * half))
            counts.append(count_pixels(shot, marker_red))
        return counts[0] >= 40

    until(ring_round_trevok, 5, "after \"1\" no selection ring shows round TREVOK")
    if counts[1] > 5:
        raise Failure("a selection ring shows round VELL, who is not selected (%d red pixels)" % counts[1])


def case_mission(game):
    to_the_first_briefing(game)
    time.sleep(1.0)                     # the text types itself out
    shot = game.screenshot(0)
    game.keep(0, "briefing.bmp")
    if briefing_text_pixels(shot) < 30:
        raise Failure("no briefing text on the screenshot")
    game.keys("space")
    game.wait_for("-> 12 (level-started)")
    game.wait_for("level: training_level.tvs loaded")
    game.wait_for('sound: environmental "lift_hum" playing')  # the lift's hum, placed by the map
    game.wait_for("-> 5 (playing)")
    game.keys("1")                      # the first squad member
    camera = game.camera()
    check_selection_marker(game, camera)
    goal = trigger_at(game.data)
    x, y = game.ground_pixel(camera, goal)
    game.click(x, y)
    check_walk(game, camera, goal)
    # The trigger's command file ends the mission the game's own way: its
    # debriefing, then the next mission's briefing and that mission; the
    # program goes on.
    game.wait_for("-> 11 (briefing)", 40)
    game.wait_for("briefing: shown", 20)
    game.keys("space")                  # on from the debriefing
    check_second_briefing(game)
    game.keys("space")                  # the second mission starts
    game.wait_for("level: level05.tvs loaded", 40)
    game.wait_for("-> 5 (playing)", 20)
    win_the_second_mission(game)
    back_to_the_main_menu(game)
    game.wait_for("menu: ready", 60)
    game.keys("Escape")
    return 4


def panel_text_pixels(shot):
    """Near-white pixels of the briefing's texts and the dark ones round
    them, on the panel left of the middle (to 0.6 of the width)."""
    width, height, rows = shot
    light = dark = 0
    for y in range(int(0.06 * height), int(0.8 * height), 2):
        for x in range(int(0.05 * width), int(0.6 * width), 2):
            p = rows[y][x]
            light += min(p) > 200
            dark += max(p) < 90
    return light, dark


def check_second_briefing(game):
    """The second mission's briefing: once its script has run, its texts
    stand light on a dark panel, and it waits for the player (still there a
    few seconds on, where it once started the level by itself)."""
    game.wait_for("briefing: shown level05.brf", 20)
    game.wait_for("briefing: waiting level05.brf", 30)
    time.sleep(4.0)                     # the texts type themselves out
    shot = game.screenshot(game.shots)
    game.keep(game.shots - 1, "second_briefing.bmp")
    light, dark = panel_text_pixels(shot)
    if light < 300 or dark < 10 * light:
        raise Failure("the second briefing is not light text on a dark panel (%d light, %d dark)" % (light, dark))
    if "-> 12 (level-started)" in game.text()[game.seen:]:
        raise Failure("the second briefing started the level by itself")


def console_lines_typed(game, *lines):
    """Types each line into the console, which it opens and closes; where
    in the trace the console opened."""
    game.seen = len(game.text())
    game.keys("shift+grave")
    game.wait_for("text console: open", 20)
    opened = game.seen
    for line in lines:
        game.type_text(line)
        game.keys("Return")
    game.keys("shift+grave")
    game.wait_for("text console: closed", 20)
    return opened


def win_the_second_mission(game):
    """Won by orders as the README gives them: Ctrl+A selects the squad and
    a click on the valve hall's floor walks both there; the shut door on the
    way may stop them where it opens, so the click is given again until the
    hall's trigger ends the mission, and with it the campaign (the game's
    end lines, then the title screens)."""
    game.seen = console_lines_typed(game, "SET CAMERA ORI 0 1024 0", "SET CAMERA 18 0 10",
                                    "SET CAMERA DISTANCE 60", "GET CAMERA")
    camera = game.printed_camera()
    game.keys("ctrl+a")
    for _ in range(4):
        # A click once the mission has ended would skip the end's screen.
        if "-> 11 (briefing)" in game.text()[game.seen:]:
            break
        game.click(*game.ground_pixel(camera, VALVE_HALL), settle=0.3)
        try:
            game.wait_for("-> 11 (briefing)", 25)
            break
        except Failure:
            pass
    else:
        raise Failure("the squad sent into the valve hall did not end the mission")
    game.wait_for("briefing: shown gameover.brf", 15)
    game.keys("space")


def case_lost(game):
    to_the_first_briefing(game)
    game.keys("space")
    game.wait_for("-> 5 (playing)", 40)
    game.keys("1")
    # The level's file sets its objective and TREVOK's death trigger after a
    # second of real time, and prints nothing a player could wait on.
    time.sleep(3 * TIME_SCALE)
    console_lines_typed(game, "FRAG TREVOK")
    game.wait_for("screen: 3 ready", 30)  # the mission's end screen
    # The end waits for one of its own choices: Escape (the first may only
    # empty the selection) leaves it standing.
    game.keys("Escape")
    game.keys("Escape")
    game.click(*menu_row_point(game, 2), settle=0.3)  # "Leave level"
    game.wait_for("briefing: shown gameover.brf", 20)
    game.keys("space")
    back_to_the_main_menu(game)
    game.wait_for("menu: ready", 60)
    game.keys("Escape")
    return 4


# The classic display modes; the display-mode list offers those that fit the
# screen, in this order.
MODE_SIZES = ((640, 480), (800, 600), (1024, 768), (1152, 864), (1280, 960), (1280, 1024), (1600, 1200))


def list_row_point(game, row, x=0.2):
    """A point on the lower part of the text of row `row` of a front-end
    list: rows from 0.35 of the frame down, 0.05 apart, their text 0.017 of
    the frame high at 640 x 480, and 0.008 at 1280 x 1024."""
    return game.screen_point(x, 0.35 + 0.05 * row + 0.013)


def until(test, seconds, what):
    """Waits until `test()` holds, looking again and again."""
    end = time.monotonic() + seconds * TIME_SCALE
    while not test():
        if time.monotonic() > end:
            raise Failure(what)
        time.sleep(0.1)


def light_pixels(shot, test):
    return sum(1 for row in shot[2] for p in row if test(p))


def check_mode_revert(game):
    """Display modes: a click on the screen's own size changes the mode under
    a still pointer, and the cursor is drawn at once where the pointer is;
    left unconfirmed the mode reverts after 5 s, and the list then still
    takes the pointer: the row under it lights and a click on it chooses it
    (its mode kept from the confirmation screen)."""
    choose(game, 3, "menu: screen 1")   # options
    choose(game, 1, "menu: screen 2")   # display modes
    width, height = screen_size()
    offered = [size for size in MODE_SIZES if size[0] <= width and size[1] <= height]
    x, y = list_row_point(game, offered.index((width, height)))
    game.click(x, y, settle=0.3)
    game.wait_for("menu: screen 18")

    def cursor_at_pointer():
        shot = game.root_shot("mode_changed_cursor", (x - 2, y - 2, 20, 24))
        return light_pixels(shot, lambda p: min(p) > 200) >= 15

    until(cursor_at_pointer, 4, "after the mode change the cursor is not drawn at the pointer")
    game.wait_for("menu: screen 2", 15)  # reverted
    # Row 0, the mode in force again, marked red; the pointer on the row's
    # right, so the text's box on the left shows only the row.
    text_box = game.screen_point(0.14, 0.35), game.screen_point(0.24, 0.35 + 0.02)
    box = (text_box[0][0], text_box[0][1], text_box[1][0] - text_box[0][0], text_box[1][1] - text_box[0][1])

    def row_lit():
        shot = game.root_shot("reverted_mode_row", box)
        return light_pixels(shot, lambda p: min(p[0], p[1]) > 150) >= 15

    if row_lit():
        raise Failure("the mode row is lit before the pointer comes onto it")
    x, y = list_row_point(game, 0, 0.5)
    subprocess.run(["xdotool", "mousemove", str(x), str(y + 2)], check=True)
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    until(row_lit, 5, "after the revert the row under the pointer does not light")
    game.click(x, y)
    game.wait_for("menu: screen 18")    # the list took the click
    subprocess.run(["xdotool", "mousemove", str(x), str(y + 2)], check=True)
    game.click(x, y, settle=0.3)        # "Keep it"
    game.wait_for("menu: screen 2")


def case_window(game):
    """At 640 x 480 on a larger screen with no window manager: the frame
    fills the window and the window the screen, and the cursor follows the
    pointer over the main menu; the display-mode list after a reverted mode
    change (check_mode_revert)."""
    through_start_screens(game)
    check_fills_the_window(game, "menu_640x480")
    width, height = screen_size()
    cursor_pixels(game, "menu_cursor", (width * 85 // 100, height * 8 // 10), (width * 6 // 10, height * 3 // 10))
    check_mode_revert(game)
    game.keys("Escape")
    game.wait_for("menu: screen 0")
    game.keys("Escape")
    return 4


def check_window(game):
    """The key file the first run wrote names this display: asked for the
    screen's own size, the next run starts in that mode and its frame fills
    the window too."""
    width, height = screen_size()
    keys, path = key_file(game)

    def full_screen_mode(values):
        values[20], values[21] = width, height

    write_display_values(path, keys, full_screen_mode)
    again = start_again(game)
    again.review = game.review
    again.shots = game.shots  # the dumps folder keeps the first run's
    try:
        again.wait_for("display mode: %dx%dx" % (width, height))
        through_start_screens(again)
        check_fills_the_window(again, "menu_%dx%d" % (width, height))
        again.keys("Escape")
        status = again.finish()
        if status != 4:
            raise Failure("the second run ended with %d, not 4" % status)
    finally:
        again.stop()
        shutil.rmtree(again.work, ignore_errors=True)


def cut_level_file(data):
    """The training level's chunk file cut in half."""
    path = os.path.join(data, "rifs", "training_level.rif")
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)


def case_damaged_level(game):
    to_the_first_briefing(game)
    game.keys("space")
    game.wait_for("-> 12 (level-started)")
    # The reason that stopped the level comes first, naming the file and its
    # fault; then the script that made no level.
    game.wait_for("training_level.tvs: the level script made no level")
    reason = game.text()[:game.seen].splitlines()[-2]
    if "map: cannot load rifs\\Training_Level.rif: " not in reason or "training_level.rif: " not in reason:
        raise Failure("the failure does not begin with the model's fault: " + reason)
    game.wait_for("-> 8 (main-menu)")
    if "-> 5 (playing)" in game.text():
        raise Failure("the game went on to play without a level")
    # The failure's report, once on standard error beside the console's
    # trace of its first lines, and once in LOGFILE.TXT: the reason first,
    # nothing of the build before it.
    printed = [line for line in game.text().splitlines() if not line.startswith("trace: ")]
    with open(os.path.join(game.data, "LOGFILE.TXT"), encoding="utf-8", errors="replace") as log:
        logged = log.read().splitlines()
    for where, lines in (("standard error", printed), ("LOGFILE.TXT", logged)):
        made = [n for n, line in enumerate(lines) if line.endswith("training_level.tvs: the level script made no level")]
        if len(made) != 1 or "training_level.rif: " not in lines[made[0] - 1] or \
                any(line == lines[made[0] - 1] for line in lines[:made[0] - 1]):
            raise Failure("%s does not hold the failed level's report once, reason first" % where)
    game.wait_for("menu: ready", 60)
    # A level script as large as the size limit and one word: refused with
    # its reason, and a quit during the level's build is answered.
    with open(os.path.join(game.data, "scripts", "training_level.tvs"), "w") as script:
        script.write("w" * (16 << 20))
    choose(game, 1, "menu: screen 7")   # single player
    choose(game, 2, "menu: screen 5")   # missions
    choose(game, 1, "menu: screen 9")   # the first mission
    downs(game, 1)
    game.keys("Return")                 # start
    game.wait_for("briefing: shown", 30)
    game.keys("space")
    game.wait_for("-> 12 (level-started)")
    game.process.send_signal(signal.SIGTERM)
    game.wait_for("name too long (16777216 characters, at most 1048576)")
    return 0


CASES = {
    "escape": (case_escape, None),
    "damaged_level": (case_damaged_level, None, cut_level_file),
    "quit": (case_quit, None),
    "rebind": (case_rebind, check_rebind),
    "mission": (case_mission, None),
    "lost": (case_lost, None),
    "window": (case_window, check_window),
}


def run_case(cases, prefix):
    """Runs the case the command line names from `cases` (name -> (run,
    check)): `run` drives the game and returns the exit status it expects,
    or None for any; `check` looks at what the game left behind."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", required=True, choices=sorted(cases))
    parser.add_argument("--trevok", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--review", help="a folder for the frames a case keeps for review")
    parser.add_argument("--time-scale", type=float, default=1.0,
                        help="how many times slower the build draws its frames")
    args = parser.parse_args()
    global TIME_SCALE
    TIME_SCALE = max(args.time_scale, 1.0)
    if not shutil.which("xdotool"):
        print("xdotool is not installed", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix=prefix)
    # A case may prepare the copied data before the game starts.
    run, check, *prepare = cases[args.case]
    game = Game(os.path.abspath(args.trevok), os.path.abspath(args.data), work, *prepare)
    game.review = args.review
    started = time.monotonic()
    try:
        expected = run(game)
        status = game.finish()
        if status in SANITIZER_STATUS.values():
            raise Failure("ended with %d: a sanitizer reported" % status)
        if expected is not None and status != expected:
            raise Failure("ended with %d, not %d" % (status, expected))
        # Every thread that worked the sound device let it go before it ended.
        if "ReleaseThreadCtx" in game.text():
            raise Failure("the audio library reports a context left on an ending thread")
        if check:
            check(game)
        print("%s: passed in %.1f s" % (args.case, time.monotonic() - started))
        return 0
    except Failure as failure:
        print("%s: %s\n--- standard error of the game:\n%s" % (args.case, failure, game.text()), file=sys.stderr)
        return 1
    finally:
        game.stop()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_case(CASES, "trevok play "))
