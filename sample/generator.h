// The sample data generator: each subsystem adds a step that writes its files.
// Steps register themselves, so adding one touches no shared file.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace sample {

// The list of the set's folders and files, at its root.
inline constexpr const char* kManifestName = "generated.lst";

struct Context {
    std::filesystem::path out;   // root of the data set being written
    std::filesystem::path text;  // hand-written text files copied as they are
};

// A step returns false after printing what went wrong.
using Step = std::function<bool(const Context&)>;

// order: lower runs first (texts 0, resources 10, chunk files 20, ...).
struct StepRegistration {
    StepRegistration(int order, std::string name, Step step);
};

// The sprite sheet "units\\alpha junk.rim", shared by the effect shapes and
// the shadows: the colour class at (u, v), 0 the background, 1 the second
// sprite's rectangle, 2 the third sprite's triangle.
int AlphaJunkClass(float u, float v);
// Its opacity where the marks of the player's units lie: a ring in the
// second sprite's rectangle (under each selected unit) and the third
// sprite's triangle (the wedge ahead of the steered unit); 0 elsewhere.
uint32_t AlphaJunkMarkAlpha(float u, float v);

// Writes `text` to `relative` under the data set's root (folders made);
// false after printing what went wrong.
bool WriteTextFile(const Context& ctx, const std::filesystem::path& relative, const std::string& text);

// Column `column` (0 to 4) of the sample's 5 x 7 letter `c`, bit 0 the top
// row; 0 outside the printable codes.
uint8_t GlyphColumn(char c, int column);
// Paints `text` in those letters, each cell `scale` x `scale` pixels, the
// first letter's top left at (x, y), six cells a letter: `plot` gets every
// pixel of a letter. The width in pixels of such a text is TextWidth's.
void PaintText(std::string_view text, int x, int y, int scale, const std::function<void(int, int)>& plot);
inline int TextWidth(std::string_view text, int scale) { return (int(text.size()) * 6 - 1) * scale; }

// A "role" definition of a script: the character, the identifier as it is
// written (quoted, or none), the AI type and further keys.
std::string RoleDefinition(const std::string& name, const std::string& identifier, const std::string& character,
                           int ai, const std::string& extra = "");

// A named marker of a level model: position in millimetres (y downward),
// its text, or none, and the way an object placed there faces (degrees
// turned from +z toward +x).
struct LevelMarker {
    const char* name;
    int32_t x, y, z;
    const char* text;
    float heading = 0;
};

// The sample level's floor tiles, by their numbers in its texture table.
inline constexpr int32_t kFloorTile = 0, kGoalTile = 1;
// Polygon classes: the door's floor, the lift's deck, and the landings
// beside them that the door and the lift link to and cut from.
inline constexpr int32_t kDoorClass = 0x2000, kLiftClass = 0x4000, kLandingClass = 0x8000;
// The lift's shaft in the pit beside the platform, millimetres: the deck
// fills it and rides from the platform's height down to the pit's floor.
struct LiftShaft {
    int32_t x0, z0, x1, z1;
    int32_t top, bottom; // the deck's height at either end (y downward)
};
inline constexpr LiftShaft kLiftShaft{30000, 1000, 33000, 4000, -2000, 3000};

// A metre square of floor painted with the goal tile, by its centre in
// whole metres (the squares are centred on whole metres).
struct GoalSquare {
    int32_t x, z;
};

// rifs/<level>.rif: the sample level's geometry under the name `level`, with
// the markers and the goal squares painted; false after printing what went
// wrong.
bool WriteLevelModel(const Context& ctx, const std::string& level, std::span<const LevelMarker> markers,
                     std::span<const GoalSquare> goals = {});

} // namespace sample
