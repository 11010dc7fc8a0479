#pragma once
// Audio sources and clips. Nothing is heard: every play is recorded so that tests can read it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

class AudioClip final : public Asset {
public:
    float length = 0.f;  // seconds

    static void Reflect(Reflector<AudioClip>& r);
};

class AudioSource;

struct AudioPlay {
    std::string clip;    // the clip's name
    float volume = 1.f;  // the source's volume, times the volume scale of a one-shot
    bool oneShot = false;
    uint64_t frame = 0;
    std::string source;  // the source object's path
};

class AudioSource final : public Component {
public:
    Ref<AudioClip> clip;
    float pitch = 1.f;
    float volume = 1.f;
    bool loop = false;
    bool playOnAwake = true;

    // Plays `clip` from its start; without a clip nothing plays.
    void Play();
    void Stop();
    // Plays a clip over whatever plays, at volume × volumeScale; it leaves isPlaying alone.
    void PlayOneShot(const Ref<AudioClip>& oneShot, float volumeScale = 1.f);
    bool isPlaying() const { return playing_; }
    float time() const { return time_; }  // seconds into the clip

    // Every play of this source, in order.
    const std::vector<AudioPlay>& Plays() const { return plays_; }

    static void Reflect(Reflector<AudioSource>& r);

private:
    friend class AudioModule;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Record(const AudioClip& c, float v, bool oneShot);
    void Advance(float realDt);

    std::vector<AudioPlay> plays_;
    bool playing_ = false;
    float time_ = 0;
};

// Runs the playing sources' clocks (audio ignores the time scale) and keeps every play of the world.
class AudioModule final : public WorldModule {
public:
    explicit AudioModule(World& world) : world_(world) {}
    void EndFrame() override;
    void Add(AudioSource& s);

    const std::vector<AudioPlay>& Plays() const { return plays_; }
    int CountPlays(std::string_view clip, bool oneShot) const;

private:
    friend class AudioSource;
    World& world_;
    std::vector<Ref<AudioSource>> sources_;
    std::vector<AudioPlay> plays_;
};

void RegisterAudioTypes();

}  // namespace engine
