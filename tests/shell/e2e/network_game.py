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
joined player's load is refused and it stays in the match; a unit ordered on
the joined machine walks on the host's screen to the host's door, in sight
of the host's robot. Then the host is killed: the joined game returns to the
main menu and says why.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import play_from_menu as play
from play_from_menu import Failure

MAP_SCRIPT = "mplay_tf_oilrig01.tvs"
# The joined player's robot starts at side 3's marker in the rig's north-east
# base and is sent west along the bases' corridor (x, z in metres) to the
# centre of a floor square at the host's door, where a move ends: there the
# host's robot, standing at side 1's marker, is in sight of it, so the host
# sees it arrive through the fog. A bare stretch of the host's base stays
# still.
CLIENT_START = (22.5, 2.5)
CLIENT_GOAL = (10.5, 3.5)
BARE_DECK = (3.5, 7.5)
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
    play.through_start_screens(host)
    play.through_start_screens(client)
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
    # Each player asks where the camera looks.
    cameras = [game.camera() for game in (host, client)]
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


def showing_the_deck(game, name, seconds=30):
    """Waits until the X screen shows the level (the lit deck fills most of
    it, not the loading screen's black) and returns that picture."""
    until = time.monotonic() + seconds * play.TIME_SCALE
    while True:
        shot = game.root_shot(name)
        width, height, rows = shot
        lit = sum(1 for y in range(0, height, 8) for x in range(0, width, 8) if min(rows[y][x]) > 120)
        if lit * 64 > width * height // 2 or time.monotonic() > until:
            return shot
        time.sleep(0.2)


def order_on_the_client(host, client, cameras):
    """The joined player sends its robot to the host's door: on the host's
    screen it arrives there, in the sight of the host's robot, and the bare
    floor beside stays still."""
    host_camera, camera = cameras
    showing_the_deck(client, "client_before_the_walk")
    goal, bare = (host.ground_pixel(host_camera, at) for at in (CLIENT_GOAL, BARE_DECK))
    before = host.root_shot("host_before_the_walk")
    client.click(*client.ground_pixel(camera, CLIENT_START), settle=1.0)  # the joined player's robot
    time.sleep(0.3)
    client.click(*client.ground_pixel(camera, CLIENT_GOAL))
    time.sleep(7.0 * play.TIME_SCALE)            # 12 m at about 2 m a second
    after = host.root_shot("host_after_the_walk")
    client.root_shot("client_after_the_walk")
    arrived, still = (changed_near(before, after, at) for at in (goal, bare))
    if arrived < 40 or still > arrived // 2:
        raise Failure("on the host's screen the robot's goal changed %d pixels, bare floor %d" % (arrived, still))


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
        trevok, data = os.path.abspath(args.trevok), os.path.abspath(args.data)
        for name, server in (("host", servers[0]), ("client", servers[1])):
            os.makedirs(os.path.join(work, name))
            game = play.Game(trevok, data, os.path.join(work, name), display=server.display,
                             extra_env={"TREVOK_NET_PORT": str(port)})
            game.review = args.review and os.path.join(args.review, "network_" + name)
            games.append(game)
        host, client = games
        menu_before, cameras = host_and_join(host, client, port)
        load_refused_in_the_match(host, client)
        order_on_the_client(host, client, cameras)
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
