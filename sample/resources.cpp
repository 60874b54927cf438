// Writes the sample resource library "tvres.dll": our own English texts for
// the string ids the program uses, as string-table resources of a PE file.
#include "sample/generator.h"

#include "console/console_texts.h"
#include "platform/resources.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace {

// One key of the table below: the string id and text for the key as typed, and for the key with
// Shift held. SampleTexts writes both pairs into its map.
struct KeyText {
    int unshiftedId;
    int shiftedId; // 0: the key has one text
    const char* unshifted;
    // Null exactly when shiftedId is 0. SampleTexts skips it then, so it is never read.
    const char* shifted;
};

// The characters the keys of a US keyboard type, by the ids the console's
// key names use.
constexpr KeyText kKeyTexts[] = {
    {55, 54, "1", "!"}, {57, 56, "2", "@"}, {59, 58, "3", "#"}, {61, 60, "4", "$"}, {63, 62, "5", "%"},
    {65, 64, "6", "^"}, {67, 66, "7", "&"}, {69, 68, "8", "*"}, {71, 70, "9", "("}, {73, 72, "0", ")"},
    {82, 0, "-", nullptr}, {85, 84, "=", "+"},
    {34, 33, "q", "Q"}, {46, 45, "w", "W"}, {10, 9, "e", "E"}, {36, 35, "r", "R"}, {40, 39, "t", "T"},
    {50, 49, "y", "Y"}, {42, 41, "u", "U"}, {18, 17, "i", "I"}, {30, 29, "o", "O"}, {32, 31, "p", "P"},
    {87, 0, "[", nullptr}, {88, 0, "]", nullptr},
    {2, 1, "a", "A"}, {38, 37, "s", "S"}, {8, 7, "d", "D"}, {12, 11, "f", "F"}, {14, 13, "g", "G"},
    {16, 15, "h", "H"}, {20, 19, "j", "J"}, {22, 21, "k", "K"}, {24, 23, "l", "L"}, {79, 78, ";", ":"},
    {86, 0, "'", nullptr},
    {52, 51, "z", "Z"}, {48, 47, "x", "X"}, {6, 5, "c", "C"}, {44, 43, "v", "V"}, {4, 3, "b", "B"},
    {28, 27, "n", "N"}, {26, 25, "m", "M"}, {77, 76, ",", "<"}, {75, 74, ".", ">"}, {81, 80, "/", "?"},
    {53, 0, " ", nullptr}, {83, 0, "-", nullptr},
};

// Builds the id-to-text map that WriteResources turns into the library. Plain assignments
// (operator[]) replace any text already held for that id, so when an id is set twice the later
// line wins. The two emplace passes at the end only fill ids still empty. Because std::map keeps
// its keys sorted, the order of the lines changes nothing in the output except which of two
// assignments to one id survives.
std::map<uint32_t, std::string> SampleTexts()
{
    std::map<uint32_t, std::string> t;
    for (const KeyText& k : kKeyTexts) {
        // Every key gets its unshifted text. Keys sharing a character, such as ids 82 and 83 both
        // "-", are separate entries.
        t[uint32_t(k.unshiftedId)] = k.unshifted;
        // A shiftedId of 0 marks a key with one text, for example {53, 0, " ", nullptr} for the
        // space bar, so no shifted id is written.
        if (k.shiftedId)
            t[uint32_t(k.shiftedId)] = k.shifted;
    }
    // Messages.
    t[6088] = "That cannot be done now: the game was not saved.";
    t[6089] = "That cannot be done now: no game was loaded.";
    // Ids 6088, 6089 and 6099 sit inside no placeholder range at the end, so each one appears only
    // because it is set here.
    t[6099] = "Loading level";
    // Interface texts and key names.
    t[7000] = "Up";
    t[7001] = "Down";
    t[7002] = "Left";
    t[7003] = "Right";
    t[7004] = "Tab";
    t[7005] = "Backspace";
    t[7006] = "`";
    t[7007] = "on";
    t[7008] = "off";
    t[7017] = "Mission added: ";
    t[7033] = "Trevok version ";
    // Status window, unit keys and the command wheel.
    t[7035] = "(unnamed role)";
    t[7040] = "WATCH";
    t[7041] = "GENERAL";
    t[7042] = "STATUS";
    t[7043] = "Frames a second";
    t[7044] = "Watching ";
    t[7045] = "Selected ";
    t[7046] = "Team";
    t[7047] = "Id";
    t[7048] = "(no name)";
    // Briefing texts (BRIEFING TEXT n shows 1001 + n) and the in-game menus.
    // The loading screen's hints share the range from 1001 and run up to the
    // first missing text: the briefings' texts start past that gap, at 1011.
    t[1011] = "Training: meet your squad, TREVOK and VELL.";
    t[1012] = "Mission two: the pumping station.";
    t[1013] = "Reach the valve hall behind the east door: its drones and sentry gun stand in the way.";
    t[1014] = "Pick up the cells and kits lying about; U shows what each robot carries.";
    t[1015] = "The station is ours. Well done, squad.";
    t[1016] = "The squad returns to base.";
    t[1017] = "Training complete. Next: the pumping station.";
    t[1018] = "Select TREVOK with 1 or a click, then click the ringed square two squares north of him to walk there.";
    t[1020] = "Press Space to start the mission.";
    t[1021] = "The drones patrol the yard's far side. Ctrl+A selects both robots; a click on a drone or the sentry "
              "gun sets them on it. Robots fire only when ordered: on the right button's wheel, Standing orders, "
              "Fire at will makes one shoot whatever it sees.";
    // Set after 1020 and 1021, but the map orders by id, so 1019 still lands between 1018 and
    // 1020.
    t[1019] = "First, if you like: click the sentry gun beyond the crates to fight it, click an item to pick it up, "
              "and press U to see what TREVOK carries. The door opens as you walk up to it; the lift rides to the pit.";
    // The items' names and descriptions, and the squad's.
    const std::pair<uint32_t, const char*> items[] = {
        {160, "Repair kit"},
        {224, "Repair kit: patches a robot's frame. Use it (double-click it here) to mend 40 points of damage."},
        {132, "Plasma pistol: a light sidearm. F readies it with flares, one homing flare a shot."},
        {13019, "Laser cells"},
        {145, "Laser cells: the battery packs a laser fires, thirty shots to a pack."},
        {141, "Plasma bolts: the plasma pistol's own load, twelve to a clip."},
        {129, "Flares: homing flares for the plasma pistol; each shot ends the attack."},
        {162, "Sight module"},
        {225, "Sight module: worn on the body, it lets a robot see ten metres farther."},
        {154, "Armour plate"},
        {126, "Armour plate: worn on the body, it adds fifteen points of armour."},
        {285, "TREVOK: the squad's leader, a steady shot with the laser."},
        {286, "VELL: TREVOK's partner, quick on its feet."},
        // What a unit says of its kit, and the refusals of items.
        {7050, "That pack is spent: loading the next."},
        {7051, "I am out of ammunition."},
        {7075, "Ammunition for"},
        {7076, "My disguise is lost."},
        {273, "That item is not for this unit."},
        {284, "The cloak cannot be worn while attacking."},
        {291, "Remote mine placed."},
    };
    // Copied with operator[]. An id in this table replaces whatever an earlier line gave it.
    for (const auto& [id, text] : items)
        t[id] = text;
    // What the level's units say (SPEAK n shows 3000 + n).
    t[3010] = "Walk me two squares north to end the training.";
    t[3011] = "The valve hall is behind the east door. Watch for the drones.";
    t[3012] = "The valve hall is ours. Well done, squad.";
    t[3013] = "TREVOK is down: the training has failed.";
    // These ids (227, 231, 234 to 236) are also outside the placeholder ranges. Any of them left
    // out would be absent from the library rather than reading "Text n".
    t[227] = "A multiplayer game cannot be restarted.";
    t[234] = "A multiplayer game cannot be paused: it goes on for the other players.";
    t[235] = "A multiplayer game cannot be saved.";
    t[236] = "A saved game cannot be loaded during a multiplayer game.";
    // The menus table below assigns id 231 again, and being later, its text is the one kept. The
    // same happens to 251 on the next line.
    t[231] = "Mission over";
    t[251] = "Game menu";
    t[7065] = "Save game";
    t[7066] = "Load game";
    t[7067] = "Restart level";
    t[7068] = "Leave level";
    t[7069] = "Level";
    t[7070] = "Saved";
    t[7077] = "Back to the game";
    t[7087] = "I have nothing to load it with.";
    t[7088] = "I carry no such weapon.";
    t[13003] = "Crouch or stand";
    t[13004] = "Ammunition";
    t[13005] = "Upgrade";
    t[13006] = "Stop";
    t[13007] = "Standing orders";
    t[13008] = "Attack";
    t[13029] = "Hold position";
    t[13030] = "Fire at will";
    t[13031] = "Return fire";
    t[13032] = "Hold fire";
    t[13033] = "Single file";
    t[13034] = "Line abreast";
    t[13035] = "Keep formation";
    t[7039] = "Trevok";
    // Both ids sit inside the 7000 to 7038 placeholder range or beside it. Each one is set
    // explicitly, so the range fill leaves it alone.
    t[7049] = "TrevokMainWindow";
    // The level load's texts and the hints shown under them.
    t[279] = "This machine runs the server only";
    t[6093] = "Preparing the level";
    t[6094] = "Loading sounds";
    t[6095] = "Building the level";
    t[6096] = "Loading textures";
    t[6098] = "Computing the level's shadows";
    t[6101] = "Waiting for the other players";
    // Three hints fill ids 1001 to 1003 and leave 1004 unset: that missing id is the gap that ends
    // the hints. A fourth hint would take 1004 and move the gap to 1005. An eleventh would reach
    // 1011, and because this loop runs after the briefings, it would replace the training
    // briefing.
    const char* hints[] = {"Hint: crouching units are harder to hit",
                           "Hint: the command wheel gives standing orders",
                           "Hint: Escape opens the game menu"};
    // The index is unsigned so 1001 + i matches the map's uint32_t keys without a conversion.
    for (uint32_t i = 0; i < std::size(hints); ++i)
        t[1001 + i] = hints[i];
    // Objective texts, from 2000.
    t[2000] = "Reach the exit";
    t[2001] = "Destroy the generator";
    t[2002] = "Keep Trevok alive";
    t[2003] = "Walk TREVOK onto the ringed square two squares north of his start.";
    // An objective done, by its kind: primary, secondary, any other.
    t[9067] = "Primary objective complete.";
    t[9068] = "Secondary objective complete.";
    t[9069] = "Objective complete.";
    // 268 is set once and nowhere else. Removing it leaves the id with no text, since no range
    // covers it.
    t[268] = "This saved game was written by another build of the game: its level may not be as it was saved.";
    // The bindable keys, as the key file names them.
    const std::pair<uint32_t, const char*> bindings[] = {
        // What the keys do in the game view: the arrows pan (with Shift the
        // sideways pair turns and the other pair zooms), X and Z tilt.
        {6020, "Pan left (Shift: turn)"},       {6021, "Pan right (Shift: turn)"},
        {6022, "Pan forward (Shift: zoom in)"}, {6023, "Pan back (Shift: zoom out)"},
        {6024, "Tilt camera up"},               {6025, "Tilt camera down"},
        {6026, "Next unit"},         {6027, "Previous unit"},     {6028, "Lock camera"},
        {6029, "Pause"},             {6031, "Next squad member"}, {6033, "Update frame"},
        {6034, "Resolve alerts"},    {6035, "Crouch"},            {6036, "Upgrade screen"},
        {3046, "Item hot key 1"},    {3048, "Item hot key 2"},    {3047, "Item hot key 3"},
        {6037, "Item hot key 4"},    {6038, "Ready weapon"},
    };
    // The three item hot keys use ids 3046, 3048 and 3047, not in id order, so hot key 2 is 3048.
    // Hot key 4 jumps to 6037.
    for (const auto& [id, text] : bindings)
        t[id] = text;
    // The front end's screens, items, choices and messages.
    const std::pair<uint32_t, const char*> menus[] = {
        {228, "Single player"},     {229, "Multiplayer"},        {230, "Options"},
        {231, "Quit"},              {232, "Saved games"},        {233, "Missions"},
        {238, "Display modes"},     {239, "Display devices"},    {240, "Key bindings"},
        {241, "Game options"},      {242, "3-D options"},        {243, "Ready"},
        {244, "Start mission"},     {247, "Display switch 1"},   {248, "Display switch 2"},
        {249, "Display switch 3"},  {250, "Display switch 4"},   {251, "Main menu"},
        {252, "Options"},           {253, "Display modes"},      {254, "Display devices"},
        {255, "Missions"},          {256, "Key bindings"},       {257, "Game options"},
        {258, "Single player"},     {259, "Connections"},        {260, "Sessions"},
        {261, "Address"},           {262, "Network game"},       {264, "Lobby"},
        {208, "Players"},           {265, "3-D options"},        {267, "That key is already bound."},
        {275, "Keep this display mode?"}, {276, "Keep it"},      {277, "Camera speed"},
        {280, "Saved games"},       {281, "Box selection"},      {290, "Mouse buttons"},
        {292, "Player"},            {293, "Trevok game"},        {308, "Training"},
        {314, "Mission two"},      {6085, "Shadows"},           {6086, "Textures"},
        {6087, "Colour depth"},     {6090, "Invert mouse"},      {7015, "Space"},
        {7062, "16 bits"},          {7063, "24 bits"},           {7064, "32 bits"},
        {7071, "slow"},             {7072, "medium"},            {7073, "fast"},
        {7078, "low"},              {7079, "high"},              {7080, "highest"},
        {7083, "lowest"},           {7084, "middle button drags"}, {7085, "right button drags"},
    };
    // Assigned after the earlier blocks, so this table's 231 "Quit" and 251 "Main menu" replace
    // "Mission over" and "Game menu".
    for (const auto& [id, text] : menus)
        t[id] = text;
    // The network screens: rows, game types, the multiplayer maps' names and
    // what a networked game tells the player.
    const std::pair<uint32_t, const char*> network[] = {
        {203, "Local network"},     {204, "Type an address"},    {205, "Address"},
        {206, "Search"},            {207, "Host a new game"},    {209, "The host has left the game."},
        {210, " has left the game."}, {211, "No game was found."}, {212, "The game could not be joined."},
        {213, "The game could not be hosted."}, {214, "Start the game"}, {221, "Your name"},
        {222, "Game name"},         {223, "Game type"},          {274, "Host the game"},
        {278, "Map"},               {294, "Teams"},              {295, "players"},
        {327, "Capture the flag"},  {329, "Free for all"},       {9066, "Search again"},
        {296, "Oil rig"},           {297, "Maze"},               {298, "Prison"},
        {299, "Zorro"},             {300, "Atlantic"},           {301, "Car park"},
        {302, "Bomb site"},         {303, "Dockyard"},           {304, "Blot maze"},
        {305, "Mountain"},          {306, "Canyon"},             {307, "Warehouse"},
        {9080, "Type your name first."},
        {9081, "Type a name for the game first."},
        {9082, "A player of that name is in the game: choose another name."},
        {9083, "That game is in progress: it takes no new players."},
        {9084, "in progress"},      {9085, "That game is full."},
        {9086, "Joining the game. Escape cancels."},
        {9087, "Joining cancelled."},
        {9088, "The game could not be started."},
        {9089, "Space starts without "},
        // A capture: the side whose flag it was, and everyone else.
        {282, "Your flag was captured."},
        {283, "A flag was captured: ten points to the side that took it home."},
    };
    // None of these ids is set earlier, so this loop adds entries and replaces none.
    for (const auto& [id, text] : network)
        t[id] = text;
    // Command names and their help.
    t[9000] = "QUIT";
    // Each command name (9000s) is paired with its help (8000s) by explicit ids, not by a fixed
    // offset: 9000 goes with 8005 but 9018 with 8023. A new command needs both ids written out.
    t[8005] = "Leaves the game.";
    t[9001] = "EXIT";
    t[8006] = "Leaves the game.";
    t[9002] = "LEAVE LEVEL";
    t[8007] = "Leaves the level for the main menu.";
    t[9003] = "LIST COMMANDS";
    t[9004] = "CONSOLE LINES";
    t[8009] = "Sets how many lines the console shows (1 to 14).";
    t[9018] = "CONSOLE INSTANT";
    t[8023] = "ON makes the console appear at once instead of sliding.";
    t[9019] = "HELP";
    t[8024] = "Shows the help of a command, or lists the commands.";
    t[9020] = "PENDING LINES";
    // Two spellings of one command share the help text 8025, as OUTPUT LINES and OUTPUTLINES share
    // 8030.
    t[9021] = "PENDINGLINES";
    t[8025] = "Sets how many typed lines the console keeps (1 to 200).";
    t[9022] = "CLEAR";
    t[8026] = "Empties the console.";
    t[9026] = "OUTPUT LINES";
    t[9027] = "OUTPUTLINES";
    t[8030] = "Sets how many printed lines the console keeps (1 to 100).";
    t[9038] = "DATE";
    t[8001] = "Shows today's date.";
    t[9039] = "TIME";
    t[8002] = "Shows the time of day.";
    // Only the help of BIND is set here. Whatever name id goes with it is left to the console
    // texts or the placeholder fill below.
    t[8015] = "Binds a key to a console command: BIND key command.";
    // The console's texts, and a text for every id of its ranges.
    for (const auto& [id, text] : ConsoleTexts())
        t.emplace(id, text);
    // Inclusive ranges: 6041 to 6069 covers 29 ids, 7000 to 7038 covers 39. Each id still empty
    // after the console texts becomes "Text <id>", for example 7009 becomes "Text 7009", while
    // 7000 keeps "Up". This runs last so the placeholders never hide a real text.
    for (auto [first, last] : {std::pair{6041u, 6069u}, {7000u, 7038u}, {8000u, 8058u}, {9000u, 9039u}})
        for (uint32_t id = first; id <= last; ++id)
            t.emplace(id, "Text " + std::to_string(id));
    // Returned by value; WriteResources passes it straight to the library writer.
    return t;
}

// The step body: writes tvres.dll at the top of the fresh output folder. Returning false stops
// main, which then exits with 1 and keeps the old OUT_DIR in place.
bool WriteResources(const sample::Context& ctx)
{
    std::string error;
    // The map is built anew on each call. When the write fails, the reason comes back in `error`,
    // and it is printed with the program's prefix.
    if (!platform::WriteStringTableLibrary(ctx.out / "tvres.dll", SampleTexts(), &error)) {
        std::fprintf(stderr, "sample_gen: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Order 10: after the hand-written texts (order 0) are copied, and before the props (22), the
// multiplayer maps and the move marker (24). main's stable sort keeps steps of equal order in the
// order they registered.
const sample::StepRegistration kResources(10, "resources", WriteResources);

} // namespace
