// The named-texture table: look-up, use counts, recency, loading in one pass
// from the graphics folder only, and freeing under memory pressure.
#include <fstream>

#include "Veapi/screenshot.h"
#include "app/directories.h"
#include "display_fixture.h"
#include "texture_support.h"

namespace {

using displaytest::ColourLoader;
using displaytest::DisplayTest;
using displaytest::TempDir;

class TextureManagerTest : public DisplayTest {
protected:
    // Makes a graphics folder with three files at its top, one in Bitmaps, and one file outside
    // the folder for the path test. The directory and loader are set before Start.
    void SetUp() override
    {
        DisplayTest::SetUp();
        dir_ = std::make_unique<TempDir>();
        std::filesystem::create_directories(dir_->Path() / "graphics" / "Bitmaps");
        for (const char* name : {"ff0000.bmp", "00ff00.bmp", "0000ff.bmp", "Bitmaps/ffffff.bmp"})
            std::ofstream(dir_->Path() / "graphics" / name) << "x";
        std::ofstream(dir_->Path() / "123456.bmp") << "outside the graphics folder";
        TextureManager::SetGraphicsDirectory(dir_->Path() / "graphics");
        TextureManager::SetLoader(loader_.Loader());
        Start();
    }
    void TearDown() override
    {
        // The display is torn down before the temporary folder that holds its files is removed.
        DisplayTest::TearDown();
        dir_.reset();
    }
    std::unique_ptr<TempDir> dir_;
    ColourLoader loader_;
};

TEST_F(TextureManagerTest, NamesDifferingInCaseAreOneEntry)
{
    const size_t before = TextureManager::Count();
    // The tag comes from the first Find, and the name keeps the first spelling. The second Find
    // adds a use to the same entry.
    TextureEntry* a = TextureManager::Find("Bitmaps\\FFFFFF.bmp", 7);
    TextureEntry* b = TextureManager::Find("bitmaps\\ffffff.BMP");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(a->Tag(), 7u);
    EXPECT_EQ(a->Name(), "Bitmaps\\FFFFFF.bmp");
    EXPECT_EQ(TextureManager::Count(), before + 1);
    EXPECT_EQ(TextureManager::Bucket("AB"), TextureManager::Bucket("ab"));
    // Buckets sum the lower-cased characters: 'a' + 'b' = 97 + 98 = 195, and 195 & 63 = 3.
    EXPECT_EQ(TextureManager::Bucket("ab"), uint32_t('a' + 'b') & 63u);
}

TEST_F(TextureManagerTest, RecentRequestsComeFirst)
{
    TextureEntry* a = TextureManager::Find("ff0000.bmp");
    TextureEntry* b = TextureManager::Find("00ff00.bmp");
    EXPECT_EQ(TextureManager::InRecentOrder()[0], b);
    // A Find under a differently cased name still moves the entry to the front.
    TextureManager::Find("FF0000.bmp");
    EXPECT_EQ(TextureManager::InRecentOrder()[0], a);
    EXPECT_EQ(TextureManager::InRecentOrder()[1], b);
}

TEST_F(TextureManagerTest, TableSizeStandsOnlyUntilTheImageLoads)
{
    TextureEntry* t = TextureManager::Find("ff0000.bmp");
    // With no surface yet, SetSize sets the reported width and height.
    t->SetSize(64, 32);
    EXPECT_EQ(t->Width(), 64u);
    EXPECT_EQ(t->Height(), 32u);
    TextureManager::LoadPending();
    ASSERT_NE(t->Surface(), nullptr);
    // Once loaded, the surface's width of 8 replaces the table size, and later SetSize calls do
    // not change it.
    EXPECT_EQ(t->Width(), 8u);  // the image's own
    t->SetSize(64, 32);
    EXPECT_EQ(t->Width(), 8u) << "a loaded surface keeps its size";
}

TEST_F(TextureManagerTest, LoadPendingLoadsUsedEntriesFromTheGraphicsFolder)
{
    TextureEntry* used = TextureManager::Find("ff0000.bmp");
    TextureEntry* sub = TextureManager::Find("BITMAPS\\FFFFFF.BMP");
    TextureEntry* unused = TextureManager::Find("00ff00.bmp");
    // With its use count at 0 this entry is skipped by the load pass. The file with no match on
    // disk is left without a surface.
    unused->Unuse();
    TextureEntry* missing = TextureManager::Find("abcdef.bmp");
    std::vector<float> progress;
    TextureManager::LoadPending([&](float f) { progress.push_back(f); });
    ASSERT_NE(used->Surface(), nullptr);
    ASSERT_NE(sub->Surface(), nullptr);
    EXPECT_EQ(unused->Surface(), nullptr);
    EXPECT_EQ(missing->Surface(), nullptr);
    EXPECT_EQ(used->Width(), 8u);
    EXPECT_TRUE(used->Resident());
    // 256 is charged for each of the two loaded entries.
    EXPECT_EQ(TextureManager::ResidentCharge(), 2 * 256u);
    EXPECT_EQ(loader_.loads, 2);
    // Every entry reports its place, the null texture of the display included.
    ASSERT_EQ(progress.size(), TextureManager::Count());
    EXPECT_EQ(progress.front(), 0.0f);
    EXPECT_EQ(TextureManager::Progress(), 1.0f);
    // A second pass has nothing left to load.
    TextureManager::LoadPending();
    EXPECT_EQ(loader_.loads, 2);
}

// A missing or unreadable file is tried once: every later pass (each liquid
// or decal added in play runs one) would read it again. Released textures
// (a lost display) are all tried afresh.
TEST_F(TextureManagerTest, AFileThatFailsIsTriedAgainOnlyAfterTheTexturesAreReleased)
{
    // A folder under a file name, so the path exists but the loader refuses it.
    std::filesystem::create_directories(dir_->Path() / "graphics" / "broken.bmp"); // not a file
    int attempts = 0;
    TextureManager::SetLoader([&, good = loader_.Loader()](const TextureLoadRequest& req, TextureLoadResult& res) {
        ++attempts;
        return req.path.filename() != "broken.bmp" && good(req, res);
    });
    TextureEntry* broken = TextureManager::Find("broken.bmp");
    TextureEntry* missing = TextureManager::Find("abcdef.bmp");
    TextureEntry* good = TextureManager::Find("ff0000.bmp");
    for (int pass = 0; pass < 3; ++pass)
        TextureManager::LoadPending();
    // The missing file never reaches the loader, and later passes do not retry the broken one.
    EXPECT_EQ(attempts, 2); // the broken file and the good one, once each
    EXPECT_EQ(broken->Surface(), nullptr);
    EXPECT_EQ(missing->Surface(), nullptr);
    ASSERT_NE(good->Surface(), nullptr);

    TextureManager::ReleaseAll();
    TextureManager::LoadPending();
    // ReleaseAll clears the failure mark, so the broken file reaches the loader again. The missing
    // one still does not.
    EXPECT_EQ(attempts, 4); // the good one rebuilt from its image, the broken one read again
}

TEST_F(TextureManagerTest, NamesFromDataStayInsideTheGraphicsFolder)
{
    const std::string outside = (dir_->Path() / "123456.bmp").string();
    // Relative ".." paths in either slash style, and an absolute path, all point outside the
    // graphics folder. None of them reaches the loader.
    const char* names[] = {"..\\123456.bmp", "../123456.bmp", "bitmaps\\..\\..\\123456.bmp", outside.c_str()};
    for (const char* name : names)
        TextureManager::Find(name);
    TextureManager::LoadPending();
    EXPECT_EQ(loader_.loads, 0);
    for (const char* name : names)
        EXPECT_EQ(TextureManager::Find(name)->Surface(), nullptr) << name;
}

TEST_F(TextureManagerTest, ReleaseUnusedFreesOneSurfaceLeastRecentFirst)
{
    TextureEntry* oldest = TextureManager::Find("ff0000.bmp");
    TextureEntry* kept = TextureManager::Find("00ff00.bmp");
    TextureEntry* newest = TextureManager::Find("0000ff.bmp");
    TextureManager::LoadPending();
    // A raised keep lets the entry outlive its last use.
    kept->RaiseKeep();
    oldest->Unuse();
    kept->Unuse();
    newest->Unuse();
    const size_t count = TextureManager::Count();

    // Each call frees one surface, least recent first. The oldest entry has no keep, so its table
    // entry goes too.
    ASSERT_TRUE(TextureManager::ReleaseUnused());
    EXPECT_EQ(TextureManager::Count(), count - 1);  // the oldest is gone with its entry
    EXPECT_NE(newest->Surface(), nullptr);
    EXPECT_NE(kept->Surface(), nullptr);

    ASSERT_TRUE(TextureManager::ReleaseUnused());
    // The kept entry loses its surface and image but stays in the table.
    EXPECT_EQ(kept->Surface(), nullptr);  // kept: only the surface goes
    EXPECT_FALSE(kept->HasImage());
    EXPECT_EQ(TextureManager::Count(), count - 1);
    EXPECT_NE(newest->Surface(), nullptr);

    ASSERT_TRUE(TextureManager::ReleaseUnused());
    // The third call frees the newest entry. With nothing left, the fourth returns false.
    EXPECT_FALSE(TextureManager::ReleaseUnused());
    EXPECT_EQ(TextureManager::ResidentCharge(), 0u);
}

TEST_F(TextureManagerTest, PurgeRemovesOnlyUnusedEntriesWithoutSurface)
{
    TextureEntry* loaded = TextureManager::Find("ff0000.bmp");
    TextureManager::LoadPending();
    loaded->Unuse();
    TextureManager::Find("never-loaded.bmp")->Unuse();
    TextureEntry* keep = TextureManager::Find("keep.bmp");
    keep->RaiseKeep();
    keep->Unuse();
    const size_t count = TextureManager::Count();
    TextureManager::PurgeUnused();
    // Only the unused entry that never loaded is removed. The loaded entry and the kept entry
    // stay.
    EXPECT_EQ(TextureManager::Count(), count - 1);
    EXPECT_NE(loaded->Surface(), nullptr);
}

TEST_F(TextureManagerTest, ReleaseAllKeepsEntriesAndImages)
{
    TextureEntry* t = TextureManager::Find("ff0000.bmp");
    TextureManager::LoadPending();
    const size_t count = TextureManager::Count();
    TextureManager::ReleaseAll();
    EXPECT_EQ(t->Surface(), nullptr);
    // A released entry reports width 0 but keeps its image, so RestoreAll rebuilds it without
    // reading the file.
    EXPECT_EQ(t->Width(), 0u);
    EXPECT_TRUE(t->HasImage());
    EXPECT_FALSE(t->Resident());
    EXPECT_EQ(TextureManager::ResidentCharge(), 0u);
    EXPECT_EQ(TextureManager::Count(), count);
    TextureManager::RestoreAll();
    ASSERT_NE(t->Surface(), nullptr);
    EXPECT_EQ(loader_.rebuilds, 1);
    EXPECT_EQ(TextureManager::ResidentCharge(), 256u);
}

TEST_F(TextureManagerTest, LoadFlagsFollowSharedMemoryAndThePowerOfTwoOption)
{
    struct Case {
        bool shared, powerOfTwo, expected;
    };
    // The power-of-two flag is set only when the display has shared memory and the option is on.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        if (c.shared)
            Display::Caps().flags |= kCapsSharedMemory;
        else
            Display::Caps().flags &= ~kCapsSharedMemory;
        Display::Options().roundToPowerOfTwo = c.powerOfTwo;
        TextureManager::UpdateLoadFlags();
        EXPECT_EQ((TextureManager::LoadOptions() & TextureManager::kRoundToPowerOfTwo) != 0, c.expected);
    }
}

} // namespace

namespace {

class ImageFileTextures : public displaytest::DisplayTest {};

// An 8 x 8 picture, left half red and right half blue, as a 24-bit BMP.
void WriteHalvesBmp(const std::filesystem::path& file)
{
    // Four bytes per pixel in 32-byte rows: byte 0 is blue, byte 2 is red, and the left four
    // columns are red.
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &pixels[size_t(y * 32 + x * 4)];
            p[0] = x < 4 ? 0 : 255;  // blue
            p[1] = 0;
            p[2] = x < 4 ? 255 : 0;  // red
        }
    const ColourPacking unused{};
    const auto bmp = EncodeScreenBmp(pixels.data(), 32, 8, 8, 32, unused);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

TEST_F(ImageFileTextures, LoadDrawLoseAndRestore)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "graphics" / "bitmaps");
    WriteHalvesBmp(dir.Path() / "graphics" / "bitmaps" / "halves.bmp");
    TextureManager::SetGraphicsDirectory(dir.Path() / "graphics");
    TextureManager::SetLoader(TextureManager::ImageFileLoader());
    Start(640, 480, 32);
    TextureEntry* t = TextureManager::Find("Bitmaps\\Halves.BMP");
    TextureManager::LoadPending();
    ASSERT_NE(t->Surface(), nullptr);
    EXPECT_EQ(t->Width(), 8u);
    EXPECT_TRUE(t->HasImage());

    auto draw = [&] {
        struct V {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u, v;
        };
        // The 64-pixel quad spans uv 0 to 1, so each texel covers 8 pixels. x = 8 falls in the red
        // half and x = 56 in the blue half.
        const V quad[] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {64, 0, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0},
                          {64, 64, 0.5f, 1, 0xFFFFFFFF, 0, 1, 1}, {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
        ASSERT_TRUE(Display::BeginScene());
        Display::Clear();
        ASSERT_TRUE(Display::SetStageTexture(t, 0));
        ASSERT_TRUE(Display::Device()->DrawPrimitive(gfx::Primitive::TriangleFan, gfx::kFvfTLVertex, quad, 4));
        Display::EndFrame(nullptr, nullptr);
    };
    draw();
    // Texels are filtered, so look well inside each half.
    EXPECT_EQ(ScreenPixel(8, 32) & 0xF8F8F8, 0xF80000u);
    EXPECT_EQ(ScreenPixel(56, 32) & 0xF8F8F8, 0x0000F8u);

    // After a simulated surface loss, the restore rebuilds the surface from the kept image.
    Display::ReleaseDeviceObjects();
    gfx::SimulateSurfaceLoss();
    Display::RestoreDeviceObjects();
    ASSERT_NE(t->Surface(), nullptr);
    draw();
    EXPECT_EQ(ScreenPixel(8, 32) & 0xF8F8F8, 0xF80000u);
    EXPECT_EQ(ScreenPixel(56, 32) & 0xF8F8F8, 0x0000F8u);
}

} // namespace

namespace {

TEST_F(ImageFileTextures, DefaultsToTheGraphicsDirectoryAndTheImageReaders)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "Graphics" / "bitmaps");
    WriteHalvesBmp(dir.Path() / "Graphics" / "bitmaps" / "halves.bmp");
    app::DataDirectories& dirs = app::DataDirectories::Global();
    dirs.Clear();
    dirs.SetStartDirectory(dir.Path());
    dirs.SetPath(app::kGraphicsDirectory, "graphics");
    // An empty directory makes the manager fall back to the data directories' graphics path.
    TextureManager::SetGraphicsDirectory({});
    Start(640, 480, 32);
    TextureEntry* t = TextureManager::Find("bitmaps\\halves.bmp");
    TextureManager::LoadPending();
    // The global directories are reset before the assertions, so a failing ASSERT does not leave
    // them set for other tests.
    dirs.Clear();
    dirs.SetStartDirectory({});
    ASSERT_NE(t->Surface(), nullptr);
    EXPECT_EQ(t->Width(), 8u);
}

} // namespace

namespace {

TEST(TextureManagerUse, BindsEntriesOfTheTableOnly)
{
    TextureManager::Clear();
    TextureEntry* older = TextureManager::Find("older.bmp");
    TextureManager::Find("newer.bmp");
    TextureEntry stray;  // never entered in the table
    stray.Use();
    stray.Use();

    // Use on a table entry adds a use and moves it to the front. On an entry outside the table,
    // the use count checked below is 0.
    TextureManager::Use(older);
    EXPECT_EQ(older->UseCount(), 2);
    EXPECT_EQ(TextureManager::InRecentOrder().front(), older);  // moved to the front
    TextureManager::Use(&stray);
    EXPECT_EQ(stray.UseCount(), 0);

    const struct {
        int32_t start, after;
    } unuses[] = {{2, 1}, {1, 0}, {0, 0}};
    for (const auto& u : unuses) {
        ASSERT_EQ(older->UseCount(), u.start);
        TextureManager::Unuse(older);
        EXPECT_EQ(older->UseCount(), u.after);
    }
    TextureManager::Clear();
}

// What the loader reports of a texture's alpha is kept on its entry: the
// manager loads with a colour key, so a keyed texture is translucent.
TEST_F(ImageFileTextures, AlphaOfTheLoadedFormatMarksTheTextureTranslucent)
{
    struct Case {
        const char* fixture;
        bool translucent;
    };
    const Case cases[] = {
        {"bmp_24bit_3x2.bmp", true},
        {"bmp_8bit_4x2.bmp", true},
    };
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "graphics");
    for (const Case& c : cases)
        std::filesystem::copy_file(texture_test::Fixture(c.fixture), dir.Path() / "graphics" / c.fixture);
    TextureManager::SetGraphicsDirectory(dir.Path() / "graphics");
    TextureManager::SetLoader(TextureManager::ImageFileLoader());
    Start(640, 480, 32);
    std::vector<TextureEntry*> entries;
    for (const Case& c : cases)
        entries.push_back(TextureManager::Find(c.fixture));
    TextureManager::LoadPending();
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_NE(entries[i]->Surface(), nullptr) << cases[i].fixture;
        // A non-zero Options value marks the entry translucent. Both fixtures are loaded with a
        // colour key, so both expect true.
        EXPECT_EQ(entries[i]->Options() != 0, cases[i].translucent) << cases[i].fixture;
    }
}

} // namespace
