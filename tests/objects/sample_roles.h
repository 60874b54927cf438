// The roles of a sample campaign script, built through their definitions
// into emptied record tables and filed in the role table as a level load
// files them.
#pragma once

#include "objects/role_table.h"
#include "script/records.h"
#include "support/sample_scripts.h"

#include <filesystem>

namespace sampletest {

// False (with the script's errors reported) when it does not build.
inline bool BuildSampleRoles(const std::filesystem::path& file)
{
    script::RecordTables::Global().Clear();
    RoleTable::Install();
    return CompileAndBuild(file);
}

} // namespace sampletest
