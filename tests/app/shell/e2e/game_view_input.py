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
              console (the presses' picking and the orders' requests hold)
    robot     the level's start view from its first frames: the camera looks
              straight down on TREVOK's start marker, the floor is lit (not
              glowing white) and both squad robots stand out from it where
              their start markers project; the same after a full save and
              its load; both frames are kept for review (--review FOLDER)
    shadow    in the default shadow mode (footprints), the camera zoomed in
              on TREVOK: shadow-dark pixels round the robot, where its feet
              stand, and none on the floor beside it; judged on the game's
              screenshot and on the X screen
    debris    FRAG on the crate CRATE1 with the camera over it: its boards
              fly off and come to rest on the floor round where it stood
              (they show there, and a second later in the same places); on
              the game's screenshot and on the X screen
    busy      a command file run from the console keeps the server busy for
              more than 20 s of game time while the game draws: a hostile
              robot joins the fight beside the (unhurt) squad every round,
              and crates are added and spawned and blown up at once; the
              file ends the game with its QUIT
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_from_menu as play  # noqa: E402


def window_geometry(game):
    """{"X", "Y", "WIDTH", "HEIGHT"} of the game's window on the screen."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(game.process.pid)],
                           capture_output=True, text=True, timeout=10).stdout.split()
    if not found:
        raise play.Failure("no window of the game")
    geometry = {}
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[-1]], capture_output=True,
                         text=True, check=True).stdout
    for line in out.splitlines():
        key, _, value = line.partition("=")
        geometry[key] = int(value)
    return geometry


def window_centre(game):
    """The middle of the game's window, in screen pixels."""
    geometry = window_geometry(game)
    return geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] // 2


def into_the_level(game):
    play.through_start_screens(game)
    play.choose(game, 1, "menu: screen 7")   # single player
    play.choose(game, 2, "menu: screen 5")   # missions
    play.choose(game, 1, "menu: screen 9")   # the first mission
    play.downs(game, 1)
    game.keys("Return")                      # start
    game.wait_for("-> 11 (briefing)")
    time.sleep(0.5)
    game.keys("space")
    game.wait_for("-> 5 (playing)")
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


def open_console(game):
    """Opens the console and waits until it has slid down: keys typed
    before it opens reach the game view instead."""
    game.seen = len(game.text())  # only what comes after
    game.keys("shift+grave")
    game.wait_for("text console: open", 20)


def close_console(game):
    """Closes the console and waits until it has slid up: a press in its
    part of the screen until then only closes it."""
    game.keys("shift+grave")
    game.wait_for("text console: closed", 20)


def camera(game):
    """(focus, angles, zoom) as the console's GET CAMERA prints them."""
    open_console(game)
    game.type_text("GET CAMERA")
    game.keys("Return")
    printed = game.printed_camera(20)
    close_console(game)
    return printed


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


def console_line(game, line):
    """Types one console line and closes the console again."""
    open_console(game)
    game.type_text(line)
    game.keys("Return")
    time.sleep(0.3)
    close_console(game)


def x_screen(game):
    """The game's window as the X server shows it, as a shot (width, height,
    rows): the root window grabbed with ImageMagick's import, cut to the
    window."""
    geometry = window_geometry(game)
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                         check=True, timeout=20).stdout
    fields, at = [], 0
    while len(fields) < 4:  # magic, width, height, maximum
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    if fields[0] != b"P6":
        raise play.Failure("import gave no PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = ppm[at + 1:]
    x0, y0 = geometry["X"], geometry["Y"]
    x1, y1 = min(x0 + geometry["WIDTH"], width), min(y0 + geometry["HEIGHT"], height)
    rows = [[tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(x0, x1)]
            for y in range(y0, y1)]
    return x1 - x0, y1 - y0, rows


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


def case_shadow(game):
    into_the_level(game)
    console_line(game, "SET CAMERA DISTANCE 6")
    time.sleep(2.0)  # the camera eases in
    focus, angles, zoom = camera(game)
    if angles[1] != 1024 or angles[2] % 4096 != 0:
        raise play.Failure("the view does not look straight down: %s" % (angles,))
    time.sleep(0.5)
    shot = game.screenshot(0)
    game.keep(0, "footprints.bmp")
    problems = ["the game's screenshot: " + p for p in shadow_problems(shot, focus, zoom)]
    # The X screen, wherever it shows the frame: the footprints' dark
    # shows, over a lit floor.
    seen = x_screen(game)
    every = [p for row in seen[2] for p in row]
    floor = tuple(sorted(p[i] for p in every)[len(every) // 2] for i in range(3))
    shadow = sum(1 for p in every if dark(p))
    if shadow < 15 or min(floor) < 100:
        problems.append("the X screen: %d shadow-dark pixels over a floor of %s" % (shadow, floor))
    if problems:
        raise play.Failure("; ".join(problems))
    game.keys("shift+q")
    return None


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
    crates_x = standing_out_anywhere(x_screen(game))
    console_line(game, "FRAG CRATE1")
    time.sleep(7.0)  # every piece's flight ends within five seconds
    first = game.screenshot(0)
    game.keep(0, "crate_boards.bmp")
    first_x = standing_out_anywhere(x_screen(game))
    time.sleep(1.0)
    second = game.screenshot(1)
    second_x = standing_out_anywhere(x_screen(game))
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
    play.TIME_OUT = 200  # the file alone waits more than 20 s of game time
    with open(os.path.join(game.data, "scripts", "busy.tcs"), "w") as f:
        f.write(busy_file())
    into_the_level(game)
    game.keys("1")  # TREVOK selected: the level's command file goes on to its next wait
    game.wait_for("console: Echo is on", 20)
    open_console(game)
    game.type_text("CANCEL WAIT FOR")  # the level's file would wait for a walk
    game.keys("Return")
    game.type_text("BATCH busy.tcs")
    game.keys("Return")
    close_console(game)
    for _ in range(BUSY_ROUNDS // 10):
        game.wait_for("console: Echo is on", 60)
    game.wait_for("console: Echo on.", 30)
    return 1  # its QUIT


CASES = {"turn": (case_turn, None), "order": (case_order, None), "select": (case_select, None),
         "robot": (case_robot, None), "shadow": (case_shadow, None), "debris": (case_debris, None),
         "busy": (case_busy, None)}


if __name__ == "__main__":
    sys.exit(play.run_case(CASES, "trevok view "))
