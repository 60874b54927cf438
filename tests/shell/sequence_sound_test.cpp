// Sequence sounds reach the global sound system once the shell's hook is in,
// and their voices follow the object that played them.
#include <gtest/gtest.h>

#include "Veapi/model_support.h"
#include "shell/engine_calls.h"
#include "media/recording_sound_system.h"

namespace {

using namespace modeltest;

// Passed by address to PlaySequence, which is told there is one such value.
constexpr int32_t kNormal = 0x10000;
// Used both as the id asked of AddSound and as the sound the sequence names; SetUp asserts that
// AddSound hands back this same id, so the recorded start can be compared against it.
constexpr int32_t kStep = 7;

class SequenceSounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequencePlayer::SetTicksPerSecond(1000);
        auto owned = std::make_unique<RecordingSoundSystem>();
        // The raw pointer is taken before ownership moves into the global slot, and it stays
        // usable until SoundSystem::Shutdown in TearDown.
        sound_ = owned.get();
        SoundSystem::Install(std::move(owned));
        ASSERT_EQ(sound_->AddSound(kStep, "step"), kStep);
    }
    void TearDown() override
    {
        SoundSystem::Shutdown();
        // Clearing the hook undoes EngineCalls::InstallSequenceSounds, so a later test never sends
        // sequence sounds to the system just shut down.
        SequencePlayer::SetSoundHook({});
        // Returns the tick rate to 0 so that the 1000 set in SetUp does not carry into other
        // tests.
        SequencePlayer::SetTicksPerSecond(0);
    }
    RecordingSoundSystem* sound_ = nullptr;  // owned by the global slot
};

TEST_F(SequenceSounds, PlayThroughTheSoundSystemAtTheObject)
{
    std::vector<std::unique_ptr<Sequence>> seq;
    seq.push_back(MakeSequence(0, 1000, {{0, {0, 0, 0}, 0}, {500, {1, 0, 0}, 0}}));
    // The sound's time of 300 lies between the updates at 200 and 400, so the first update must
    // start nothing and the second must start exactly one voice.
    seq[0]->sounds_ = {{300, kStep}};
    HierarchyRef model(MakeNode("walker", MakeSet(std::move(seq))));
    ObjectRef object(VeObject::FromHierarchy(model.h, false));
    object->placement_.SetPosition({3, 0, 4});
    EngineCalls::InstallSequenceSounds();
    object->PlaySequence(0, &kNormal, 1, 0, nullptr, 0, true);

    object->UpdateSequences(200, DrawFlag::kSequencesGetObject);
    EXPECT_TRUE(sound_->starts.empty()) << "before the sound's time";
    object->UpdateSequences(400, DrawFlag::kSequencesGetObject);
    ASSERT_EQ(sound_->starts.size(), 1u);
    EXPECT_EQ(sound_->starts[0].sound, kStep);
    const Voice* voice = sound_->VoiceAt(sound_->starts[0].voice);
    ASSERT_TRUE(voice && voice->emitter);
    // The object moves only after the voice has started, so the check proves the emitter reads the
    // object's current position rather than the position at the start.
    object->placement_.SetPosition({-1, 2, 5});
    EXPECT_EQ(voice->emitter->SoundPosition(), Vec3(-1, 2, 5));
}

} // namespace
