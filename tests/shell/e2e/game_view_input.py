#!/usr/bin/env python3
"""Steers the game view of the running game from outside: the first mission
is started from the menus as a player would, then clicks and drags go in
through the X server's test extension (xdotool) and screenshots show what
they did. The walk through the menus is play_from_menu.py's.

Run under a virtual display:
    xvfb-run -a -s '-screen 0 1024x768x24' game_view_input.py --case NAME \
        --trevok build/ci/trevok --data build/ci/sample-data

Cases:
    turn      a right-button drag turns the view (the heading GET CAMERA
              prints changes, and so does the frame), and a drag back
              turns it the other way
    select    a click on each squad robot selects it (GET SELECTED names a
              different unit after each)
    order     clicks, a ground click, a selection box and a right click on
              the game view: the game keeps running and still answers its
              console (the presses' picking and the orders' requests hold);
              the squad bar shows over the lift's white deck as it does
              over the floor at the start, not the deck over it
    recon     V with TREVOK selected rides the camera behind it: the frame
              turns scanner green, the targeting brackets and TREVOK's
              panel are drawn (on the game's screenshot and on the X
              screen); V again gives the free camera back as it was
    status    STATUS WINDOW GENERAL: a dark panel comes over the lower left
              of the view, and the level's three figures stand under its
              title where "-" stood before the level was ready (game's
              screenshot); the X screen darkens where the panel lies
    robot     the level's start view from its first frames: the camera looks
              straight down on TREVOK's start marker, the floor is lit (not
              glowing white) and both squad robots stand out from it where
              their start markers project; the same after a full save and
              its load; both frames are kept for review (--review FOLDER)
    saves     a demo recorded as a player types it (RECORD, TREVOK
              selected, SAVE tvdemo0.dem) names the training level and its
              command file; a quick save (Ctrl+F6) reads to its last byte
              by a reader built from the layout, the level's trigger in it;
              Ctrl+F9 on that file cut inside its level-start flag, with
              the flag 2, naming a level script that is not there, and
              with an object of role 999999: each reason names the file and
              says which (on standard error and in LOGFILE.TXT), and play
              goes on in the running level; a
              save made with the save screen's SAVE button, and loaded from
              the in-game menu's "Load game": the saved game's row clicked,
              then LOAD; and the game started again plays the demo in the
              main menu's attract mode, in the training level
    cursor    the cursor's pixels on the X server's screen follow the
              pointer over the level
    floor     straight down at eight headings the floor keeps its light
              (within a factor of 2 of the mean)
    status    the status window shows more than one frame a second
    clock     SPAWN at a marker's name puts a unit there (a name without an
              underscore: the console's keys have no text for Shift+minus,
              as the game's key table gives); a full save holds
              the server's game time at saving, and after its load the
              game clock goes on from that time; the clock stands still
              while the save screen (Ctrl+F5) stays open
    shadow    in the default shadow mode (footprints), the camera zoomed in
              on TREVOK: shadow-dark pixels round the robot, where its feet
              stand, and none on the floor beside it; judged on the game's
              screenshot and on the X screen. C with TREVOK selected: the
              robot's pixels on the X screen change as it crouches and come
              back as it stands. Then the level left for the main menu, the
              shadows set one step up in the options (blobs) and the
              mission started again: blob shadows lie round TREVOK,
              SUNANGLE typed in the console moves them along the sun, and
              the lift's deck shows no dark streak across it
    debris    FRAG on the crate CRATE1 with the camera over it: its boards
              fly off and come to rest on the floor round where it stood
              (they show there, and a second later in the same places); on
              the game's screenshot and on the X screen
    weather   RAIN typed in the level's console: white streaks fall over the
              level where none were (on the X screen, the camera looking
              across the level); then the level's camera track "intro"
              played from the console: its fade darkens the X screen, which
              is bright again once the fade is over
    busy      a command file run from the console keeps the server busy for
              more than 20 s of game time while the game draws: a hostile
              robot joins the fight beside the (unhurt) squad every round,
              and crates are added and spawned and blown up at once; the
              file ends the game with its QUIT
    campaign  the training mission as a player plays it, judged on the X
              screen: TREVOK sent to a point of open floor walks there with
              the move marker at the point and nothing else beside him,
              and stops within half a metre of it; he picks up the repair
              kit (it leaves the floor), and the upgrade screen shows it in
              his items' row, its description when clicked, and closes
              with its EXIT; the
              pointer over the hostile sentry gun shows the attack sight,
              and a click on the gun sets TREVOK on it: shots fly, the gun
              is destroyed, blows up in a cloud and is gone from the level
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_from_menu as play  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "session"))
import saved_game_reader as saves  # noqa: E402


def window_centre(game):
    """The middle of the game's window, in screen pixels."""
    x, y, width, height = game.window_rect()
    return x + width // 2, y + height // 2


def until_the_level_plays(game, since):
    """Waits until the level started after `since` (a place in the trace)
    plays."""
    game.seen = since
    game.wait_for("-> 5 (playing)")


def into_the_level(game):
    play.through_start_screens(game)
    start_the_first_mission(game)


def start_the_first_mission(game):
    """From the main menu, nothing highlighted, into the first mission."""
    play.choose(game, 1, "menu: screen 7")   # single player
    play.choose(game, 2, "menu: screen 5")   # missions
    play.choose(game, 1, "menu: screen 9")   # the first mission
    play.downs(game, 1)
    game.keys("Return")                      # start
    game.wait_for("-> 11 (briefing)")
    since = game.seen
    time.sleep(0.5)
    game.keys("space")
    until_the_level_plays(game, since)
    time.sleep(1.5)


def drag(button, start, end, steps=12):
    subprocess.run(["xdotool", "mousemove", str(start[0]), str(start[1])], check=True)
    time.sleep(0.1)
    subprocess.run(["xdotool", "mousedown", str(button)], check=True)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        time.sleep(0.03)
    subprocess.run(["xdotool", "mouseup", str(button)], check=True)
    time.sleep(0.5)


open_console = play.Game.open_console
close_console = play.Game.close_console
camera = play.Game.camera


def selected(game):
    """The unit id GET SELECTED prints, or None when it prints none. GET
    SELECTED prints nothing without a selection, so an ECHO after it marks
    where its answer ends."""
    open_console(game)
    start = game.seen
    game.type_text("GET SELECTED")
    game.keys("Return")
    game.type_text("ECHO")
    game.keys("Return")
    game.wait_for("console: Echo is ", 20)
    printed = re.search(r"console: Unit (\d+) is now the console unit", game.text()[start:game.seen])
    close_console(game)
    return int(printed.group(1)) if printed else None


def heading_turn(before, after):
    """The heading's change from `before` to `after`, the shorter way round
    (headings are 4096ths of a turn, printed from 0 to 4095)."""
    return (after - before + 2048) % 4096 - 2048


def differing_pixels(a, b):
    _, _, rows_a = a
    _, _, rows_b = b
    return sum(1 for ra, rb in zip(rows_a, rows_b) for pa, pb in zip(ra, rb)
               if max(abs(pa[i] - pb[i]) for i in range(3)) > 24)


def case_turn(game):
    into_the_level(game)
    x, y = window_centre(game)
    _, before, _ = camera(game)
    still = game.screenshot(0)
    drag(3, (x, y), (x + 150, y))
    _, turned, _ = camera(game)
    if turned[2] == before[2]:
        raise play.Failure("a right drag left the heading at %d" % before[2])
    # The frame shows the turn, not only the printed heading.
    moved = differing_pixels(still, game.screenshot(1))
    width, height, _ = still
    if moved < width * height // 20:
        raise play.Failure("a right drag changed only %d pixels of the frame" % moved)
    drag(3, (x, y), (x - 150, y))
    _, back, _ = camera(game)
    if heading_turn(turned[2], back[2]) * heading_turn(before[2], turned[2]) >= 0:
        raise play.Failure("the drag back did not turn the other way: %d, %d, %d" % (before[2], turned[2], back[2]))
    game.keys("shift+q")
    return None


def case_order(game):
    into_the_level(game)
    over_floor = game.root_shot("order_bar_over_the_floor", frame_box(game, SQUAD_BAR))
    x, y = window_centre(game)
    game.click(x, y, settle=1.0)    # selects what stands there
    time.sleep(0.3)
    game.click(x + 100, y + 80)     # a ground click orders a move
    drag(1, (x - 100, y - 80), (x + 60, y + 60))  # a selection box
    game.click(x - 80, y + 40, button=3)
    time.sleep(1.0)
    if game.process.poll() is not None:
        raise play.Failure("the game ended on the clicks")
    camera(game)  # the game view still answers its console
    check_bar_over_the_world(game, over_floor)
    game.keys("shift+q")
    return None


def case_select(game):
    into_the_level(game)
    # A click on a robot selects it: VELL, then TREVOK, each found where its
    # start marker shows in the view of the moment.
    picked = []
    for marker in (play.VELL_START, play.TREVOK_START):
        game.click(*game.ground_pixel(camera(game), (marker[0], marker[2])), settle=1.0)
        time.sleep(0.3)
        picked.append(selected(game))
    if None in picked or picked[0] == picked[1]:
        raise play.Failure("clicks on VELL and TREVOK selected units %s and %s" % tuple(picked))
    game.screenshot(0)
    game.keep(0, "unit_selected.bmp")
    game.keys("shift+q")
    return None


def start_view_problems(shot, focus, zoom):
    """What is wrong with a frame of the start view: both robots must stand
    out from a lit floor where their markers project, and bare floor must
    not."""
    problems = []
    for name, marker in (("TREVOK", play.TREVOK_START), ("VELL", play.VELL_START)):
        at = play.projected(shot, focus, zoom, marker)
        count, floor = play.standing_out(shot, at)
        if count < 20:
            problems.append("%s: %d pixels at %s stand out from the floor %s" % (name, count, at, floor))
        if max(floor) >= 240:
            problems.append("%s: the floor round %s glows white %s" % (name, at, floor))
    at = play.projected(shot, focus, zoom, play.BARE_FLOOR)
    count, floor = play.standing_out(shot, at)
    if count > 4:
        problems.append("bare floor: %d pixels at %s differ from the floor %s" % (count, at, floor))
    return problems


def case_robot(game):
    into_the_level(game)
    focus, angles, zoom = camera(game)
    if focus != tuple(round(v) for v in play.TREVOK_START) or angles[1] != 1024:
        raise play.Failure("the start view looks at %s with angles %s, not straight down on TREVOK's start %s"
                           % (focus, angles, play.TREVOK_START))

    def check_view(number, review_name, when):
        shot = game.screenshot(number)
        game.keep(number, review_name)
        problems = start_view_problems(shot, focus, zoom)
        if problems:
            raise play.Failure(when + ": " + "; ".join(problems))

    time.sleep(0.5)  # the console closed
    check_view(0, "level_start.bmp", "at the start")

    # A full save and its load build the level again without its companion:
    # the view must come back as it was, lighting included.
    game.save("view")
    time.sleep(0.5)
    game.load("view")
    game.wait_for("-> 5 (playing)", 20)
    time.sleep(1.5)
    check_view(1, "level_loaded.bmp", "after a load")
    game.keys("shift+q")
    return None


def save_screen_fraction(game, u, v):
    """The frame's point, as fractions, of (u, v) of the save or load
    screen's panel: 512 pixels of the mode square, halved until it fits,
    centred."""
    mode_w, mode_h = game.mode()
    w, h = 512 / mode_w, 512 / mode_h
    while w > 1 or h > 1:
        w, h = w / 2, h / 2
    return (1 - w) / 2 + u * w, (1 - h) / 2 + v * h


def save_screen_point(game, u, v):
    """The screen pixel of (u, v) of the save or load screen's panel."""
    return game.screen_point(*save_screen_fraction(game, u, v))


# Where the panel's buttons and first row take clicks, in its own fractions.
SAVE_BUTTON, LOAD_BUTTON, FIRST_ROW = (0.4, 0.09), (0.17, 0.09), (0.5, 0.26)


def saved_file(game, name, seconds=15):
    """The bytes of the saved game `name` once the game has written it."""
    path = os.path.join(game.xdg_data, "trevok", "saves", name)
    until = time.monotonic() + seconds
    while not os.path.isfile(path):
        if time.monotonic() > until:
            raise play.Failure("no %s in the saves folder" % name)
        time.sleep(0.05)
    time.sleep(0.2)  # written whole: renamed into place
    with open(path, "rb") as f:
        return path, f.read()


def check_quick_save(game):
    """Ctrl+F6, and the quick save read to its last byte by the reader built
    from the layout: the level's trigger is in it, each field in its
    place."""
    game.keys("ctrl+F6")
    path, data = saved_file(game, "quicksave.sav")
    try:
        head, world = saves.check(data)
    except saves.Bad as fault:
        raise play.Failure("quicksave.sav does not read by the layout: %s" % fault)
    arrived = [t for t in world["triggers"] if t["script"] == b"arrived.tcs"]
    if head["script"] != b"training_level.tvs" or len(arrived) != 1:
        raise play.Failure("quicksave.sav holds %s with the triggers %s"
                           % (head["script"], [(t["kind"], t["script"]) for t in world["triggers"]]))
    # LOCATION 4 0 6 1: the goal's square, radius 1.
    trigger = arrived[0]
    if (trigger["kind"], trigger["positions"][0], trigger["value"], trigger["radius squared"]) != \
            (1, (4.0, 0.0, 6.0), 1, 1.0):
        raise play.Failure("the level's trigger reads as %s" % {k: trigger[k] for k in
                                                               ("kind", "positions", "value", "radius squared")})
    return path, data


def first_role_offset(data):
    """Where the first server object's role word lies in a full save."""
    r = saves.Reader(data)
    saves.read_head(r)
    r.take(4, "game time")
    r.u32("next object id")
    r.u32("object count")
    r.take(r.u32("image size"), "image")
    return r.at


def check_damaged_quick_loads(game, path, data):
    """Ctrl+F9 on the quick save cut inside its level-start flag, then with
    the flag 2, then naming a level script that is not there, then with an
    object of a role the level does not define: the reason names the file
    and tells a cut from a bad value, on standard error and in LOGFILE.TXT;
    the console says it was not loaded, never that no game was; the level
    plays on, never stopped or started again."""
    # Two names of 19 bytes with their NULs, each after its length.
    start = game.seen
    role = first_role_offset(data)
    for damaged, reason in ((data[:48], "quicksave.sav: offset 46: the file ends inside the level-start flag"),
                            (data[:46] + b"\x02" + data[47:],
                             "quicksave.sav: offset 46: level-start flag 2 is not 0 or 1"),
                            (data.replace(b"training_level.tvs", b"trainin__level.tvs", 1),
                             "quicksave.sav: the level trainin__level.tvs cannot be loaded: "),
                            (data[:role] + (999999).to_bytes(4, "little") + data[role + 4:],
                             " has unknown role 999999")):
        with open(path, "wb") as f:
            f.write(damaged)
        game.keys("ctrl+F9")
        game.wait_for(reason, 20)
        with open(os.path.join(game.data, "LOGFILE.TXT"), "rb") as f:
            if reason.encode() not in f.read():
                raise play.Failure("LOGFILE.TXT does not hold \"%s\"" % reason)
    with open(path, "wb") as f:
        f.write(data)
    told = game.text()[start:]
    if "-> 12 (level-started)" in told or "-> 8 (main-menu)" in told:
        raise play.Failure("a damaged quick save stopped or started the level again")
    if "no game was loaded" in told or told.count("console: Not loaded: quicksave.sav: ") != 4:
        raise play.Failure("the console does not say each quick save was not loaded, or says no game was")


def read_demo(path):
    """A demo file by its layout: two counted names, the event count, the
    24-byte events and a time for each; (level script, command file, count)."""
    with open(path, "rb") as f:
        data = f.read()
    r = saves.Reader(data)
    script, companion = r.text("level script"), r.text("command file")
    count = r.u32("event count")
    r.take(24 * count, "events")
    r.take(4 * count, "times")
    if r.at != len(data):
        raise play.Failure("%s: %d bytes after the event times" % (path, len(data) - r.at))
    return script, companion, count


def record_a_demo(game):
    """RECORD, TREVOK selected (the level's command file goes on: it has
    placed its trigger), then SAVE tvdemo0.dem typed into the console: the
    demo names the training level and its command file."""
    open_console(game)
    game.type_text("RECORD")
    game.keys("Return")
    game.wait_for("-> 6 (recording)", 20)
    game.wait_for("text console: closed", 20)
    game.keys("1")
    open_console(game)
    game.type_text("SAVE tvdemo0.dem")
    game.keys("Return")
    close_console(game)
    path = os.path.join(game.data, "tvdemo0.dem")
    if not os.path.isfile(path):
        raise play.Failure("SAVE wrote no tvdemo0.dem into the data folder")
    script, companion, count = read_demo(path)
    if (script, companion) != (b"training_level.tvs", b"training_level.tcs") or count < 2:
        raise play.Failure("the recorded demo names %s and %s, with %d events" % (script, companion, count))


def without_the_sample_demo(data):
    """The attract mode finds only the demo the case records."""
    os.remove(os.path.join(data, "tvdemo0.dem"))


def case_saves(game):
    """A save made and a save loaded through the screens' own rows and
    buttons: the name typed on the save screen and its SAVE button clicked;
    then "Load game" clicked in the in-game menu, the saved game's row
    clicked (its name comes into the name field) and LOAD clicked. Then the
    quick save, damaged quick loads and a recorded demo."""
    into_the_level(game)
    record_a_demo(game)
    check_damaged_quick_loads(game, *check_quick_save(game))
    game.keys("Escape")  # TREVOK no longer selected: the next Escape opens the game menu
    game.keys("ctrl+F5")
    game.wait_for("screen: name open", 20)
    game.wait_for("screen: 1 ready", 20)
    game.type_text("by button")
    game.wait_for('screen: name "by button"', 20)
    game.click(*save_screen_point(game, *SAVE_BUTTON), settle=0.3)
    game.wait_for("screen: name closed", 20)
    saved = os.path.join(game.xdg_data, "trevok", "saves", "by button.sav")
    until = time.monotonic() + 15
    while not os.path.isfile(saved):
        if time.monotonic() > until:
            raise play.Failure("the SAVE button wrote no \"by button.sav\"")
        time.sleep(0.05)
    game.wait_for("screen: all closed", 20)
    play.choose_in_game_menu(game, 2)     # "Load game"
    game.wait_for("screen: name open", 20)
    game.wait_for("screen: 2 ready", 20)
    game.click(*save_screen_point(game, *FIRST_ROW), settle=0.3)
    game.wait_for('screen: name "by button"', 20)
    shot = game.screenshot(0)
    game.keep(0, "load_screen.bmp")
    game.click(*save_screen_point(game, *LOAD_BUTTON), settle=0.3)
    game.wait_for("6 (recording) -> 12 (level-started)", 20)  # the demo's recording runs on till then
    game.wait_for("level: training_level.tvs loaded", 20)
    game.wait_for("-> 5 (playing)", 20)
    # The load screen showed the typed name and the saved game's row: light
    # text on the panel's red.
    width, height, rows = shot
    (fx0, fy0), (fx1, fy1) = save_screen_fraction(game, 0.06, 0.15), save_screen_fraction(game, 0.6, 0.32)
    x0, y0, x1, y1 = int(fx0 * width), int(fy0 * height), int(fx1 * width), int(fy1 * height)
    light = sum(1 for y in range(y0, y1) for x in range(x0, x1) if min(rows[y][x]) > 170)
    if light < 40:
        raise play.Failure("the load screen shows no name or row (%d light pixels)" % light)
    game.keys("shift+q")
    return None


def check_saves(game):
    """Started again on the same data, the main menu's attract mode plays the
    recorded demo in the training level."""
    again = play.start_again(game)
    try:
        play.through_start_screens(again)
        again.wait_for("demo: tvdemo0.dem in training_level.tvs loaded", 60)
        again.wait_for("-> 7 (playback)", 20)
    finally:
        again.stop()
        shutil.rmtree(again.work, ignore_errors=True)


def case_cursor(game):
    """The cursor follows the pointer over the level."""
    into_the_level(game)
    x, y, width, height = game.frame_rect()
    play.cursor_pixels(game, "level_cursor", (x + width * 3 // 10, y + height * 3 // 10),
                       (x + width * 7 // 10, y + height * 75 // 100))
    game.keys("shift+q")
    return None


def ring_brightness(shot, inner, outer):
    """The mean brightness of the frame between `inner` and `outer` (fractions
    of its height) from its centre: the floor round the focus."""
    width, height, _ = shot
    pixels = play.around(shot, (width // 2, height // 2), int(inner * height), int(outer * height))
    return sum(sum(p) / 3 for p in pixels) / max(len(pixels), 1)


def case_floor(game):
    """Straight down over TREVOK's start, the floor keeps its light at every
    heading: at eight headings the brightness round the focus stays within
    a factor of 2 of their mean, on the X server's screen."""
    into_the_level(game)
    x, y, width, height = game.frame_rect()
    subprocess.run(["xdotool", "mousemove", str(x + 2), str(y + height - 3)], check=True)  # the cursor aside
    seen = []
    for heading in range(0, 4096, 512):
        open_console(game)
        game.type_text("SET CAMERA ORI 0 1024 %d" % heading)
        game.keys("Return")
        close_console(game)
        time.sleep(0.5)
        seen.append(ring_brightness(game.root_shot("floor_%04d" % heading, (x, y, width, height)), 0.1, 0.3))
    mean = sum(seen) / len(seen)
    if mean < 20 or any(b < mean / 2 or b > mean * 2 for b in seen):
        raise play.Failure("the floor's brightness at headings 0, 512, ... 3584: %s (mean %.1f)"
                           % (", ".join("%.1f" % b for b in seen), mean))
    game.keys("shift+q")
    return None


def scanner_green(p):
    """A pixel of the recon view's tinted scene: green well above red and blue."""
    return p[1] > 40 and p[1] > p[0] + 15 and p[1] > p[2] + 15


def hud_green(p):
    """The HUD's own green (0, 199, 0) and the panel's text."""
    return p[1] > 150 and p[0] < 90 and p[2] < 90


def count_in(shot, test, box):
    """Pixels passing `test` in `box` (left, top, right, bottom as fractions)."""
    width, height, rows = shot
    x0, y0, x1, y1 = (int(box[0] * width), int(box[1] * height), int(box[2] * width), int(box[3] * height))
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(rows[y][x]))


# Where the recon view draws: the top-left bracket's horizontal arm (from an
# eighth of the width to a quarter, an eighth down) and the panel's lines
# just inside it.
BRACKET_ARM = (0.13, 0.12, 0.24, 0.13)
PANEL = (0.15, 0.145, 0.35, 0.25)


# The squad bar along the bottom has green gauges of its own: the scene is
# judged above it.
ABOVE_THE_BAR = (0.0, 0.0, 1.0, 0.8)


def recon_problems(shot, x_shot, on):
    problems = []
    width, height, _ = shot
    tinted = count_in(shot, scanner_green, ABOVE_THE_BAR)
    arm = count_in(shot, hud_green, BRACKET_ARM)
    panel = count_in(shot, hud_green, PANEL)
    # The game's window on the X screen, above the squad bar.
    x_width, x_height, x_rows = x_shot
    window = (x_width, int(x_height * 0.8))
    seen = sum(1 for y in range(window[1]) for x in range(window[0]) if scanner_green(x_rows[y][x]))
    if on:
        if tinted < width * height // 2:
            problems.append("only %d pixels of the frame are scanner green" % tinted)
        if arm < width // 20:
            problems.append("the top-left bracket has %d green pixels" % arm)
        if panel < 30:
            problems.append("the panel has %d green pixels" % panel)
        if seen < window[0] * window[1] // 4:
            problems.append("the X screen shows %d scanner green pixels" % seen)
    else:
        for what, count in (("frame", tinted), ("bracket", arm), ("panel", panel), ("X screen", seen)):
            if count > 20:
                problems.append("%d scanner or HUD green pixels on the %s" % (count, what))
    return problems


def case_recon(game):
    into_the_level(game)
    game.keys("1")                      # TREVOK
    before = camera(game)
    time.sleep(0.5)
    problems = recon_problems(game.screenshot(0), x_screen(game, "recon_before_screen"), False)
    if problems:
        raise play.Failure("before the recon view: " + "; ".join(problems))
    game.keys("v")
    game.wait_for("recon view: on")
    time.sleep(1.0)
    shot = game.screenshot(1)
    game.keep(1, "recon_view.bmp")
    problems = recon_problems(shot, x_screen(game, "recon_screen"), True)
    if problems:
        raise play.Failure("in the recon view: " + "; ".join(problems))
    game.keys("v")
    game.wait_for("recon view: off")
    time.sleep(1.0)
    problems = recon_problems(game.screenshot(2), x_screen(game, "recon_after_screen"), False)
    if problems:
        raise play.Failure("after the recon view: " + "; ".join(problems))
    after = camera(game)
    if after != before:
        raise play.Failure("the free camera came back as %s, not %s" % (after, before))
    game.keys("shift+q")
    return None


def case_status(game):
    """The status window's frames a second is the real rate: its figure is
    wider than the "1" it was stuck at, on the game's screenshot and on the
    X server's screen."""
    into_the_level(game)
    open_console(game)
    game.type_text("STATUS WINDOW GENERAL")
    game.keys("Return")
    close_console(game)
    time.sleep(1.0)
    shot = game.screenshot(0)
    game.keep(0, "status_window.bmp")
    x, y, width, height = game.frame_rect()
    # The figure's cell: right of "Frames a second", one line high.
    cell = (0.44, 0.585, 0.62, 0.625)
    screen = game.root_shot("status_window_screen", (x + int(cell[0] * width), y + int(cell[1] * height),
                                                     int((cell[2] - cell[0]) * width), int((cell[3] - cell[1]) * height)))
    mode_w, _ = game.mode()
    sw, sh, srows = shot
    own = [srows[yy][int(cell[0] * sw):int(cell[2] * sw)] for yy in range(int(cell[1] * sh), int(cell[3] * sh))]
    for name, rows, scale in (("screenshot", own, sw / 640), ("screen", screen[2], width / 640)):
        # The figure's text stands out from the floor behind it.
        ground = statistics.median(min(p) for r in rows for p in r)
        columns = [i for i in range(len(rows[0])) if any(min(r[i]) > ground + 40 for r in rows)]
        span = columns[-1] - columns[0] + 1 if columns else 0
        # "1" is the narrowest figure, three columns of the five every other
        # digit fills (a slow sanitizer build may draw a single digit).
        if span < 4 * scale:
            raise play.Failure("the %s's frames a second figure is %d pixels wide: a 1" % (name, span))
    game.keys("shift+q")
    return None


def bright(p):
    return min(p) > 150


def panel_dark(p):
    return max(p) < 40


def case_general(game):
    """STATUS WINDOW GENERAL shows the level's figures over a dark panel."""
    into_the_level(game)
    time.sleep(0.5)
    before = game.screenshot(0)
    x_before = x_screen(game, "general_before_screen")
    open_console(game)
    game.type_text("STATUS WINDOW GENERAL")
    game.keys("Return")
    game.wait_for("console: Status window set to GENERAL mode.")
    close_console(game)
    time.sleep(1.0)
    shot = game.screenshot(1)
    game.keep(1, "status_window.bmp")
    x_after = x_screen(game, "general_screen")
    problems = []
    # The panel (from 0.04 to 0.64 across, 0.5 to 0.9 down) is dark where
    # the lit floor showed before; its text is not.
    floor = (0.55, 0.62, 0.63, 0.72)
    if count_in(before, panel_dark, floor) > 100:
        problems.append("the floor under the panel's place was dark before")
    lit = count_in(shot, lambda p: not panel_dark(p), floor)
    if lit > 100:
        problems.append("%d pixels under the panel are not dark" % lit)
    # Each of the three figures is a word and a number: far wider than "-"
    # (a few pixels).
    for left in (0.05, 0.25, 0.45):
        text = count_in(shot, bright, (left, 0.525, left + 0.15, 0.57))
        if text < 25:
            problems.append("the figure at %.2f has %d text pixels" % (left, text))
    darker = play.count_pixels(x_after, panel_dark) - play.count_pixels(x_before, panel_dark)
    if darker < 640 * 480 // 20:
        problems.append("the X screen has only %d more dark pixels" % darker)
    if problems:
        raise play.Failure("; ".join(problems))
    game.keys("shift+q")
    return None


def console_lines(game, *lines):
    """Types each line into the console and returns what the console
    printed for them, up to the ECHO that closes the list."""
    open_console(game)
    start = game.seen
    for line in lines + ("ECHO",):
        game.type_text(line)
        game.keys("Return")
    game.wait_for("console: Echo is ", 20)
    printed = [line.partition("console: ")[2] for line in game.text()[start:game.seen].splitlines()
               if "console: " in line]
    close_console(game)
    return printed


def server_seconds(game):
    """The server clock's seconds as TIMER INFO prints them, its own line
    waited for."""
    open_console(game)
    game.type_text("TIMER INFO")
    game.keys("Return")
    game.wait_for("console: Server time, in secs: ", 20)
    until = time.monotonic() + 20
    while "\n" not in game.text()[game.seen:]:
        if time.monotonic() > until:
            raise play.Failure("TIMER INFO printed no whole server time")
        time.sleep(0.05)
    seconds = float(game.text()[game.seen:].split("\n", 1)[0])
    close_console(game)
    return seconds


def saved_game_time(game, name):
    """Field 7 of a full save: the game time it was saved at."""
    with open(os.path.join(game.xdg_data, "trevok", "saves", name + ".sav"), "rb") as f:
        r = saves.Reader(f.read())
    if saves.read_head(r)["start"] != 0:
        raise play.Failure("%s.sav is no full save" % name)
    return r.f32("game time")


def case_clock(game):
    into_the_level(game)
    printed = console_lines(game, "SPAWN trevok dumpresa", "LIST TOKENS", "LIST UNITS")
    if "Invalid dummy object specified." in printed:
        raise play.Failure("SPAWN does not know the marker dumpresa: %s" % printed)
    spawned = [line for line in printed if line.upper().startswith("RES = ")]
    if not spawned or float(spawned[0][6:]) <= 0:
        raise play.Failure("SPAWN at dumpresa made no unit: %s" % printed)
    unit = int(float(spawned[0][6:]))
    if not any(re.search(r"\b%d\b.*trevok" % unit, line) for line in printed):
        raise play.Failure("no replica %d of trevok arrived: %s" % (unit, printed))

    # Some seconds into the level, so a clock that restarts is seen.
    while server_seconds(game) < 4.0:
        time.sleep(0.5)
    before = server_seconds(game)
    game.save("clock")
    after = server_seconds(game)
    saved = saved_game_time(game, "clock")
    if not before <= saved <= after:
        raise play.Failure("saved at game time %.2f, between the clock's %.2f and %.2f" % (saved, before, after))
    game.load("clock")
    game.wait_for("-> 5 (playing)", 20)
    loaded = server_seconds(game)
    if loaded < saved:
        raise play.Failure("after the load the game clock reads %.2f, before the saved %.2f" % (loaded, saved))
    check_clock_behind_the_save_screen(game)
    game.keys("shift+q")
    return None


def check_clock_behind_the_save_screen(game, held=4.0):
    """Two saves through the save screen (Ctrl+F5), the second one's screen
    left open `held` seconds before its name is typed: between the two the
    game clock gains at least half of that less than the wall clock, as the
    level stands still behind an open screen."""
    game.save("still1")
    first_saved = time.monotonic()
    game.wait_for("screen: all closed", 20)
    game.keys("ctrl+F5")
    game.wait_for("screen: name open", 20)
    game.wait_for("screen: 1 ready", 20)
    time.sleep(held * play.TIME_SCALE)
    game.type_text("still2")
    game.wait_for('screen: name "still2"', 20)
    game.keys("Return")
    wall = time.monotonic() - first_saved
    game.wait_for("screen: name closed", 20)
    saved_file(game, "still2.sav")
    gained = saved_game_time(game, "still2") - saved_game_time(game, "still1")
    if gained > wall - held * play.TIME_SCALE / 2:
        raise play.Failure("the game clock gained %.2f s in the %.2f s between the saves, %.1f s of them with the "
                           "save screen open" % (gained, wall, held * play.TIME_SCALE))


def console_line(game, line):
    """Types one console line and closes the console again."""
    open_console(game)
    game.type_text(line)
    game.keys("Return")
    time.sleep(0.3)
    close_console(game)


def x_screen(game, name):
    """The game's window as the X server shows it, as a shot (width, height,
    rows); kept for review as `name`."""
    return game.root_shot(name, game.window_rect())


def pixels_per_metre(shot, zoom):
    return shot[0] / (play.VIEW_WIDTH * zoom)


def dark(p):
    """Shadow-dark: the footprints are drawn nearly black; the robot's own
    grey and the lit floor are far lighter."""
    return max(p) < 50


def shadow_problems(shot, focus, zoom):
    at = play.projected(shot, focus, zoom, play.TREVOK_START)
    metre = pixels_per_metre(shot, zoom)
    under = sum(1 for p in play.around(shot, at, 0, int(0.8 * metre)) if dark(p))
    beside = play.around(shot, at, int(1.2 * metre), int(1.6 * metre))
    floor = tuple(sorted(p[i] for p in beside)[len(beside) // 2] for i in range(3))
    problems = []
    if under < 15:
        problems.append("%d shadow-dark pixels round TREVOK at %s" % (under, at))
    if min(floor) < 100 or sum(1 for p in beside if dark(p)):
        problems.append("the floor beside TREVOK is not lit and clear: median %s" % (floor,))
    return problems


def zoom_in_on_trevok(game, distance):
    """The camera at `distance` metres, straight down on TREVOK, once it has
    eased in; the pointer out of the way in the window's corner."""
    console_line(game, "SET CAMERA DISTANCE %d" % distance)
    for _ in range(20):
        view = camera(game)
        if view[2] == distance:
            break
    else:
        raise play.Failure("the camera does not come to %d m: %s" % (distance, view))
    if view[1][1] != 1024 or view[1][2] % 4096 != 0:
        raise play.Failure("the view does not look straight down: %s" % (view[1],))
    x, y, _, _ = game.window_rect()
    subprocess.run(["xdotool", "mousemove", str(x + 2), str(y + 2)], check=True)
    return view


def window_pixel(game, view, at):
    """The pixel of ground point `at` (x, y, z) in a shot of the game's window."""
    wx, wy, _, _ = game.window_rect()
    x, y = game.ground_pixel(view, (at[0], at[2]))
    return x - wx, y - wy


def ground_points(game, view):
    """A function giving the ground point (x, z) under a pixel of a shot of
    the game's window."""
    focus, _, zoom = view
    wx, wy, _, _ = game.window_rect()
    fx, fy, fw, fh = game.frame_rect()

    def under(x, y):
        u, v = (x + wx - fx) / fw, (y + wy - fy) / fh
        return focus[0] + (u - 0.5) * play.VIEW_WIDTH * zoom, focus[2] - (v - 0.5) * play.VIEW_HEIGHT * zoom
    return under


def settled_screen(game, name, centre, radius):
    """The window on the X screen once the pixels of the half disc north of
    `centre` stay as they are from one look to the next (a pose eases in)."""
    before = x_screen(game, name)
    for _ in range(20):
        now = x_screen(game, name)
        if changed_pixels(before, now, centre, radius) == 0:
            return now
        before = now
    raise play.Failure("%s: the pixels round TREVOK do not settle" % name)


def changed_pixels(a, b, centre, radius):
    """Pixels of the half disc of `radius` north of (above) `centre` that
    differ between two shots, every second pixel of every second row looked
    at. The level's opening words stand from TREVOK's place eastwards, a
    little below it."""
    _, _, rows_a = a
    _, _, rows_b = b
    cx, cy = centre
    return sum(1 for y in range(max(0, cy - radius), cy, 2)
               for x in range(max(0, cx - radius), min(len(rows_a[0]), cx + radius), 2)
               if (x - cx) ** 2 + (y - cy) ** 2 < radius * radius
               and max(abs(rows_a[y][x][i] - rows_b[y][x][i]) for i in range(3)) > 40)


def crouch_problems(game, view):
    """C with TREVOK selected crouches it, and C again stands it up: its
    pixels change as it crouches and come back as it stands. Each step
    waits for the game's trace of it; the selection is cleared (Escape)
    before each look, so only the robot's pose is compared."""
    centre = window_pixel(game, view, play.TREVOK_START)
    radius = int(0.7 * game.frame_rect()[2] / (play.VIEW_WIDTH * view[2]))
    standing = settled_screen(game, "standing_screen", centre, radius)
    shots = {}
    for pose in ("crouched", "standing"):
        game.keys("1", "c")
        game.wait_for(": " + pose, 20)
        game.keys("Escape")
        shots[pose] = settled_screen(game, pose + "_screen", centre, radius)
    crouched = changed_pixels(standing, shots["crouched"], centre, radius)
    stood = changed_pixels(standing, shots["standing"], centre, radius)
    # About a tenth of the looked-at pixels round the robot change as it crouches.
    if crouched < radius * radius // 160 or stood * 10 > crouched:
        return ["the X screen: %d of TREVOK's pixels changed as it crouched, %d differ once it stood"
                % (crouched, stood)]
    return []


def blob_centre(game, view, shot):
    """(count, centre (x, z)) of the shadow-dark floor pixels within 3 m of
    TREVOK's place, north of it and west of half a metre east of it (VELL
    stands 2 m east; the level's opening words stand from TREVOK's place
    eastwards, a little below it), every second pixel of every second row
    looked at."""
    _, _, rows = shot
    _, fy, _, fh = game.frame_rect()
    wy = game.window_rect()[1]
    under = ground_points(game, view)
    # Clear of the console's line at the top and the squad panels below.
    top, bottom = fy - wy + fh // 10, fy - wy + fh * 85 // 100
    count, sx, sz = 0, 0.0, 0.0
    for y in range(top, bottom, 2):
        row = rows[y]
        for x in range(0, len(row), 2):
            if not dark(row[x]):
                continue
            gx, gz = under(x, y)
            dx, dz = gx - play.TREVOK_START[0], gz - play.TREVOK_START[2]
            if dx < 0.5 and dz > 0 and dx * dx + dz * dz < 9:
                count, sx, sz = count + 1, sx + gx, sz + gz
    return count, (sx / max(count, 1), sz / max(count, 1))


def blob_problems(game, view):
    """Blob shadows round TREVOK, and SUNANGLE moving them: a lower sun
    carries them farther along its way over the ground, (-0.5, 0.87) in
    (x, z) for the second angle of 120 degrees the level keeps. Each part's
    blob lies where the sun casts the part's middle: under a sun 80 degrees
    high the robot covers them; from one 60 degrees high to one 30 degrees
    high they come out from under it by about 0.3 m."""
    blobs = {}
    for angle in (60, 30):
        console_line(game, "SUNANGLE %d" % angle)
        blobs[angle] = blob_centre(game, view, x_screen(game, "blobs_%d_screen" % angle))
    (high_count, high), (low_count, low) = blobs[60], blobs[30]
    moved = (low[0] - high[0]) * -0.5 + (low[1] - high[1]) * 0.866
    if min(high_count, low_count) < 25 or moved < 0.15:
        return ["the X screen: %d and %d blob pixels round TREVOK, moved %.2f m along the sun"
                % (high_count, low_count, moved)]
    return []


def leave_for_the_main_menu(game):
    play.choose_in_game_menu(game, 4)       # "Leave level"
    game.wait_for("-> 11 (briefing)", 20)  # the game-over lines
    game.wait_for("briefing: shown", 20)
    game.keys("space")
    play.back_to_the_main_menu(game)
    game.wait_for("menu: ready", 60)


def next_shadow_mode(game, mode):
    """The 3-D options' shadow choice stepped once, to `mode`, and back to
    the main menu."""
    play.choose(game, 3, "menu: screen 1")    # options
    play.choose(game, 5, "menu: screen 17")   # 3-D options
    play.choose(game, 5, "menu: shadow mode %d" % mode)
    game.keys("Escape")
    game.wait_for("menu: screen 0")


def case_shadow(game):
    into_the_level(game)
    view = zoom_in_on_trevok(game, 6)
    focus, _, zoom = view
    shot = game.screenshot(0)
    game.keep(0, "footprints.bmp")
    problems = ["the game's screenshot: " + p for p in shadow_problems(shot, focus, zoom)]
    # The X screen, wherever it shows the frame: the footprints' dark
    # shows, over a lit floor.
    seen = x_screen(game, "footprints_screen")
    every = [p for row in seen[2] for p in row]
    floor = tuple(sorted(p[i] for p in every)[len(every) // 2] for i in range(3))
    shadow = sum(1 for p in every if dark(p))
    if shadow < 15 or min(floor) < 100:
        problems.append("the X screen: %d shadow-dark pixels over a floor of %s" % (shadow, floor))
    problems += crouch_problems(game, view)
    if problems:
        raise play.Failure("; ".join(problems))

    leave_for_the_main_menu(game)
    next_shadow_mode(game, 2)
    start_the_first_mission(game)
    problems = blob_problems(game, zoom_in_on_trevok(game, 10)) + deck_problems(game)
    if problems:
        raise play.Failure("; ".join(problems))
    game.keys("shift+q")
    return None


# The lift's deck (x, z in metres), 3 m square.
LIFT_DECK = (31.5, 2.5)


def deck_problems(game):
    """Blob shadows leave the lift's white deck clear, with nothing standing
    on it: no dark streak across it (its own slab casting over itself)."""
    view = look_down_on(game, (31, 2), 20)
    park_pointer(game)
    shot, _ = frame_shot(game, "blobs_lift_deck")
    # Inside its edges wherever the lift rides, nearer the camera or farther.
    centre, r = around(shot, view, LIFT_DECK, 1.0)
    values, deck = disc(shot, centre, r)
    streak = sum(1 for v in values if v < 50)
    if deck < 150 or streak > 10:
        return ["the X screen: %d shadow-dark pixels across the lift's deck (%d bright)" % (streak, deck)]
    return []


# The training level's crates (x, y, z in metres).
CRATE1 = (10.0, 0.0, 8.0)
CRATE2 = (12.0, 0.0, 8.0)


def board_pixels(shot, focus, zoom):
    """{pixel: colour} of what stands out from the floor between 0.8 and 4
    metres of CRATE1's place, leaving out CRATE2 and its surroundings."""
    metre = pixels_per_metre(shot, zoom)
    centre = play.projected(shot, focus, zoom, CRATE1)
    other = play.projected(shot, focus, zoom, CRATE2)
    width, height, rows = shot
    ring = play.around(shot, centre, int(4.5 * metre), int(5 * metre))
    floor = tuple(sorted(p[i] for p in ring)[len(ring) // 2] for i in range(3))
    found = {}
    inner, outer = 0.8 * metre, 4 * metre
    for y in range(max(0, int(centre[1] - outer)), min(height, int(centre[1] + outer) + 1)):
        for x in range(max(0, int(centre[0] - outer)), min(width, int(centre[0] + outer) + 1)):
            d = ((x - centre[0]) ** 2 + (y - centre[1]) ** 2) ** 0.5
            if d < inner or d > outer or ((x - other[0]) ** 2 + (y - other[1]) ** 2) ** 0.5 < 1.0 * metre:
                continue
            p = rows[y][x]
            if max(abs(p[i] - floor[i]) for i in range(3)) > 40:
                found[(x, y)] = p
    return found


def debris_problems(first, second, focus, zoom):
    boards = board_pixels(first, focus, zoom)
    later = board_pixels(second, focus, zoom)
    problems = []
    if len(boards) < 40:
        problems.append("%d pixels of boards round where CRATE1 stood" % len(boards))
    moved = len(set(boards) ^ set(later))
    if moved > max(10, len(boards) // 10):
        problems.append("%d of %d board pixels changed in a second: the boards are not at rest"
                        % (moved, len(boards)))
    return problems


def standing_out_anywhere(shot):
    """The pixels of a shot that differ from its floor (the median colour)."""
    _, _, rows = shot
    every = [p for row in rows for p in row]
    floor = tuple(sorted(p[i] for p in every)[len(every) // 2] for i in range(3))
    return {(x, y) for y, row in enumerate(rows) for x, p in enumerate(row)
            if max(abs(p[i] - floor[i]) for i in range(3)) > 40}


def case_debris(game):
    into_the_level(game)
    console_line(game, "SET CAMERA %d %d %d" % CRATE1)
    console_line(game, "SET CAMERA DISTANCE 20")
    time.sleep(2.0)  # the camera eases in
    focus, angles, zoom = camera(game)
    if angles[1] != 1024 or angles[2] % 4096 != 0 or focus != tuple(round(v) for v in CRATE1):
        raise play.Failure("the view does not look straight down on CRATE1: %s %s" % (focus, angles))
    crates_x = standing_out_anywhere(x_screen(game, "crates_screen"))
    console_line(game, "FRAG CRATE1")
    # Every piece's flight ends within five seconds of game time, which a
    # slow build's frames stretch far beyond five seconds of the wall's.
    fragged = server_seconds(game)
    while server_seconds(game) < fragged + 6.0:
        time.sleep(0.5)
    first = game.screenshot(0)
    game.keep(0, "crate_boards.bmp")
    first_x = standing_out_anywhere(x_screen(game, "crate_boards_screen"))
    time.sleep(1.0)
    second = game.screenshot(1)
    second_x = standing_out_anywhere(x_screen(game, "crate_boards_later_screen"))
    problems = ["the game's screenshots: " + p for p in debris_problems(first, second, focus, zoom)]
    # The X screen, wherever it shows the frame: boards now lie on floor
    # that showed bare before the FRAG, and lie still.
    landed = len(first_x - crates_x)
    if landed < 2000:
        problems.append("the X screen: %d pixels of bare floor covered after the FRAG" % landed)
    if len(first_x ^ second_x) > max(10, len(first_x) // 10):
        problems.append("the X screen: the boards are not at rest")
    if problems:
        raise play.Failure("; ".join(problems))
    game.keys("shift+q")
    return None


def streaks(shot):
    """The columns of the game's view above the squad bar that hold a
    near-white vertical run of at least 8 pixels: rain's streaks (the lit
    floor and the models are never that white)."""
    width, height, rows = shot
    found = set()
    for x in range(width):
        run = 0
        for y in range(int(height * 0.85)):
            run = run + 1 if min(rows[y][x]) >= 245 else 0
            if run >= 8:
                found.add(x)
                break
    return found


def middle_brightness(shot):
    """The mean brightness of the middle of a shot, clear of the cut-scene's
    bands above and below."""
    width, height, rows = shot
    pixels = [p for row in rows[height // 4:height * 3 // 4] for p in row[width // 4:width * 3 // 4]]
    return sum(sum(p) / 3 for p in pixels) / max(len(pixels), 1)


def case_weather(game):
    into_the_level(game)
    x, y, width, height = game.frame_rect()
    subprocess.run(["xdotool", "mousemove", str(x + 2), str(y + height - 3)], check=True)  # the cursor aside
    # Across the level from above its near edge, the far wall behind.
    open_console(game)
    for line in ("SET CAMERA 17 0 10", "SET CAMERA ORI 0 200 1024", "SET CAMERA DISTANCE 35"):
        game.type_text(line)
        game.keys("Return")
    close_console(game)
    time.sleep(2.0)  # the camera eases in
    dry = [streaks(x_screen(game, "dry_%d" % i)) for i in range(2)]
    console_line(game, "RAIN ON")
    wet = [streaks(x_screen(game, "rain_%d" % i)) for i in range(4)]
    problems = []
    if any(dry):
        problems.append("white streaks before the rain: %s" % [len(d) for d in dry])
    if sum(1 for w in wet if w) < 2 or sum(len(w) for w in wet) < 4:
        problems.append("rain shows %s streak columns in four frames" % [len(w) for w in wet])
    elif all(w == wet[0] for w in wet):
        problems.append("the streaks stand still")

    # The camera track, as a level's command would play it.
    open_console(game)
    game.type_text("PLAY CUTSCENE intro")
    game.keys("Return")
    game.wait_for("cut-scene: playing", 20)
    game.wait_for("screen fade: on", 20)
    fading = middle_brightness(x_screen(game, "intro_fading"))
    game.wait_for("screen fade: off", 20)
    faded = middle_brightness(x_screen(game, "intro_faded_in"))
    if not faded > 40 or not fading < 0.4 * faded:
        problems.append("the intro's fade: %.1f while fading, %.1f after it" % (fading, faded))
    game.wait_for("cut-scene: over", 20)
    if problems:
        raise play.Failure("; ".join(problems))
    game.keys("shift+q")
    return None


BUSY_ROUNDS = 30  # 0.7 s of game time each


def busy_file():
    """The command file of the busy case: the squad cannot die meanwhile;
    every round one more hostile robot joins the fight beside it, and a
    crate added and crates spawned are blown up."""
    lines = ["// Keeps the server busy: spawns, fights and destructions", "GOD"]
    for i in range(BUSY_ROUNDS):
        lines += ["ADD TEAM 2 trevok %d 0 %d 0 0 0" % (8 + i % 3, 5 + i % 2),
                  "WAIT 0.3",
                  "ADD crate %d 0 9 0 0 0" % (6 + i % 4),
                  "WAIT 0.1",
                  "FRAG res",
                  "SPAWN crate %d 0 11 0 0 0" % (6 + i % 4),
                  "WAIT 0.3",
                  "FRAG res"]
        if i % 10 == 9:
            lines.append("ECHO")
    lines += ["ECHO ON", "QUIT"]
    return "\r\n".join(lines) + "\r\n"


def case_busy(game):
    play.TIME_OUT = 300  # the file alone waits more than 20 s of game time
    with open(os.path.join(game.data, "scripts", "busy.tcs"), "w") as f:
        f.write(busy_file())
    into_the_level(game)
    game.keys("1")  # TREVOK selected
    open_console(game)
    game.type_text("BATCH busy.tcs")
    game.keys("Return")
    close_console(game)
    # The rounds take game time, which a slow build's frames stretch: each
    # may take what is left of the case's time.
    for _ in range(BUSY_ROUNDS // 10):
        game.wait_for("console: Echo is on", game.left() / play.TIME_SCALE)
    game.wait_for("console: Echo on.", game.left() / play.TIME_SCALE)
    return 1  # its QUIT


def places_of(game, *names):
    """{name: (x, z)} of the level's named units, as the game finds them: a
    command file has the camera track each in turn and prints it (whole
    metres). Tracking takes the player's controls until it stops, so the
    file, not the console, stops it and marks its end."""
    lines = []
    for name in names:
        lines += ["TRACK %s" % name, "REAL WAIT 1", "GET CAMERA", "STOP TRACKING"]
    with open(os.path.join(game.data, "scripts", "places.tcs"), "w") as f:
        f.write("\r\n".join(lines + ["ECHO"]) + "\r\n")
    open_console(game)
    start = game.seen
    game.type_text("BATCH places.tcs")
    game.keys("Return")
    game.wait_for("console: Echo is ", 10 + 2 * len(names))
    printed = [line.partition("console: ")[2] for line in game.text()[start:game.seen].splitlines()
               if "console: (" in line and line.count(",") == 2]
    close_console(game)
    focus = [tuple(int(v) for v in line[1:-1].split(",")) for line in printed[::2]]
    if len(focus) != len(names):
        raise play.Failure("the camera did not track %s: %s" % (", ".join(names), printed))
    return {name: (at[0], at[2]) for name, at in zip(names, focus)}


def look_down_on(game, at, distance):
    """The camera straight down on ground point `at` (whole metres) from
    `distance`, north up; once it has eased there, the camera as printed."""
    console_line(game, "SET CAMERA ORI 0 1024 0")
    console_line(game, "SET CAMERA %d 0 %d" % at)
    console_line(game, "SET CAMERA DISTANCE %d" % distance)
    time.sleep(2.0)  # the camera eases in
    printed = camera(game)
    if printed[0][0] != at[0] or printed[0][2] != at[1] or printed[1][1] != 1024:
        raise play.Failure("the camera looks at %s, not straight down on %s" % (printed, at))
    return printed


def frame_shot(game, name):
    """The game's frame as the X server shows it: (shot, scale) where scale
    turns mode pixels into screen pixels."""
    x, y, width, height = game.frame_rect()
    mode_w, _ = game.mode()
    return game.root_shot(name, (x, y, width, height)), width / mode_w


def ground_point_on(shot, camera, at):
    """The pixel of ground point `at` (x, z) on a frame shot."""
    focus, _, zoom = camera
    width, height, _ = shot
    x, y = play.ground_to_mode_pixel(focus, zoom, at, width, height)
    return int(x), int(y)


def metre_on(shot, camera):
    return shot[0] / (play.VIEW_WIDTH * camera[2])


def around(shot, camera, at, radius):
    """(centre, radius) in pixels of the ground within `radius` metres of
    ground point `at` on a frame shot."""
    return ground_point_on(shot, camera, at), int(radius * metre_on(shot, camera))


def disc(shot, centre, r, step=1):
    """The brightest channel of every `step`th pixel within `r` pixels of
    `centre`, and the floor's there (their median: what stands on it
    covers less than half)."""
    width, height, rows = shot
    cx, cy = centre
    values = [max(rows[y][x]) for y in range(max(cy - r, 0), min(cy + r + 1, height), step)
              for x in range(max(cx - r, 0), min(cx + r + 1, width), step)
              if (x - cx) ** 2 + (y - cy) ** 2 <= r * r]
    return values, sorted(values)[len(values) // 2] if values else 0


def darker_pixels(shot, centre, r):
    """Pixels of what stands within `r` pixels of `centre`, a whole metre's
    ground point: darker than the floor round it, however it is lit. The
    floor's grey tile edges lie half a metre from it: `r` stays short."""
    values, floor = disc(shot, centre, r)
    return sum(1 for v in values if v < floor - 25)


def bright_pixels(shot, centre, r):
    """Pixels within `r` pixels of `centre` far brighter than the floor
    there: shots, their glow and smoke (every second pixel of every second
    row, times four)."""
    values, floor = disc(shot, centre, r, 2)
    return 4 * sum(1 for v in values if v > floor + 60)


def park_pointer(game):
    """The pointer to the frame's top left corner, out of the ground a case
    looks at."""
    subprocess.run(["xdotool", "mousemove", *(str(v) for v in game.screen_point(0.02, 0.02))], check=True)
    time.sleep(0.3)


def shadow_of(before, after):
    """Whether `after` is `before` darkened evenly (a shadow falling on it)."""
    k = sum(after) / max(sum(before), 1)
    return k < 0.9 and all(abs(a - k * b) < 8 for a, b in zip(after, before))


def arrived_pixels(before, after, camera, at, radius):
    """Pixels within `radius` metres of `at` that something came to cover
    between the two frames (a shadow aside)."""
    width, height, rows = after
    cx, cy = ground_point_on(after, camera, at)
    r = int(radius * metre_on(after, camera))
    return [(x, y) for y in range(max(cy - r, 0), min(cy + r + 1, height))
            for x in range(max(cx - r, 0), min(cx + r + 1, width))
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r
            and sum(abs(a - b) for a, b in zip(rows[y][x], before[2][y][x])) > 60
            and not shadow_of(before[2][y][x], rows[y][x])]


def selection_red(p):
    """The selection ring's red."""
    return p[0] > 150 and p[1] < 80 and p[2] < 80


def changed_clusters(before, after, metre):
    """[(x, y, samples, red samples)]: the groups of what changed between two
    frame shots (shadows falling aside), each a group of every second pixel
    of every second row lying within half a metre of each other, by its
    middle; the red ones are of the selection ring round a unit."""
    width, height, rows = after
    cell = max(int(metre / 8), 2)
    cells = {}
    for y in range(0, height, 2):
        row, old = rows[y], before[2][y]
        for x in range(0, width, 2):
            if sum(abs(a - b) for a, b in zip(row[x], old[x])) > 60 and not shadow_of(old[x], row[x]):
                cells.setdefault((x // cell, y // cell), []).append((x, y))
    reach = 4  # cells: half a metre
    clusters, seen = [], set()
    for first in cells:
        if first in seen:
            continue
        seen.add(first)
        group, todo = [], [first]
        while todo:
            cx, cy = todo.pop()
            group += cells[(cx, cy)]
            for dx in range(-reach, reach + 1):
                for dy in range(-reach, reach + 1):
                    near = (cx + dx, cy + dy)
                    if near in cells and near not in seen:
                        seen.add(near)
                        todo.append(near)
        if len(group) >= 12:
            red = sum(1 for x, y in group if selection_red(rows[y][x]))
            clusters.append((sum(p[0] for p in group) / len(group), sum(p[1] for p in group) / len(group),
                             len(group), red))
    return clusters


def way_box(game, camera_now, start, target):
    """(x, y, width, height) of the X screen: the floor a metre round the
    way from `start` to `target` (ground points x, z)."""
    fx, fy, fw, fh = game.frame_rect()
    ends = [game.ground_pixel(camera_now, at) for at in (start, target)]
    metre = int(fw / (play.VIEW_WIDTH * camera_now[2]))
    left, top = max(min(p[0] for p in ends) - metre, fx), max(min(p[1] for p in ends) - metre, fy)
    right = min(max(p[0] for p in ends) + metre, fx + fw)
    bottom = min(max(p[1] for p in ends) + metre, fy + fh)
    return left, top, right - left, bottom - top


def check_walk_shows_the_marker_where_it_ends(game, way, before, frames, camera_now, start, target):
    """While TREVOK walks, the frames of the floor round his way (the box
    `way` of the X screen: `before` his walk, then `frames`) show the move
    marker where the walk ends and nothing else that moved but TREVOK: no
    square with a dot ahead of or beside the walking robot."""
    metre = game.frame_rect()[2] / (play.VIEW_WIDTH * camera_now[2])
    at_start, at_target = ((x - way[0], y - way[1]) for x, y in
                           (game.ground_pixel(camera_now, at) for at in (start, target)))

    def metres(c, point):
        return ((c[0] - point[0]) ** 2 + (c[1] - point[1]) ** 2) ** 0.5 / metre

    def off_the_way(c):
        """Metres from the way between the start and the clicked point."""
        sx, sy = at_start
        tx, ty = at_target
        length = (tx - sx) ** 2 + (ty - sy) ** 2
        f = max(0.0, min(1.0, ((c[0] - sx) * (tx - sx) + (c[1] - sy) * (ty - sy)) / length))
        return metres(c, (sx + f * (tx - sx), sy + f * (ty - sy)))
    marker_seen = False
    for path in frames:
        # What came onto the floor near the way that is not TREVOK, whom
        # his selection ring marks, nor the floor he left at the start.
        things = [c for c in changed_clusters(before, play.read_bmp(path), metre)
                  if off_the_way(c) < 0.9 and c[3] < 4 and metres(c, at_start) > 1.0]
        stray = [c for c in things if metres(c, at_target) > 0.6]
        if stray:
            raise play.Failure("%s: beside the walking TREVOK, something shows %s"
                               % (os.path.basename(path),
                                  ", ".join("%.1f m from the clicked point" % metres(c, at_target) for c in stray)))
        marker_seen = marker_seen or len(things) > len(stray)
    if not marker_seen:
        raise play.Failure("no move marker showed at the clicked point %s while TREVOK walked there" % (target,))


def check_move(game, start):
    """A click on open floor south-east of the start: the move marker shows
    where the walk ends, nothing strays beside the walking robot, and
    TREVOK stops within half a metre of the clicked point (the middle of
    what came to stand there, seen from straight above the point)."""
    target = (start[0] + 3.3, start[1] - 1.4)
    camera_now = look_down_on(game, (round(target[0]), round(target[1])), 20)
    park_pointer(game)
    before, _ = frame_shot(game, "campaign_move_from")
    way = way_box(game, camera_now, start, target)
    way_before = game.root_shot("campaign_way_before", way)
    game.click(*game.ground_pixel(camera_now, target), settle=0.3)
    park_pointer(game)
    # Grabbed as fast as they come while the marker lasts (two seconds),
    # looked at once the walk is over.
    frames, until = [], time.monotonic() + 1.8
    while time.monotonic() < until:
        frames.append(game.grab("campaign_walking_%02d" % len(frames), way))
    time.sleep(2.2)  # 3.6 m at 2 m a second, with a turn
    shot, _ = frame_shot(game, "campaign_moved")
    check_walk_shows_the_marker_where_it_ends(game, way, way_before, frames, camera_now, start, target)
    body = arrived_pixels(before, shot, camera_now, target, 1.2)
    if len(body) < 200:
        raise play.Failure("no robot near the clicked point %s (%d pixels)" % (target, len(body)))
    metre = metre_on(shot, camera_now)
    cx, cy = ground_point_on(shot, camera_now, target)
    mx = sum(p[0] for p in body) / len(body)
    my = sum(p[1] for p in body) / len(body)
    off = ((mx - cx) ** 2 + (my - cy) ** 2) ** 0.5 / metre
    if off > 0.5:
        raise play.Failure("TREVOK stopped %.2f m from the clicked point %s" % (off, target))


# The squad bar's portraits along the bottom of the frame, and the floor
# above them, as fractions of the frame.
SQUAD_BAR = (0.36, 0.9, 0.64, 0.975)
ABOVE_THE_BAR_MIDDLE = (0.42, 0.78, 0.58, 0.86)


def frame_box(game, box):
    """A box of the frame (fractions) as a box of the X screen."""
    x, y, width, height = game.frame_rect()
    left, top = x + int(box[0] * width), y + int(box[1] * height)
    return left, top, x + int(box[2] * width) - left, y + int(box[3] * height) - top


def white(p):
    return min(p) > 225


def check_bar_over_the_world(game, over_floor):
    """The squad bar lies over the world: with the lift's white deck under
    it (and showing above it), it shows as it did over the floor
    (`over_floor`, a shot of its box), not the deck through or over it."""
    # One command file turns the camera straight down on the lift's deck
    # (31.5, 2.5), 2.5 m north of it, 20 m up: the deck under the bar.
    with open(os.path.join(game.data, "scripts", "lift.tcs"), "w") as f:
        f.write("SET CAMERA ORI 0 1024 0\r\nSET CAMERA 31 0 5\r\nSET CAMERA DISTANCE 20\r\n")
    console_line(game, "BATCH lift.tcs")
    park_pointer(game)
    time.sleep(2.0)  # the camera eases in
    deck = play.count_pixels(game.root_shot("order_deck", frame_box(game, ABOVE_THE_BAR_MIDDLE)), white)
    over_deck = game.root_shot("order_bar_over_the_lift", frame_box(game, SQUAD_BAR))
    on_floor, on_deck = play.count_pixels(over_floor, white), play.count_pixels(over_deck, white)
    if deck < 200:
        raise play.Failure("the lift's deck does not show above the squad bar (%d white pixels)" % deck)
    if on_deck > on_floor + 60:
        raise play.Failure("the lift's deck shows over the squad bar: %d white pixels there, %d over the floor"
                           % (on_deck, on_floor))


ITEM_SLOTS = ((0.45, 0.54), (0.57, 0.66), (0.69, 0.78))  # across; 0.555 to 0.64 down


def items_row(shot):
    """Light grey pixels inside the upgrade screen's items row (the third
    row of slots, right of the character): the item models, drawn in the
    panel's grey over the slots' dark backs."""
    width, height, rows = shot
    return sum(1 for left, right in ITEM_SLOTS
               for y in range(int(0.555 * height), int(0.64 * height))
               for x in range(int(left * width), int(right * width))
               if min(rows[y][x]) > 100 and max(rows[y][x]) - min(rows[y][x]) < 24)


def slot_backs(shot):
    """Dark pixels of the items row's slots: the panel shows."""
    width, height, rows = shot
    return sum(1 for left, right in ITEM_SLOTS
               for y in range(int(0.555 * height), int(0.64 * height))
               for x in range(int(left * width), int(right * width))
               if max(rows[y][x]) < 70)


def text_box(shot):
    """Light pixels of the description box along the bottom."""
    width, height, rows = shot
    return sum(1 for y in range(int(0.77 * height), int(0.87 * height))
               for x in range(int(0.1 * width), int(0.8 * width))
               if min(rows[y][x]) > 170)


def check_pick_up(game, kit):
    """The repair kit clicked: TREVOK walks to it and takes it (it is gone
    from the level); his upgrade screen shows it in the items row, which was
    empty before, its description when clicked, and its EXIT closes it."""
    game.keys("u")
    time.sleep(2.0)  # the panel grows
    before, _ = frame_shot(game, "campaign_upgrade_before")
    game.keys("u")
    time.sleep(0.5)
    camera_now = look_down_on(game, kit, 20)
    shot, _ = frame_shot(game, "campaign_kit")
    on_floor = darker_pixels(shot, *around(shot, camera_now, kit, 0.4))
    if on_floor < 100:
        raise play.Failure("the repair kit does not lie at %s (%d pixels)" % (kit, on_floor))
    game.click(*game.ground_pixel(camera_now, kit), settle=0.5)
    time.sleep(3.0)
    park_pointer(game)
    if any(line.endswith(": repair kit") for line in console_lines(game, "LIST UNITS")):
        raise play.Failure("the repair kit is still in the level")
    game.keys("u")
    time.sleep(2.0)
    after, _ = frame_shot(game, "campaign_upgrade_after")
    if items_row(after) < items_row(before) + 400:
        raise play.Failure("the items row shows no new item: %d bright pixels, %d before"
                           % (items_row(after), items_row(before)))
    # The item in the row's first slot, clicked: its description types out.
    game.click(*game.screen_point(0.495, 0.645), settle=0.3)
    time.sleep(2.0)
    described, _ = frame_shot(game, "campaign_described")
    if text_box(described) < text_box(after) + 60:
        raise play.Failure("no description in the box: %d light pixels, %d before"
                           % (text_box(described), text_box(after)))
    game.click(*game.screen_point(0.925, 0.17), settle=0.3)  # EXIT
    time.sleep(1.0)
    closed, _ = frame_shot(game, "campaign_closed")
    if slot_backs(closed) > slot_backs(before) // 4:
        raise play.Failure("the upgrade screen stays after its EXIT")


def sight_pixels(game, at):
    """White pixels of the pointer's shape left of the pointer at `at`
    (screen pixels): the sight's left bar reaches there; the arrow, whose
    tip is the pointer, lies below and right of it."""
    shot = game.root_shot("campaign_pointer", (at[0] - 28, at[1] - 3, 20, 7))
    return sum(1 for row in shot[2] for p in row if min(p) > 235)


def check_fight(game, gun):
    """The pointer over the sentry gun shows the attack sight; a click sets
    TREVOK on it: shots near it while it stands, then it blows up in a
    cloud and is gone from the level and the screen. Frames of the ground
    three metres round the gun, which the shots both ways cross, so that
    they come often."""
    camera_now = look_down_on(game, gun, 40)
    pointer = game.ground_pixel(camera_now, gun)
    metre = game.frame_rect()[2] / (play.VIEW_WIDTH * camera_now[2])
    half = int(3 * metre)
    box = (pointer[0] - half, pointer[1] - half, 2 * half, 2 * half)
    body_at, flash_at, cloud_at = (((half, half), int(m * metre)) for m in (0.45, 3, 1.5))
    standing = darker_pixels(game.root_shot("campaign_gun", box), *body_at)
    if standing < 100:
        raise play.Failure("no sentry gun stands at %s (%d pixels)" % (gun, standing))
    subprocess.run(["xdotool", "mousemove", str(pointer[0]), str(pointer[1])], check=True)
    time.sleep(1.0)
    if sight_pixels(game, pointer) < 6:
        raise play.Failure("the pointer over the sentry gun shows no attack sight")
    game.click(*pointer, settle=0.2)
    park_pointer(game)
    # Grabbed as fast as they come, every third read until the cloud: the
    # gun is out of sight whenever the squad loses sight of it.
    frames, blown_at = [], None
    until = time.monotonic() + 40 * play.TIME_SCALE
    while time.monotonic() < until and (blown_at is None or len(frames) < blown_at + 12):
        frames.append(game.grab("campaign_fight_%03d" % len(frames), box))
        if blown_at is None and len(frames) % 3 == 1:
            if bright_pixels(play.read_bmp(frames[-1]), *cloud_at) > 600:
                blown_at = len(frames) - 1
    if blown_at is None:
        raise play.Failure("the sentry gun did not blow up in 40 s of TREVOK's attack")
    flashes = 0
    for path in frames[:blown_at]:
        shot = play.read_bmp(path)
        if darker_pixels(shot, *body_at) > standing // 2:
            flashes = max(flashes, bright_pixels(shot, *flash_at))
    if flashes < 50:
        raise play.Failure("no shots near the standing sentry gun (%d bright pixels at most)" % flashes)
    if sum(1 for line in console_lines(game, "LIST UNITS") if line.endswith(": sentry gun")) != 1:
        raise play.Failure("the level still has both sentry guns")
    body = darker_pixels(game.root_shot("campaign_gun_gone", box), *body_at)
    if body >= standing // 5:
        raise play.Failure("the sentry gun still stands where it blew up (%d pixels)" % body)


def case_campaign(game):
    into_the_level(game)
    game.keys("1")  # TREVOK
    places = places_of(game, "TREVOK", "REPAIRKIT", "SENTRY1")
    game.keys("1")  # tracking the camera took the selection
    check_move(game, places["TREVOK"])
    check_pick_up(game, places["REPAIRKIT"])
    check_fight(game, places["SENTRY1"])
    game.keys("shift+q")
    return None


CASES = {"turn": (case_turn, None), "order": (case_order, None), "select": (case_select, None),
         "robot": (case_robot, None), "saves": (case_saves, check_saves, without_the_sample_demo), "cursor": (case_cursor, None),
         "floor": (case_floor, None), "status": (case_status, None), "shadow": (case_shadow, None),
         "debris": (case_debris, None), "recon": (case_recon, None), "general": (case_general, None),
         "clock": (case_clock, None), "busy": (case_busy, None), "weather": (case_weather, None),
         "campaign": (case_campaign, None)}


if __name__ == "__main__":
    sys.exit(play.run_case(CASES, "trevok view "))
