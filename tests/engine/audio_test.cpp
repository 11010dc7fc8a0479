/*
 * Checks audio sources through the record they keep of each play, and through their playing flag,
 * with no sound needed. The tests add clips to the world, start them as one-shots or as the
 * source's own clip, and step frames to let time pass. The audio module counts plays by clip name.
 * Clips have set lengths, so the moment at which playing should end can be worked out.
 */
#include "engine/render/audio.h"

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using engine::AudioClip;
using engine::AudioSource;
using engine::LogLevel;

class AudioTest : public test::WorldTest {
protected:
    // The world owns the clip, and the reference handed back lets a test give it to a source.
    engine::Ref<AudioClip> Clip(const char* name, float length) {
        auto c = std::make_unique<AudioClip>();
        c->name = name;
        c->length = length;
        return engine::Ref<AudioClip>(static_cast<AudioClip*>(&World().AddAsset(std::move(c))));
    }
    // The object's name matters, because play records report it as their source.
    AudioSource& Source(const char* name) {
        auto& s = Spawn(name).AddComponent<AudioSource>();
        return s;
    }
};

// Plays are spread over two frames so that the recorded frame numbers differ.
TEST_F(AudioTest, OneShotsAreRecordedWithTheirVolumeAndFrame) {
    auto click = Clip("LockClick", 0.2f), fail = Clip("LockFail", 0.4f);
    auto& s = Source("Lock");
    s.volume = 0.8f;
    Step();
    s.PlayOneShot(click);
    Step();
    s.PlayOneShot(fail, 0.5f);
    s.PlayOneShot(click);
    const auto& plays = s.Plays();
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].clip, "LockClick");
    EXPECT_FLOAT_EQ(plays[0].volume, 0.8f);
    EXPECT_TRUE(plays[0].oneShot);
    EXPECT_EQ(plays[0].frame, 1u);
    EXPECT_EQ(plays[1].clip, "LockFail");
    // The recorded volume is the source volume times the one-shot scale, 0.8 * 0.5 = 0.4. Without
    // a scale it is the plain 0.8.
    EXPECT_FLOAT_EQ(plays[1].volume, 0.4f);
    EXPECT_EQ(plays[1].frame, 2u);
    EXPECT_EQ(plays[2].source, "Lock");
    EXPECT_FALSE(s.isPlaying());  // one-shots leave the source's own clip alone
    auto& audio = World().Module<engine::AudioModule>();
    // The flag selects one-shots or normal plays, so the same clip counts 2 for one and 0 for the
    // other.
    EXPECT_EQ(audio.CountPlays("LockClick", true), 2);
    EXPECT_EQ(audio.CountPlays("LockClick", false), 0);
}

TEST_F(AudioTest, OneShotWithoutAClipOrOnADisabledSourcePlaysNothing) {
    auto click = Clip("LockClick", 0.2f);
    auto& s = Source("Lock");
    s.PlayOneShot(nullptr);
    EXPECT_TRUE(Logged(LogLevel::Warning, "PlayOneShot without a clip"));
    s.SetEnabled(false);
    s.PlayOneShot(click);
    s.Play();
    // One warning comes from each of the two calls. Play gives this one even though the source has
    // no clip.
    EXPECT_EQ(CountLogs(LogLevel::Warning, "cannot play while disabled"), 2);
    EXPECT_TRUE(s.Plays().empty());
}

TEST_F(AudioTest, PlayRunsForTheClipLengthInRealTimeAndLoopsUntilStopped) {
    auto music = Clip("Music", 0.5f);
    auto& s = Source("Radio");
    s.clip = music;
    s.Play();
    EXPECT_TRUE(s.isPlaying());
    ASSERT_EQ(s.Plays().size(), 1u);
    EXPECT_FALSE(s.Plays()[0].oneShot);
    World().SetTimeScale(0);  // audio does not follow the time scale
    // Four frames of 0.1 s stay below the 0.5 s length, and the two after them go past it.
    StepFor(0.4f, 0.1f);
    EXPECT_TRUE(s.isPlaying());
    StepFor(0.2f, 0.1f);
    EXPECT_FALSE(s.isPlaying());

    s.loop = true;
    s.Play();
    // Lasts four times the clip length, long enough to have ended without looping.
    StepFor(2.f, 0.1f);
    EXPECT_TRUE(s.isPlaying());
    s.Stop();
    EXPECT_FALSE(s.isPlaying());
    // There is one record per call to Play, so the repeats of the loop add none.
    EXPECT_EQ(s.Plays().size(), 2u);

    // Disabling stops it, enabling plays it again (play on awake); without a clip nothing plays.
    s.Play();
    s.SetEnabled(false);
    EXPECT_FALSE(s.isPlaying());
    s.SetEnabled(true);
    EXPECT_TRUE(s.isPlaying());
    s.clip = nullptr;
    // The source was playing until now, so a Play without a clip also ends what was running.
    s.Play();
    EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioTest, SceneSourcePlaysOnAwakeWhenAsked) {
    ASSERT_EQ(LoadScene(R"({
      "assets": [ { "name": "Hum", "type": "AudioClip", "fields": { "length": 3 } } ],
      "objects": [
        { "name": "Fridge", "components": [ { "type": "AudioSource", "fields": { "clip": { "asset": "Hum" },
            "pitch": 0.9, "volume": 0.3, "loop": true } } ] },
        { "name": "Lock", "components": [ { "type": "AudioSource", "fields": { "clip": { "asset": "Hum" }, "playOnAwake": false } } ] } ] })"),
              "");
    auto* fridge = World().Find("Fridge")->GetComponent<AudioSource>();
    auto* lock = World().Find("Lock")->GetComponent<AudioSource>();
    // No frame is stepped after the load. The scene does not mention playOnAwake for this source,
    // so it is on by default.
    EXPECT_TRUE(fridge->isPlaying());
    EXPECT_FLOAT_EQ(fridge->pitch, 0.9f);
    ASSERT_EQ(fridge->Plays().size(), 1u);
    EXPECT_FLOAT_EQ(fridge->Plays()[0].volume, 0.3f);
    EXPECT_FALSE(lock->isPlaying());
    EXPECT_TRUE(lock->Plays().empty());
    // The same source as above, used here because its text leaves out pitch, volume and loop and
    // so shows the defaults.
    auto* plain = World().Find("Lock")->GetComponent<AudioSource>();
    EXPECT_FLOAT_EQ(plain->pitch, 1.f);
    EXPECT_FLOAT_EQ(plain->volume, 1.f);
    EXPECT_FALSE(plain->loop);
}

}  // namespace
