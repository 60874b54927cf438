#!/usr/bin/env python3
"""Two copies of the built game on one machine, each on a virtual X screen
of its own (two Xvfb servers this script starts), played from outside as two
players would: keys and clicks through xdotool, each step waiting for what
the game traces, judged on the X screens. Every address is on loopback.

    network_game.py --trevok build/ci/trevok --data build/ci/sample-data

The host names itself, looks for games at its own address (none) and, the
message still on the screen, clicks "Host a new game"; it hosts a
capture-the-flag game on the oil rig and waits in its lobby. The other
player names itself, types the host's address, finds the game in the list
and joins; the host sees both names and starts. Both reach the level; the
joined player's load is refused and it stays in the match. The host's
console puts the joined player's robot on the host's flag (a command file
the case writes, run with BATCH, staging what a long walk would), and the
joined player walks it home: the host's screen shows it walking, and both
screens the capture's message. Then the two players' robots, put in sight
of each other, are ordered onto each other by their players' clicks: shots,
hits and a robot destroyed on both machines, its place changed on both
screens. The same two players then play free for all in the maze and a
teams game in the prison, each a fresh pair of games that keep the players'
names and address, with a fight as on the oil rig. Last the host is killed: the joined game returns to the
main menu and says why.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import play_from_menu as play
from play_from_menu import Failure

MAP_SCRIPT = "mplay_tf_oilrig01.tvs"
SCREEN = "1024x768x24"


class XServer:
    """An Xvfb server on the first free display number from `first`."""

    def __init__(self, first):
        for number in range(first, first + 100):
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            self.process = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", SCREEN, "-nolisten", "tcp"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            until = time.monotonic() + 20
            while time.monotonic() < until and self.process.poll() is None:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    self.display = ":%d" % number
                    return
                time.sleep(0.05)
            self.stop()
        raise Failure("no X server could be started")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rows_of(game, screen, seconds=30):
    """Waits for the rows the game traces for `screen` and returns them."""
    marker = "menu: rows screen %d: " % screen
    game.wait_for(marker, seconds)
    text = game.text()
    end = text.find("\n", game.seen)
    return text[game.seen:end if end >= 0 else len(text)]


def wait_rows(game, screen, wanted, seconds=30):
    """Waits until the traced rows of `screen` hold every text of `wanted`."""
    until = time.monotonic() + seconds * play.TIME_SCALE
    while time.monotonic() < until:
        rows = rows_of(game, screen, max(until - time.monotonic(), 1) / play.TIME_SCALE)
        if all(w in rows for w in wanted):
            return rows
    raise Failure("screen %d never showed %s" % (screen, wanted))


def type_into_row(game, text):
    """Return on the highlighted row starts typing; its old text is cleared,
    `text` typed and kept with Return."""
    game.keys("Return")
    game.wait_for("menu: waiting for a key")
    game.keys("ctrl+BackSpace")
    game.type_text(text)
    game.keys("Return")
    game.wait_for("menu: key taken")


def to_the_sessions(game, name, address):
    """From the main menu: the player's name, then the games at `address`."""
    play.choose(game, 2, "menu: screen 10")      # multiplayer
    play.downs(game, 1)                          # your name
    type_into_row(game, name)
    play.downs(game, 2)                          # type an address
    game.keys("Return")
    game.wait_for("menu: screen 12")
    play.downs(game, 1)                          # the address row
    type_into_row(game, address)
    play.downs(game, 1)                          # search
    game.keys("Return")
    game.wait_for("menu: screen 11")


def rows_green(shot, top, bottom, left=0.0, right=1.0):
    """The menu rows' green pixels between `top` and `bottom` (fractions of
    the height) and `left` and `right` (of the width)."""
    width, height, rows = shot
    return sum(1 for y in range(int(top * height), int(bottom * height))
               for p in rows[y][int(left * width):int(right * width)] if play.row_green(p))


def changed_near(before, after, centre, radius=14):
    """Pixels within `radius` of `centre` that differ between two pictures."""
    _, _, a = before
    _, _, b = after
    cx, cy = centre
    count = 0
    for y in range(cy - radius, cy + radius + 1):
        for x in range(cx - radius, cx + radius + 1):
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                p, q = a[y][x], b[y][x]
                count += max(abs(p[i] - q[i]) for i in range(3)) > 40
    return count


def host_and_join(host, client, port):
    address = "127.0.0.1:%d" % port
    menu_before = client.root_shot("client_main_menu")

    # The host finds no game at its own address and hosts one.
    to_the_sessions(host, "Ann", address)
    host_clicked_under_the_message(host)
    rows = rows_of(host, 13)
    if "Capture the flag" not in rows or "Oil rig" not in rows:
        raise Failure("the set-up offers %r, not capture the flag on the oil rig" % rows)
    play.choose(host, 4, "menu: screen 15")      # host the game
    wait_rows(host, 15, ["Start the game", "Ann"])

    # The other player finds it in the list and joins.
    to_the_sessions(client, "Bob", address)
    wait_rows(client, 11, ["Trevok game = 1 players"])
    time.sleep(1.5)                              # the rows type themselves out
    shot = client.root_shot("client_sessions")
    # The third row: the game's name on the left, its player count on the right.
    if rows_green(shot, 0.43, 0.49, 0.1, 0.5) < 30 or rows_green(shot, 0.43, 0.49, 0.5, 0.95) < 12:
        raise Failure("the game found and its players are not on the joining player's screen")
    play.choose(client, 3, "menu: screen 16")    # the game found
    wait_rows(client, 16, ["Ann", "Bob"])
    wait_rows(host, 15, ["Ann", "Bob"])

    play.choose(host, 1, "-> 12 (level-started)")  # start the game
    client.wait_for("-> 12 (level-started)", 60)
    for game in (host, client):
        game.wait_for("level: %s loaded" % MAP_SCRIPT, 60)
        game.wait_for("-> 5 (playing)", 30)
    cameras = [companion_camera(game, MAP_SCRIPT) for game in (host, client)]
    return menu_before, cameras


def host_clicked_under_the_message(host):
    """Right after "No game was found.", while the message still stands at
    the top, a click on the first row ("Host a new game") opens the game's
    set-up: the click is not spent on the message."""
    if "console: No game was found." not in host.text():
        raise Failure("the host's search did not say that it found no game")
    host.click(*play.list_row_point(host, 0), settle=0.3)
    # Well within the message's time on the screen.
    host.wait_for("menu: screen 13", 8)
    # The pointer off the rows again, so the keys walk them from none.
    subprocess.run(["xdotool", "mousemove", *map(str, host.screen_point(0.9, 0.1))], check=True, env=host.x_env)
    time.sleep(0.3)


def load_refused_in_the_match(host, client):
    """The joined player's "Load game" in the in-game menu, and the quick
    load key, are refused with a message; the player stays in the match."""
    refused = "console: A saved game cannot be loaded during a multiplayer game."
    host_seen, client_seen = len(host.text()), len(client.text())
    client.keys("Escape")
    client.wait_for("screen: 0 ready", 20)
    client.click(*play.menu_row_point(client, 2), settle=0.3)
    client.wait_for(refused, 10)
    client.keys("Escape")
    client.wait_for("screen: all closed", 10)
    client.keys("ctrl+F9")
    client.wait_for(refused, 10)
    if "-> 12 (level-started)" in client.text()[client_seen:] or "has left the game" in host.text()[host_seen:]:
        raise Failure("the joined player left the match for a game of his own")


def host_goes(host, client, menu_before):
    host.process.kill()
    host.process.wait()
    client.wait_for("-> 8 (main-menu)", 40)
    client.wait_for("console: The host has left the game.", 20)
    client.wait_for("menu: ready", 60)
    time.sleep(1.5)                              # the rows type themselves out
    shot = client.root_shot("client_host_gone")
    if rows_green(shot, 0.3, 0.8) < 50:
        raise Failure("the main menu's rows are not on the joined player's screen")
    # The message stands at the top of the screen, where the menu had none.
    width, height, rows = shot
    _, _, old = menu_before
    band = [(x, y) for y in range(0, int(0.08 * height)) for x in range(width)]
    differ = sum(1 for x, y in band if max(abs(rows[y][x][i] - old[y][x][i]) for i in range(3)) > 40)
    if differ < 40:
        raise Failure("no message at the top of the joined player's screen (%d pixels changed)" % differ)
    client.keys("Escape")



# ---- Fights, a capture and the teams game ---------------------------------


class Arena:
    """A map the two players play: its script's stem, its name on the
    set-up screen, and the host's and the joined player's robots as (name
    in the map's script, unit id, where the staging puts it: x, z in
    metres); units are numbered in the order the script places them."""

    def __init__(self, stem, name, host_robot, client_robot):
        self.stem = stem
        self.name = name
        self.host_robot = host_robot
        self.client_robot = client_robot


# The robots face each other a few metres apart on open floor, out of reach
# of a wall: a robot's gun sits beside its body, and a shot that leaves it
# behind a wall's edge ends in the wall. A teleport puts a unit on the
# centre of the floor's quarter-metre-square under the point: the places
# are such centres, where the clicks find the robots.
OIL_RIG = Arena("mplay_tf_oilrig01", "Oil rig", ("RED", 1, (11.25, 9.75)), ("GREEN", 2, (14.75, 9.75)))
MAZE = Arena("maze", "Maze", ("RED", 1, (5.25, 4.75)), ("GREEN", 2, (9.75, 4.75)))
PRISON = Arena("prison_mplay", "Prison", ("WEST1", 1, (11.25, 5.75)), ("EAST1", 3, (15.75, 5.75)))
# Capture the flag: the joined player's robot is put on the host's flag, at
# the host's base door, where it takes the flag, and then in its own base,
# from where it is walked home to its own flag, where the capture counts;
# the host's robot watches from the rig's middle, so the host's screen sees
# the walk through the fog. (Routes through the bases' one-metre doors are
# long, and a robot may stick at a door's edge.)
HOST_WATCHES = (13.25, 4.75)
HOST_FLAG = (7.25, 4.75)
CLIENT_BASE = (21.75, 4.75)
CLIENT_FLAG = (18.5, 4.5)
# A stretch of the host's base, in the host robot's sight all along.
BARE_DECK = (3.5, 7.5)
# Four times the game speed: a fight takes a quarter of the time. The
# capture's walk is short, and its message shows for its time at the
# normal speed.
STAGED_SPEED = "GAMESPEED 4"
NORMAL_SPEED = "GAMESPEED 1"


def companion_camera(game, script):
    """(focus, angles, zoom) as the map's command file sets the camera (SET
    CAMERA, SET CAMERA ORI, SET CAMERA DISTANCE): where both players' views
    stand once the level runs."""
    stem = os.path.splitext(script)[0]
    focus = angles = zoom = None
    with open(os.path.join(game.data, "scripts", stem + ".tcs"), encoding="latin-1") as f:
        for line in f:
            words = line.split()
            if words[:3] == ["SET", "CAMERA", "ORI"]:
                angles = tuple(int(float(w)) for w in words[3:6])
            elif words[:3] == ["SET", "CAMERA", "DISTANCE"]:
                zoom = int(float(words[3]))
            elif words[:2] == ["SET", "CAMERA"] and len(words) == 5:
                focus = tuple(int(float(w)) for w in words[2:5])
    if None in (focus, angles, zoom):
        raise Failure("%s.tcs sets no whole camera" % stem)
    return focus, angles, zoom


def staging(arena):
    """The host's command files: the capture's start on the oil rig, and the
    fight's, each run with BATCH (names the console's keys can type); each
    ends by setting the speed, which the console then says."""
    def prepare(data):
        without_attract_mode(data)
        scripts = os.path.join(data, "scripts")
        (host_name, _, host_at), (client_name, _, client_at) = arena.host_robot, arena.client_robot
        lines = ["SELECT %s" % host_name, "TELEPORT %g 0 %g" % host_at,
                 "SELECT %s" % client_name, "TELEPORT %g 0 %g" % client_at, STAGED_SPEED]
        write(os.path.join(scripts, "fight.tcs"), lines)
        if arena is OIL_RIG:
            # The flag is taken within a few passes of the server.
            lines = ["SELECT %s" % host_name, "TELEPORT %g 0 %g" % HOST_WATCHES,
                     "SELECT %s" % client_name, "TELEPORT %g 0 %g" % HOST_FLAG, "REAL WAIT 1",
                     "TELEPORT %g 0 %g" % CLIENT_BASE, NORMAL_SPEED]
            write(os.path.join(scripts, "capture.tcs"), lines)

    def write(path, lines):
        with open(path, "w", encoding="latin-1") as f:
            f.write("".join(line + "\n" for line in lines))
    return prepare


def without_attract_mode(data):
    """No demo to play: the menus never give way to the attract mode while
    one player waits for the other."""
    os.remove(os.path.join(data, "tvdemo0.dem"))


def batch(game, name):
    """BATCH `name` typed into the console, until its last line has set the
    speed."""
    game.open_console()
    game.type_text("BATCH " + name)
    game.keys("Return")
    game.wait_for("console: Game speed set to", 20)
    game.close_console()


def both(first, second):
    """Runs the two calls at once (each player at his own screen); the
    first failure is raised."""
    failures = []

    def run(call):
        try:
            call()
        except Failure as failure:
            failures.append(failure)

    thread = threading.Thread(target=run, args=(second,))
    thread.start()
    run(first)
    thread.join()
    if failures:
        raise failures[0]


def order(game, camera, robot, target, pixels=None):
    """A click on the player's robot selects it; a click on `target` (x, z)
    orders it there: onto an enemy robot an attack, onto floor a move. The
    pointer is then put aside. `pixels`: the two points' screen pixels,
    when known."""
    settle = 0.6 * play.TIME_SCALE               # a few frames drawn under the pointer
    robot_pixel, target_pixel = pixels or [game.ground_pixel(camera, at) for at in (robot, target)]
    game.click(*robot_pixel, settle=settle)
    time.sleep(0.3)
    game.click(*target_pixel, settle=settle)
    put_pointer_aside(game)


def put_pointer_aside(game):
    """The pointer to the top of the view, where no check looks: the game
    draws it, and over a robot it would count as a change there."""
    subprocess.run(["xdotool", "mousemove", *map(str, game.screen_point(0.5, 0.1))], check=True, env=game.x_env)


def traced_since(game, start, pattern):
    return re.findall(pattern, game.text()[start:])


def wait_traced(game, start, pattern, seconds):
    """The first match of `pattern` traced after `start`."""
    until = time.monotonic() + seconds * play.TIME_SCALE
    while time.monotonic() < until:
        found = traced_since(game, start, pattern)
        if found:
            return found[0]
        if game.process.poll() is not None:
            break
        time.sleep(0.1)
    raise Failure("no %r on standard error of %s" % (pattern, os.path.basename(game.work)))


def message_row(before, after):
    """Pixels that changed in the left half of the screen's middle band,
    where a capture's message stands (at the middle's height, from the left
    edge)."""
    width, height, a = before
    _, _, b = after
    return sum(1 for y in range(int(0.4 * height), int(0.6 * height)) for x in range(int(0.5 * width))
               if max(abs(a[y][x][i] - b[y][x][i]) for i in range(3)) > 40)


def capture_the_flag(host, client, cameras):
    """The joined player's robot, put on the host's flag, takes it and, put
    in its own base, is walked home by a click: on the host's screen it
    arrives there while bare floor stays still, and both screens show the
    capture's message where none stood before."""
    host_camera, camera = cameras
    batch(host, "capture.tcs")
    for game in (host, client):
        wait_messages_over(game)
    starts = [game.seen for game in (host, client)]
    before = shots((host, client), "before_the_capture", (None, None))
    order(client, camera, CLIENT_BASE, CLIENT_FLAG)
    notices = [wait_traced(game, start, r"screen message: (.+)", 20) for game, start in zip((host, client), starts)]
    time.sleep(0.8)                              # the message types itself out
    after = shots((host, client), "after_the_capture", (None, None))
    for notice, b, a, name in zip(notices, before, after, ("host", "joined player")):
        if message_row(b, a) < 150:
            raise Failure("the capture's message %r is not on the %s's screen" % (notice, name))
    goal, bare = (host.ground_pixel(host_camera, at) for at in (CLIENT_FLAG, BARE_DECK))
    arrived, still = (changed_near(before[0], after[0], at) for at in (goal, bare))
    if arrived < 40 or still > arrived // 2:
        raise Failure("on the host's screen the robot's home changed %d pixels, bare floor %d" % (arrived, still))


def wait_messages_over(game, seconds=20):
    """Until every screen message traced so far has gone from the screen."""
    until = time.monotonic() + seconds * play.TIME_SCALE
    while time.monotonic() < until:
        text = game.text()
        if text.count("screen message: ") == text.count("screen message over: "):
            return
        time.sleep(0.1)
    raise Failure("a screen message stays on %s's screen" % game_name(game))


def fight(host, client, cameras, arena):
    """The two robots, put in sight of each other by the host's console, are
    ordered onto each other by their players' clicks: on both machines
    shots leave both robots and hit points fall until one robot is gone;
    both screens show it before and not after, and the other still
    standing (unless both blew each other up)."""
    batch(host, "fight.tcs")
    (_, host_id, host_at), (_, client_id, client_at) = arena.host_robot, arena.client_robot
    # Each screen's pixels of the two robots, and a box round them.
    places = [[game.ground_pixel(camera, at) for at in (host_at, client_at)] for game, camera in zip((host, client), cameras)]
    boxes = [around_both(*pair) for pair in places]
    for game in (host, client):
        put_pointer_aside(game)
    time.sleep(0.5)                              # both robots placed on both machines
    starts = [game.seen for game in (host, client)]
    before = shots((host, client), "before_the_fight", boxes)
    both(lambda: order(host, cameras[0], host_at, client_at, places[0]),
         lambda: order(client, cameras[1], client_at, host_at, places[1][::-1]))
    for game, start in zip((host, client), starts):
        wait_traced(game, start, r"unit \d+: gone", 40)
    time.sleep(1.0)                              # the blast's cloud goes; a last shot in flight lands
    after = shots((host, client), "after_the_fight", boxes)
    # Equal robots firing at once may blow each other up; a robot left
    # standing must still be seen.
    gone = [{int(u) for u in traced_since(game, start, r"unit (\d+): gone")} for game, start in zip((host, client), starts)]
    if gone[0] != gone[1] or not gone[0] <= {host_id, client_id}:
        raise Failure("the robots gone were %s on the host's machine and %s on the joined one" % tuple(gone))
    for game, start, pair, box, b, a in zip((host, client), starts, places, boxes, before, after):
        shooters = {int(u) for u in traced_since(game, start, r"unit (\d+): fired")}
        hits = [int(p) for u in gone[0] for p in traced_since(game, start, r"unit %d: (-?\d+) hit points" % u)]
        if shooters != {host_id, client_id} or not hits:
            raise Failure("%s saw shots from %s and hit points %s" % (game_name(game), sorted(shooters), hits))
        for robot, (x, y) in zip((host_id, client_id), pair):
            centre = (x - box[0], y - box[1])
            seen = robot_pixels(b, centre), robot_pixels(a, centre)
            if seen[0] < 20 or (seen[1] * 4 > seen[0] if robot in gone[0] else seen[1] < 20):
                raise Failure("on %s's screen robot %d (%s) showed %d dark pixels before, %d after"
                              % (game_name(game), robot, "gone" if robot in gone[0] else "standing") + seen)


def around_both(first, second, margin=40):
    """The box (x, y, width, height) round two screen pixels."""
    left, top = min(first[0], second[0]) - margin, min(first[1], second[1]) - margin
    return left, top, abs(first[0] - second[0]) + 2 * margin, abs(first[1] - second[1]) + 2 * margin


def shots(games, name, boxes):
    """The two screens' boxes, grabbed at once."""
    taken = [None, None]

    def take(i):
        taken[i] = games[i].root_shot("%s_%s" % (game_name(games[i]), name), boxes[i])
    both(lambda: take(0), lambda: take(1))
    return taken


def robot_pixels(shot, centre):
    """The robot's dark parts round `centre`: the floor (lit, or fogged once
    a player has no unit left) has none, and a blown-up robot's small wreck
    only its rim."""
    return sum(1 for p in play.around(shot, centre, 0, 18) if max(p) < 70)


def game_name(game):
    return os.path.basename(game.work)


def start_pair(work, session, servers, port, args, arena, config):
    """A host and a joined player's game started on the two X servers, each
    with the settings that the player's earlier games kept (`config`), both
    through their start screens to the main menu."""
    games = []
    trevok, data = os.path.abspath(args.trevok), os.path.abspath(args.data)
    for role, server in (("host", servers[0]), ("client", servers[1])):
        folder = os.path.join(work, "%s%d" % (role, session))
        os.makedirs(folder)
        env = {"TREVOK_NET_PORT": str(port), "XDG_CONFIG_HOME": config[role]}
        game = play.Game(trevok, data, folder, display=server.display, extra_env=env,
                         prepare=staging(arena) if role == "host" else without_attract_mode)
        game.review = args.review and os.path.join(args.review, "network_%s%d" % (role, session))
        games.append(game)
    host, client = games
    both(lambda: play.through_start_screens(host), lambda: play.through_start_screens(client))
    return host, client


def host_and_join_again(host, client, arena):
    """The players' names and the address are kept from their first game
    (and the game type from the host's last): the host searches, steps the
    game type to the arena's map and hosts it, the other player
    searches and joins, and the host starts."""
    def find_games(game):
        play.choose(game, 2, "menu: screen 10")  # multiplayer
        play.downs(game, 3)                      # type an address (the one kept)
        game.keys("Return")
        game.wait_for("menu: screen 12")
        play.downs(game, 2)                      # search
        game.keys("Return")
        game.wait_for("menu: screen 11")

    find_games(host)
    play.choose(host, 1, "menu: screen 13")      # host a new game
    rows = rows_of(host, 13)
    play.downs(host, 2)                          # the game type, kept from the last game hosted
    for _ in range(3):
        if "Map = " + arena.name in rows:
            break
        host.keys("Return")                      # the next type and its map
        rows = rows_of(host, 13)
    else:
        raise Failure("the set-up never offered %s: %r" % (arena.name, rows))
    play.downs(host, 2)                          # host the game
    host.keys("Return")
    host.wait_for("menu: screen 15")
    find_games(client)
    wait_rows(client, 11, ["Trevok game = 1 players"])
    play.choose(client, 3, "menu: screen 16")    # the game found
    wait_rows(host, 15, ["Ann", "Bob"])
    play.choose(host, 1, "-> 12 (level-started)")
    for game in (host, client):
        game.wait_for("level: %s.tvs loaded" % arena.stem, 60)
        game.wait_for("-> 5 (playing)", 30)
    return [companion_camera(game, arena.stem) for game in (host, client)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trevok", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--display", type=int, default=300, help="the first X display number to try")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--review", help="a folder for the frames kept for review")
    parser.add_argument("--time-scale", type=float, default=1.0)
    args = parser.parse_args()
    play.TIME_SCALE = max(args.time_scale, 1.0)
    play.TIME_OUT = 240
    for tool in ("xdotool", "Xvfb"):
        if not shutil.which(tool):
            print("%s is not installed" % tool, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="trevok network ")
    servers, games = [], []
    started = time.monotonic()
    try:
        servers.append(XServer(args.display))
        servers.append(XServer(int(servers[0].display[1:]) + 1))
        port = free_udp_port()
        # Each player's settings (name, address) live on from game to game.
        config = {role: os.path.join(work, role + "_settings") for role in ("host", "client")}
        def lap(step):
            # Where the case's time goes, for the serial time of the run.
            print("network game: %s by %.1f s" % (step, time.monotonic() - started), flush=True)

        host, client = start_pair(work, 1, servers, port, args, OIL_RIG, config)
        games += [host, client]
        lap("both at the main menu")
        menu_before, cameras = host_and_join(host, client, port)
        lap("both in the oil rig")
        load_refused_in_the_match(host, client)
        lap("load refused")
        capture_the_flag(host, client, cameras)
        lap("flag captured")
        fight(host, client, cameras, OIL_RIG)
        lap("oil rig fight")
        # Free for all in the maze and the teams game in the prison, each in
        # a fresh pair of games that keep the players' names and address.
        for session, arena in ((2, MAZE), (3, PRISON)):
            for game in (host, client):
                game.stop()
            host, client = start_pair(work, session, servers, port, args, arena, config)
            games += [host, client]
            menu_before = client.root_shot("client_main_menu_%d" % session)
            lap("both at the main menu again")
            cameras = host_and_join_again(host, client, arena)
            lap("both in the %s" % arena.stem)
            fight(host, client, cameras, arena)
            lap("%s fight" % arena.stem)
        host_goes(host, client, menu_before)
        status = client.finish()
        if status in play.SANITIZER_STATUS.values():
            raise Failure("the joined game ended with %d: a sanitizer reported" % status)
        if status != 4:
            raise Failure("the joined game ended with %d, not 4" % status)
        print("network game: passed in %.1f s" % (time.monotonic() - started))
        return 0
    except Failure as failure:
        print("network game: %s" % failure, file=sys.stderr)
        for game in games:
            print("--- standard error of %s:\n%s" % (os.path.basename(game.work), game.text()), file=sys.stderr)
        return 1
    finally:
        for game in games:
            game.stop()
        for server in servers:
            server.stop()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
