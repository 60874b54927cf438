/*
 * Keeps one process-wide cache of named textures. A list orders the entries most recent first and
 * owns them, and buckets keyed by a case-folded byte sum find them by name. Find returns or
 * creates an entry, and Use/Unuse count its references. LoadPending loads each referenced entry
 * that has no surface, reading from the graphics folder through the current loader. ReleaseUnused
 * frees one unreferenced surface from the least recent end, and loaders call it back when memory
 * runs short. RestoreAll rebuilds lost surfaces from kept images, and UpdateResidency keeps the
 * resident charge total in step with which entries hold surfaces.
 */
#include "Veapi/texture_manager.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "Veapi/texture_loader.h"
#include "Veapi/ve3d.h"
#include "app/directories.h"
#include "platform/gfx_surface.h"
#include "platform/data_path.h"

namespace {

struct ManagerState {
    // Owns every entry; each entry's lru_ iterator points at its own node here, and splice keeps
    // that iterator valid when the entry moves to the front.
    std::list<std::unique_ptr<TextureEntry>> lru;  // most recently requested first
    // Non-owning pointers into lru; any erase from lru must first RemoveFromBucket, or a bucket
    // keeps a dangling pointer.
    std::array<std::vector<TextureEntry*>, TextureManager::kBuckets> buckets;
    uint32_t loadOptions = 0;
    float progress = 0.0f;
    // Sum of Charge() over entries whose resident_ flag is set.
    uint64_t residentCharge = 0;
    std::filesystem::path graphicsDir;
    TextureLoader loader;
};

// At namespace scope, made before main: it outlives the exit handlers that
// start-up registers, which still release entries (fonts, the display).
ManagerState g_state;

ManagerState& M()
{
    return g_state;
}

// Case-insensitive match; casting to unsigned char keeps tolower defined for bytes above 127.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void RemoveFromBucket(TextureEntry* e)
{
    // Hashes the entry's current name, which must equal the name it was filed under in Find.
    auto& b = M().buckets[TextureManager::Bucket(e->Name())];
    b.erase(std::remove(b.begin(), b.end(), e), b.end());
}

int64_t FreeTextureMemory()
{
    // Clamped to INT64_MAX so before-minus-after differences fit a signed value.
    return int64_t(std::min<uint64_t>(Display::QueryVideoMemory().textureFree, uint64_t(INT64_MAX)));
}

// Takes a resident entry's charge off the total.
void Uncount(const TextureEntry& e)
{
    // The min stops the unsigned total wrapping below zero if charges ever disagree.
    if (e.Resident())
        M().residentCharge -= std::min(M().residentCharge, e.Charge());
}

bool LoadThroughReaders(const TextureLoadRequest& req, TextureLoadResult& res);

// The loader in use: the one set, else the image readers.
const TextureLoader& Loader()
{
    static const TextureLoader readers = LoadThroughReaders;
    // Falls back to the image readers whenever the set loader is empty.
    return M().loader ? M().loader : readers;
}

// The folder texture names resolve in: the one set, else the game's graphics directory.
std::optional<std::filesystem::path> GraphicsFolder()
{
    if (!M().graphicsDir.empty())
        return M().graphicsDir;
    return app::DataDirectories::Global().Folder(app::kGraphicsDirectory);
}

uint32_t Reduction()
{
    // The stronger of the global minimum and the display's current reduction level.
    return std::max(Display::GlobalMinimumReduction(), Display::TextureReductionLevel());
}

} // namespace

void TextureEntry::SetSurface(std::unique_ptr<gfx::Texture> surface)
{
    surface_ = std::move(surface);
    // A null surface clears the size to zero.
    width_ = surface_ ? surface_->Width() : 0;
    height_ = surface_ ? surface_->Height() : 0;
}

void TextureEntry::SetSize(uint32_t width, uint32_t height)
{
    // While a surface exists its own size wins, so this is ignored.
    if (surface_)
        return;
    width_ = width;
    height_ = height;
}

uint32_t TextureManager::Bucket(const std::string& name)
{
    uint32_t sum = 0;
    for (char c : name)
        sum += uint8_t(std::tolower(static_cast<unsigned char>(c)));
    // Folds case to match SameName, so "AB" and "ab" share a bucket; with 64 buckets,
    // 'a'(97)+'b'(98)=195 and 195&63=3. The mask only spreads names evenly when kBuckets is a
    // power of two.
    return sum & (kBuckets - 1);
}

TextureEntry* TextureManager::Find(const std::string& name, uint32_t tag)
{
    ManagerState& m = M();
    for (TextureEntry* e : m.buckets[Bucket(name)])
        if (SameName(e->name_, name)) {
            // A hit counts a reference and moves the entry to the front; a miss creates an entry
            // without touching its count, and its tag is set only then.
            ++e->useCount_;
            m.lru.splice(m.lru.begin(), m.lru, e->lru_);
            return e;
        }
    auto entry = std::make_unique<TextureEntry>();
    TextureEntry* e = entry.get();
    e->name_ = name;
    e->tag_ = tag;
    m.lru.push_front(std::move(entry));
    // Stored so later moves to the front need no search of the list.
    e->lru_ = m.lru.begin();
    // Names in a bucket are distinct, so their order there does not matter.
    m.buckets[Bucket(name)].push_back(e);
    return e;
}

void TextureManager::Use(TextureEntry* entry)
{
    if (!entry)
        return;
    ManagerState& m = M();
    // The entry is counted only if it is still filed in its name's bucket; otherwise its count is
    // reset to zero.
    for (TextureEntry* e : m.buckets[Bucket(entry->name_)])
        if (e == entry) {
            ++e->useCount_;
            m.lru.splice(m.lru.begin(), m.lru, e->lru_);
            return;
        }
    entry->useCount_ = 0;
}

void TextureManager::Unuse(TextureEntry* entry)
{
    // The count never drops below zero.
    if (entry && entry->useCount_ > 0)
        --entry->useCount_;
}

void TextureManager::LoadPending(const std::function<void(float)>& progress)
{
    ManagerState& m = M();
    // Lost surfaces are rebuilt first, so only entries still without a surface go on to load from
    // file.
    RestoreAll();
    // Taken in most-recent-first order, so the most recently requested textures load first.
    const std::vector<TextureEntry*> entries = InRecentOrder();
    std::optional<std::filesystem::path> folder; // looked up once a pass, when first needed
    bool folderLooked = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        TextureEntry* e = entries[i];
        // Reports i/n before each entry, e.g. 0.5 for the third of four; 1.0 is set only after the
        // loop.
        m.progress = float(i) / float(entries.size());
        if (progress)
            progress(m.progress);
        // Names beginning with a blank are the display's own textures.
        if (e->useCount_ <= 0 || e->surface_ || e->loadFailed_ || e->name_.empty() || e->name_[0] == ' ')
            continue;
        // A name from data never leaves the graphics folder.
        if (!folderLooked) {
            // Looked up only once some entry actually needs loading.
            folder = GraphicsFolder();
            folderLooked = true;
        }
        // With no folder, entries are skipped without being marked failed, so a later pass retries
        // them.
        if (!folder)
            continue;
        auto path = platform::ResolveDataPath(*folder, e->name_);
        if (!path) {
            // Marked failed, so later passes skip it until ReleaseAll clears the flag.
            e->loadFailed_ = true;
            continue;
        }
        TextureLoadRequest req;
        req.format = "sfWHOXOYBcAm";
        req.options = m.loadOptions | 5;
        req.path = *path;
        req.reduction = Reduction();
        // Lets the loader free one unused texture when it runs short of memory.
        req.freeOneTexture = [] { return TextureManager::ReleaseUnused(); };
        // memoryTaken_ is the drop in free texture memory across the load, e.g. 100 MB before and
        // 96 MB after gives 4 MB; frees made during the load can make it negative.
        const int64_t before = FreeTextureMemory();
        TextureLoadResult res;
        if (!Loader()(req, res) || !res.surface) {
            e->loadFailed_ = true;
            continue;
        }
        e->surface_ = std::move(res.surface);
        // A zero width or height in the result falls back to the surface's own.
        e->width_ = res.width ? res.width : e->surface_->Width();
        e->height_ = res.height ? res.height : e->surface_->Height();
        e->chargeSize_ = res.chargeSize;
        e->chargeFactor_ = res.chargeFactor;
        e->image_ = std::move(res.image);
        e->options_ = res.alphaBits;
        e->memoryTaken_ = before - FreeTextureMemory();
        UpdateResidency(*e);
    }
    m.progress = 1.0f;
}

bool TextureManager::ReleaseUnused()
{
    ManagerState& m = M();
    // Walks from the least recent end. It frees only the first unreferenced entry that holds a
    // surface, then returns at once, so the erased iterator is never reused.
    for (auto it = m.lru.end(); it != m.lru.begin();) {
        --it;
        TextureEntry& e = **it;
        if (e.useCount_ != 0 || !e.surface_)
            continue;
        Uncount(e);
        e.resident_ = false;
        e.surface_.reset();
        e.width_ = e.height_ = 0;
        e.chargeSize_ = e.chargeFactor_ = 0;
        e.memoryTaken_ = 0;
        e.image_.reset();
        // Kept entries stay listed without a surface so they can load again.
        if (!e.keep_) {
            RemoveFromBucket(&e);
            m.lru.erase(it);
        }
        return true;
    }
    return false;
}

void TextureManager::PurgeUnused()
{
    ManagerState& m = M();
    for (auto it = m.lru.begin(); it != m.lru.end();) {
        TextureEntry& e = **it;
        // Removes unreferenced, unkept entries with no surface, such as ones that failed or never
        // loaded.
        if (e.useCount_ == 0 && !e.keep_ && !e.surface_) {
            RemoveFromBucket(&e);
            it = m.lru.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureManager::FreeAllUnused()
{
    // Frees surfaces one at a time until none is left to free, then purges the surfaceless
    // leftovers.
    while (ReleaseUnused()) {
    }
    PurgeUnused();
}

void TextureManager::ReleaseAll()
{
    for (auto& p : M().lru) {
        TextureEntry& e = *p;
        // Entries whose names start with a blank are skipped. The others keep their image_ and
        // charge sizes, and their failure flag is cleared so they are retried.
        if (e.name_.size() && e.name_[0] == ' ')
            continue;  // the display releases its own
        Uncount(e);
        e.resident_ = false;
        e.surface_.reset();
        e.width_ = e.height_ = 0;
        e.memoryTaken_ = 0;
        e.loadFailed_ = false;
    }
}

void TextureManager::RestoreAll()
{
    ManagerState& m = M();
    for (auto& p : m.lru) {
        TextureEntry& e = *p;
        // Skips unreferenced entries and ones with nothing to rebuild from.
        if (e.useCount_ <= 0 || (!e.surface_ && !e.image_))
            continue;
        // A surface that is not lost needs no work; an entry emptied by ReleaseAll falls through
        // and is rebuilt from its image.
        if (e.surface_ && !e.surface_->IsLost())
            continue;
        const int64_t before = FreeTextureMemory();
        bool done = false;
        // The first try restores the existing surface in place and refills it from the kept image
        // through the target.
        if (e.surface_ && e.surface_->Restore() && e.image_) {
            TextureLoadRequest req;
            req.format = "rWHftcA";
            req.options = m.loadOptions;
            req.image = e.image_;
            req.target = e.surface_.get();
            req.reduction = Reduction();
            TextureLoadResult res;
            done = Loader()(req, res);
        }
        // Otherwise the surface is dropped and a new one built from the image. If that also fails,
        // the entry has no surface and no failure flag, so LoadPending then loads it from file.
        if (!done) {
            Uncount(e);
            e.resident_ = false;
            e.surface_.reset();
            if (e.image_) {
                TextureLoadRequest req;
                req.format = "rWHfcmA";
                req.options = m.loadOptions;
                req.image = e.image_;
                req.reduction = Reduction();
                req.freeOneTexture = [] { return TextureManager::ReleaseUnused(); };
                TextureLoadResult res;
                if (Loader()(req, res) && res.surface) {
                    e.surface_ = std::move(res.surface);
                    e.width_ = e.surface_->Width();
                    e.height_ = e.surface_->Height();
                    // Charge values change only when the result reports a nonzero size.
                    if (res.chargeSize)
                        e.chargeSize_ = res.chargeSize, e.chargeFactor_ = res.chargeFactor;
                }
            }
        }
        e.memoryTaken_ = before - FreeTextureMemory();
        UpdateResidency(e);
    }
}

void TextureManager::UpdateResidency(TextureEntry& e)
{
    // GL keeps every texture it has in the card's own memory.
    const bool local = e.surface_ != nullptr;
    // The total changes only when residency flips, so repeated calls never double count.
    if (local != e.resident_) {
        if (local)
            M().residentCharge += e.Charge();
        else
            M().residentCharge -= std::min(M().residentCharge, e.Charge());
        e.resident_ = local;
    }
    Display::ChooseTextureDetail();
}

void TextureManager::UpdateLoadFlags()
{
    // Recomputed on each call: the bit is set only with shared memory and the rounding option both
    // on.
    if ((Display::Caps().flags & kCapsSharedMemory) && Display::Options().roundToPowerOfTwo)
        M().loadOptions |= kRoundToPowerOfTwo;
    else
        M().loadOptions &= ~kRoundToPowerOfTwo;
}

uint64_t TextureManager::ResidentCharge()
{
    return M().residentCharge;
}

uint32_t TextureManager::LoadOptions()
{
    return M().loadOptions;
}

float TextureManager::Progress()
{
    return M().progress;
}

size_t TextureManager::Count()
{
    return M().lru.size();
}

std::vector<TextureEntry*> TextureManager::InRecentOrder()
{
    std::vector<TextureEntry*> out;
    // Raw pointers stay valid only until their entries are erased.
    for (auto& p : M().lru)
        out.push_back(p.get());
    return out;
}

void TextureManager::SetGraphicsDirectory(const std::filesystem::path& dir)
{
    M().graphicsDir = dir;
}

void TextureManager::SetLoader(TextureLoader loader)
{
    M().loader = std::move(loader);
}

namespace {

// Matches the reader callback's signature, ignores its context and frees at most one texture.
void FreeOneForLoader(void*)
{
    TextureManager::ReleaseUnused();
}

bool LoadThroughReaders(const TextureLoadRequest& req, TextureLoadResult& res)
{
    uint32_t width = 0, height = 0, imageWidth = 0, imageHeight = 0, alpha = 0;
    ve::ImageReader* kept = nullptr;
    gfx::Surface* surface = nullptr;
    if (!req.path.empty()) {
        const std::string path = req.path.string();
        surface = ve::TextureLoader::LoadTexture("sfWHOXOYBcAm", path.c_str(), req.options, &width, &height,
                                                 &imageWidth, &imageHeight, &kept, &FreeOneForLoader,
                                                 static_cast<void*>(nullptr), &alpha, req.reduction);
    } else if (req.image) {
        // Rebuilt from the kept image; a target gets the new pixels copied in.
        surface = ve::TextureLoader::LoadTexture("rWHfcmA", static_cast<ve::ImageReader*>(req.image.get()), &width,
                                                 &height, req.options, &FreeOneForLoader, static_cast<void*>(nullptr),
                                                 req.reduction, &alpha);
    }
    if (!surface)
        return false;
    bool ok;
    // With a target, the pixels are copied into the existing texture and res is left untouched.
    if (req.target) {
        ok = req.target->CopyFrom(*surface);
    } else {
        res.surface = gfx::Texture::FromSurface(*surface);
        ok = res.surface != nullptr;
        res.width = width;
        res.height = height;
        // Charged in kilobytes.
        res.chargeSize = res.surface ? uint32_t(res.surface->Bytes() >> 10) : 0;
        res.chargeFactor = 4096;
        res.alphaBits = alpha;
        if (kept)
            res.image = std::shared_ptr<void>(kept, [](void* p) { ve::TextureLoader::Release(static_cast<ve::ImageReader*>(p)); });
    }
    // The intermediate surface is released whether or not the copy or conversion succeeded.
    surface->Release();
    if (!res.image && kept && !req.target)
        ve::TextureLoader::Release(kept);
    return ok;
}

} // namespace

TextureLoader TextureManager::ImageFileLoader()
{
    return LoadThroughReaders;
}

void TextureManager::Clear()
{
    ManagerState& m = M();
    // Destroys every entry, so all pointers returned earlier become invalid.
    m.lru.clear();
    for (auto& b : m.buckets)
        b.clear();
    m.residentCharge = 0;
    m.progress = 0;
}
