// Writes the sample data set: sample_gen OUT_DIR TEXT_DIR.
// Output is deterministic so tests can pin checksums. The set is written
// whole into a fresh folder that then replaces OUT_DIR, with a list of what
// it holds, so the tests start from generated files only.
#include "sample/generator.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace sample {
namespace {

struct Entry {
    int order;
    std::string name;
    Step step;
};

std::vector<Entry>& Steps()
{
    static std::vector<Entry> steps;
    return steps;
}

// Hand-written files (scripts, command files, briefings) go in as they are.
bool CopyTexts(const Context& ctx)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(ctx.text))
        return true;
    fs::copy(ctx.text, ctx.out, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "sample_gen: copying %s: %s\n", ctx.text.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

const StepRegistration kTexts(0, "texts", CopyTexts);

} // namespace

StepRegistration::StepRegistration(int order, std::string name, Step step)
{
    Steps().push_back({order, std::move(name), std::move(step)});
}

} // namespace sample

namespace {
namespace fs = std::filesystem;

// Every folder (with a slash after its name) and file of the set, relative
// to its root, one a line in name order: what the tests copy.
bool WriteManifest(const fs::path& root)
{
    std::vector<std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_directory())
            entries.push_back(name + "/");
        else if (it->is_regular_file())
            entries.push_back(name);
    }
    if (ec) {
        std::fprintf(stderr, "sample_gen: listing %s: %s\n", root.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end());
    std::ofstream out(root / sample::kManifestName, std::ios::binary | std::ios::trunc);
    for (const std::string& entry : entries)
        out << entry << '\n';
    out.close();
    if (!out) {
        std::fprintf(stderr, "sample_gen: cannot write %s\n", (root / sample::kManifestName).c_str());
        return false;
    }
    return true;
}

// The fresh set takes the place of the old folder, whatever the game or a
// player wrote into that (key file, log, caches).
bool PutInPlace(const fs::path& fresh, const fs::path& out)
{
    fs::path old = out;
    old += ".old";
    std::error_code ec;
    fs::remove_all(old, ec);
    if (fs::exists(out))
        fs::rename(out, old, ec);
    if (!ec)
        fs::rename(fresh, out, ec);
    if (ec) {
        std::fprintf(stderr, "sample_gen: cannot put %s in place: %s\n", out.c_str(), ec.message().c_str());
        return false;
    }
    fs::remove_all(old, ec);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sample_gen OUT_DIR TEXT_DIR\n");
        return 2;
    }
    const fs::path out = fs::path(argv[1]).lexically_normal();
    fs::path fresh = out;
    fresh += ".new";
    sample::Context ctx{fresh, argv[2]};
    std::error_code ec;
    fs::remove_all(fresh, ec);
    fs::create_directories(fresh, ec);
    if (ec) {
        std::fprintf(stderr, "sample_gen: cannot create %s: %s\n", fresh.c_str(), ec.message().c_str());
        return 1;
    }
    auto& steps = sample::Steps();
    std::stable_sort(steps.begin(), steps.end(),
                     [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const auto& s : steps) {
        if (!s.step(ctx)) {
            std::fprintf(stderr, "sample_gen: step '%s' failed\n", s.name.c_str());
            return 1;
        }
    }
    return WriteManifest(fresh) && PutInPlace(fresh, out) ? 0 : 1;
}
