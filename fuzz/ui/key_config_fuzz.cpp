// Any bytes as the key file's contents read by KeyConfig: every binding ends on a
// key, every value taken lies in its range, and what is then written reads
// back to the same state.
#include "ui/key_config.h"

#include "app/display_mode.h"
#include "app/string_table.h"
#include "platform/resources.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

// The bindings' names as the seeds spell them: without them no line of a
// file names a binding and the name matching is never reached.
void LoadBindingNames()
{
    const std::map<uint32_t, std::string> names = {
        {6020, "Turn Left"},      {6021, "Turn Right"},     {6022, "Move Forward"},      {6023, "Move Back"},
        {6024, "Camera Up"},      {6025, "Camera Down"},    {6026, "Next Unit"},         {6027, "Previous Unit"},
        {6028, "Lock Camera"},    {6029, "Pause"},          {6031, "Next Squad Member"}, {6033, "Update Frame"},
        {6034, "Resolve Alerts"}, {6035, "Crouch"},         {6036, "Upgrade Screen"},    {3046, "Item 1"},
        {3048, "Item 2"},         {3047, "Item 3"},         {6037, "Item 4"},            {6038, "Ready Weapon"}};
    const std::vector<uint8_t> bytes = platform::BuildStringTableLibrary(names);
    if (const auto library = platform::ResourceLibrary::FromBytes(bytes.data(), bytes.size(), nullptr))
        StringTable::Global().Load(*library, StringTable::kFirstId, StringTable::kLastId);
}

// The file's bytes read as the start-up reads the file, straight from
// memory: no disk per input.
KeyConfig::Contents ReadState(std::span<const uint8_t> bytes, KeyConfig::DisplaySettings& settings)
{
    static const bool named = (LoadBindingNames(), true);
    (void)named;
    settings = KeyConfig::kDefaultDisplaySettings;
    KeyBindings::Init();
    KeyConfig::CurrentOptions() = {};
    KeyConfig::Modes() = {};
    App::CurrentMode() = {640, 480, 16, kModeWindowed};
    const uint32_t device = KeyConfig::ReadBytes(bytes, KeyConfig::kFileName, settings);
    return KeyConfig::Gather(settings, device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeyConfig::DisplaySettings settings;
    const KeyConfig::Contents first = ReadState({data, size}, settings);
    for (uint32_t key : first.keys)
        if (key < KeyBindings::kLowestKeyCode || key > KeyBindings::kHighestKeyCode)
            __builtin_trap();
    if (settings[KeyConfig::kShadowMode] > 4 || settings[KeyConfig::kColourDepthIndex] > 2 ||
        settings[KeyConfig::kTextureSetting] > 3 || App::CurrentMode().width < 320 || App::CurrentMode().height < 200)
        __builtin_trap();

    KeyConfig::DisplaySettingsInUse() = settings;
    KeyConfig::DeviceInUse() = uint32_t(first.values[8]);
    const std::vector<uint8_t> bytes = KeyConfig::WrittenBytes();
    const KeyConfig::Contents written = KeyConfig::Gather(settings, KeyConfig::DeviceInUse());
    KeyConfig::DisplaySettings again;
    const KeyConfig::Contents second = ReadState(bytes, again);
    if (second.keys != written.keys || second.values != written.values)
        __builtin_trap();
    return 0;
}
