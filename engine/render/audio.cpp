/*
 * Models sound playback as clip time plus a log of plays; nothing here outputs audio. A source
 * joins the world's AudioModule in Awake, and Play or PlayOneShot records each accepted play in
 * both the source's own list and the module's. The module's EndFrame then moves the sources' time
 * forward, which ends or wraps their clips.
 */
#include "engine/render/audio.h"

#include <algorithm>
#include <cmath>

#include "engine/core/registry.h"

namespace engine {

void AudioClip::Reflect(Reflector<AudioClip>& r) { r.Field("length", &AudioClip::length); }

void AudioSource::Awake() { GetWorld().Module<AudioModule>().Add(*this); }

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::Record(const AudioClip& c, float v, bool oneShot) {
    AudioPlay p{c.name, v, oneShot, GetWorld().FrameCount(), Owner().Path()};
    // Copied here first, because the next line moves `p` away.
    plays_.push_back(p);
    GetWorld().Module<AudioModule>().plays_.push_back(std::move(p));
}

void AudioSource::Play() {
    HL_WARN_RETURN_IF(!IsActiveAndEnabled(), "AudioSource on \"{}\": cannot play while disabled", Owner().Path());
    if (!clip) {
        Stop();
        return;
    }
    // Playing again while already playing restarts from 0 and logs another play.
    playing_ = true;
    time_ = 0;
    Record(*clip, volume, false);
}

void AudioSource::Stop() {
    playing_ = false;
    time_ = 0;
}

void AudioSource::PlayOneShot(const Ref<AudioClip>& oneShot, float volumeScale) {
    HL_WARN_RETURN_IF(!oneShot, "AudioSource on \"{}\": PlayOneShot without a clip", Owner().Path());
    HL_WARN_RETURN_IF(!IsActiveAndEnabled(), "AudioSource on \"{}\": cannot play while disabled", Owner().Path());
    // Leaves `playing_` and `time_` alone, so a clip in progress carries on; volume 0.5 with scale
    // 0.5 is logged as 0.25.
    Record(*oneShot, volume * volumeScale, true);
}

void AudioSource::Advance(float realDt) {
    if (!playing_) return;
    if (!clip) {
        Stop();
        return;
    }
    // A negative pitch also runs time forward.
    time_ += realDt * std::abs(pitch);
    const float len = clip->length;
    if (time_ < len) return;
    // Wrapping keeps the overshoot: length 2 and time 2.3 give 0.3. A looping clip of zero length
    // skips the fmod, which would yield NaN, and stays playing.
    if (loop && len > 0)
        time_ = std::fmod(time_, len);
    else if (!loop)
        Stop();
}

void AudioSource::Reflect(Reflector<AudioSource>& r) {
    r.Field("clip", &AudioSource::clip)
        .Field("pitch", &AudioSource::pitch)
        .Field("volume", &AudioSource::volume)
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Entry("Play", &AudioSource::Play)
        .Entry("Stop", &AudioSource::Stop);
}

void AudioModule::Add(AudioSource& s) {
    // Adding a source twice would advance it twice per frame.
    for (auto& r : sources_)
        if (r.get() == &s) return;
    sources_.emplace_back(s);
}

void AudioModule::EndFrame() {
    std::erase_if(sources_, [](const Ref<AudioSource>& r) { return !r; });
    // Unscaled time, so the game's time scale does not affect playback.
    const float dt = world_.GetTime().unscaledDeltaTime;
    for (auto& r : sources_)
        if (AudioSource* s = r.get(); s && s->IsActiveAndEnabled()) s->Advance(dt);
}

int AudioModule::CountPlays(std::string_view clip, bool oneShot) const {
    return static_cast<int>(std::count_if(plays_.begin(), plays_.end(),
                                          [&](const AudioPlay& p) { return p.clip == clip && p.oneShot == oneShot; }));
}

void RegisterAudioTypes() {
    Register<AudioClip>("AudioClip");
    Register<AudioSource>("AudioSource");
}

}  // namespace engine
