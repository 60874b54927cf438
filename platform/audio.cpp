/*
 * Wraps OpenAL into devices, buffers and sample sources. A Device owns one context on an opened or
 * loopback device. Each Buffer and Source it makes keeps a pointer back to it and makes its
 * context current before every library call, so a Buffer or Source must be destroyed before its
 * Device. MakeCurrent switches context only when the remembered serial differs, so repeated calls
 * on one device cost a compare. Reverb uses EFX entry points resolved lazily into one shared
 * table, and a loopback device hands back rendered 16-bit stereo samples instead of playing them.
 */
#include "platform/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::audio {
namespace {

// EFX entry points, resolved once a context exists.
struct Efx {
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;

    // genEffects doubles as the loaded marker: a failed lookup clears only it, so the next call
    // retries all seven. alGetProcAddress works against the current context, which is why
    // SetReverb makes its device current before calling this.
    bool Load()
    {
        if (genEffects)
            return true;
        genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
        effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
        genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
        deleteSlots =
            reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        if (!genEffects || !deleteEffects || !effecti || !effectf || !genSlots || !deleteSlots || !sloti) {
            genEffects = nullptr;
            return false;
        }
        return true;
    }
};

// One table for every device: entry points resolved while one context is current are reused under
// the others.
Efx g_efx;

// Which device's context a thread's calls reach. The game thread and each
// music thread call in at once, so every thread sets a context of its own
// (ALC_EXT_thread_local_context) and remembers it in its own copy: a thread
// switching devices never moves another thread's calls. Devices are told
// apart by a serial number, never reused, rather than by an address a later
// device may take.
using SetThreadContextCall = ALCboolean(ALC_APIENTRY*)(ALCcontext*);
// Serial 0 means no device; the pre-increment in Adopt gives the first device 1, so a zeroed
// t_current or g_processCurrent never matches a live device.
std::atomic<uint64_t> g_lastSerial{0};
thread_local uint64_t t_current = 0;
// Without the extension there is one context for the whole process.
std::atomic<uint64_t> g_processCurrent{0};

SetThreadContextCall ThreadContextCall()
{
    // A function-local static, so the extension is checked and the entry point looked up once per
    // process, on the first call from any thread; the null device asks about library-wide
    // extensions.
    static const SetThreadContextCall call =
        alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") == ALC_TRUE
            ? reinterpret_cast<SetThreadContextCall>(alcGetProcAddress(nullptr, "alcSetThreadContext"))
            : nullptr;
    return call;
}

// A thread's context stays set, and alive, until the thread lets it go; the
// library reports one still set as the thread ends as a leak. So a thread
// that set one lets it go when it ends (C++ thread-local destructors run
// before the library's own thread-end cleanup), whether its device has
// closed by then or not.
struct ThreadContextRelease {
    bool held = false;
    ~ThreadContextRelease()
    {
        if (held)
            if (SetThreadContextCall setThreadContext = ThreadContextCall())
                setThreadContext(nullptr);
    }
};
thread_local ThreadContextRelease t_release;

// Only 8- and 16-bit mono or stereo map to a format; anything else gives AL_NONE, which MakeBuffer
// refuses.
ALenum AlFormat(const PcmFormat& f)
{
    if (f.channels == 1 && f.bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (f.channels == 1 && f.bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (f.channels == 2 && f.bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    if (f.channels == 2 && f.bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    return AL_NONE;
}

// monoSources stays 0 if the query leaves it untouched; reverb is offered only when this device
// reports the EFX extension.
DeviceInfo Describe(ALCdevice* device, const std::string& name)
{
    DeviceInfo info;
    info.name = name;
    ALCint mono = 0;
    alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &mono);
    info.monoSources = mono;
    info.hasReverb = alcIsExtensionPresent(device, ALC_EXT_EFX_NAME) == ALC_TRUE;
    return info;
}

} // namespace

// Gives zero or one entry. The probe device is closed again when the unique_ptr leaves scope,
// after its description has been copied.
std::vector<DeviceInfo> ListDevices()
{
    std::vector<DeviceInfo> list;
    // Only devices that really open count: with no backend configured the
    // default device fails, and the caller then falls back to silence.
    if (auto device = Device::Open(""))
        list.push_back(device->Info());
    return list;
}

Buffer::~Buffer()
{
    // Id 0 means no buffer was generated, so there is nothing to delete.
    if (!id_)
        return;
    device_->MakeCurrent();
    alDeleteBuffers(1, &id_);
}

Source::~Source()
{
    if (!id_)
        return;
    device_->MakeCurrent();
    alSourceStop(id_);
    alDeleteSources(1, &id_);
}

void Source::SetGain(float gain)
{
    device_->MakeCurrent();
    // Negative gains are clamped to 0.
    alSourcef(id_, AL_GAIN, std::max(gain, 0.0f));
}

void Source::SetPitch(float factor)
{
    device_->MakeCurrent();
    // A zero or negative factor plays at normal pitch.
    alSourcef(id_, AL_PITCH, factor > 0.0f ? factor : 1.0f);
}

void Source::SetLooping(bool on)
{
    device_->MakeCurrent();
    alSourcei(id_, AL_LOOPING, on ? AL_TRUE : AL_FALSE);
}

void Source::SetPositioned(bool on)
{
    device_->MakeCurrent();
    // Not positioned means listener-relative at the origin, so the sound plays at the listener,
    // unaffected by where it was last placed.
    alSourcei(id_, AL_SOURCE_RELATIVE, on ? AL_FALSE : AL_TRUE);
    if (!on)
        alSource3f(id_, AL_POSITION, 0.0f, 0.0f, 0.0f);
}

void Source::SetPosition(float x, float y, float z)
{
    device_->MakeCurrent();
    alSource3f(id_, AL_POSITION, x, y, z);
}

void Source::SetReverbSend(bool on)
{
    device_->MakeCurrent();
    alSource3i(id_, AL_AUXILIARY_SEND_FILTER, on ? static_cast<ALint>(device_->slot_) : AL_EFFECTSLOT_NULL, 0,
               AL_FILTER_NULL);
}

bool Source::Play()
{
    device_->MakeCurrent();
    // Clears any error left by earlier calls, so the result reflects only alSourcePlay.
    alGetError();
    alSourcePlay(id_);
    return alGetError() == AL_NO_ERROR;
}

void Source::Stop()
{
    device_->MakeCurrent();
    alSourceStop(id_);
}

bool Source::IsPlaying() const
{
    device_->MakeCurrent();
    ALint state = AL_STOPPED;
    alGetSourcei(id_, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

uint32_t Source::ByteOffset() const
{
    device_->MakeCurrent();
    ALint offset = 0;
    alGetSourcei(id_, AL_BYTE_OFFSET, &offset);
    // A negative reported offset is treated as 0.
    return offset > 0 ? static_cast<uint32_t>(offset) : 0;
}

bool Source::SetByteOffset(uint32_t offset)
{
    device_->MakeCurrent();
    alGetError();
    alSourcei(id_, AL_BYTE_OFFSET, static_cast<ALint>(offset));
    return alGetError() == AL_NO_ERROR;
}

// A context on the open device, made current; null, the device closed, when
// no context is made.
std::unique_ptr<Device> Device::Adopt(void* handle, const int* attributes, const std::string& name)
{
    auto* device = static_cast<ALCdevice*>(handle);
    ALCcontext* context = alcCreateContext(device, attributes);
    // On failure the device is closed here, so callers must not close it again.
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    std::unique_ptr<Device> d(new Device());
    d->device_ = device;
    d->context_ = context;
    d->serial_ = ++g_lastSerial;
    d->info_ = Describe(device, name);
    d->MakeCurrent();
    // The engine attenuates by distance itself.
    alDistanceModel(AL_NONE);
    return d;
}

std::unique_ptr<Device> Device::Open(const std::string& name)
{
    // An empty name opens the library's default device.
    ALCdevice* device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!device)
        return nullptr;
    std::unique_ptr<Device> d = Adopt(device, nullptr, name);
    if (!d)
        return nullptr;
    ALCint rate = 0;
    // rate_ stays 0 if the device does not report its frequency.
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    d->rate_ = rate;
    return d;
}

std::unique_ptr<Device> Device::OpenLoopback(int rate)
{
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (!openLoopback)
        return nullptr;
    ALCdevice* device = openLoopback(nullptr);
    if (!device)
        return nullptr;
    // Stereo, 16-bit, the given rate and HRTF off, with a zero terminator; Render's buffer of two
    // int16 per frame depends on this layout.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    std::unique_ptr<Device> d = Adopt(device, attributes, "");
    if (!d)
        return nullptr;
    d->loopback_ = true;
    d->rate_ = rate;
    return d;
}

Device::~Device()
{
    // Made current first so the EFX deletes act on this device's context.
    MakeCurrent();
    if (slot_)
        g_efx.deleteSlots(1, &slot_);
    if (effect_)
        g_efx.deleteEffects(1, &effect_);
    // The context is made uncurrent before it is destroyed. Resetting t_current and held stops
    // this thread's records from naming the freed context, and keeps t_release from clearing it
    // again at thread end.
    if (SetThreadContextCall setThreadContext = ThreadContextCall()) {
        setThreadContext(nullptr);
        t_current = 0;
        t_release.held = false;
    } else {
        alcMakeContextCurrent(nullptr);
        g_processCurrent = 0;
    }
    alcDestroyContext(static_cast<ALCcontext*>(context_));
    alcCloseDevice(static_cast<ALCdevice*>(device_));
}

// For example, two SetGain calls on a source of device 3 on the game thread: the first sets the
// context and records t_current = 3, and the second returns at the compare.
void Device::MakeCurrent() const
{
    if (SetThreadContextCall setThreadContext = ThreadContextCall()) {
        if (t_current == serial_)
            return;
        setThreadContext(static_cast<ALCcontext*>(context_));
        t_current = serial_;
        t_release.held = true;
        return;
    }
    if (g_processCurrent == serial_)
        return;
    alcMakeContextCurrent(static_cast<ALCcontext*>(context_));
    g_processCurrent = serial_;
}

std::unique_ptr<Buffer> Device::MakeBuffer(const PcmFormat& format, std::span<const uint8_t> samples)
{
    const ALenum alFormat = AlFormat(format);
    // Bytes per sample frame: stereo 16-bit gives 2 * 16 / 8 = 4.
    const size_t frame = static_cast<size_t>(format.channels * format.bitsPerSample / 8);
    if (alFormat == AL_NONE || format.rate <= 0 || samples.size() < frame)
        return nullptr;
    MakeCurrent();
    std::unique_ptr<Buffer> buffer(new Buffer());
    buffer->device_ = this;
    alGetError();
    alGenBuffers(1, &buffer->id_);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    // OpenAL refuses a partial last frame.
    const size_t bytes = samples.size() - samples.size() % frame;
    alBufferData(buffer->id_, alFormat, samples.data(), static_cast<ALsizei>(bytes), format.rate);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    buffer->format_ = format;
    buffer->bytes_ = static_cast<uint32_t>(bytes);
    return buffer;
}

std::unique_ptr<Source> Device::MakeSource(const Buffer& buffer)
{
    MakeCurrent();
    std::unique_ptr<Source> source(new Source());
    source->device_ = this;
    alGetError();
    alGenSources(1, &source->id_);
    if (alGetError() != AL_NO_ERROR) {
        // Reset so the Source destructor skips deleting an id that was never made.
        source->id_ = 0;
        return nullptr;
    }
    // Binds the whole buffer as the source's static data; the buffer must outlive the source.
    alSourcei(source->id_, AL_BUFFER, static_cast<ALint>(buffer.id_));
    alSourcef(source->id_, AL_ROLLOFF_FACTOR, 0.0f);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    return source;
}

void Device::SetListener(const float position[3], const float front[3], const float top[3])
{
    MakeCurrent();
    alListener3f(AL_POSITION, position[0], position[1], position[2]);
    // Forward vector then up vector, the six floats AL_ORIENTATION takes.
    const float orientation[6] = {front[0], front[1], front[2], top[0], top[1], top[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

bool Device::SetReverb(const ReverbSettings& s)
{
    MakeCurrent();
    if (!info_.hasReverb || !g_efx.Load())
        return false;
    alGetError();
    // The effect and slot are made once per device; later calls only change their parameters.
    if (!effect_) {
        g_efx.genEffects(1, &effect_);
        g_efx.genSlots(1, &slot_);
        if (alGetError() != AL_NO_ERROR) {
            // Both ids go back to 0, so the destructor and the next call treat the device as
            // having no reverb.
            effect_ = slot_ = 0;
            return false;
        }
        g_efx.effecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    }
    // Gain is clamped to 0 to 1, decay to 0.1 to 20 seconds, and the high-frequency decay ratio to
    // 0.1 to 2.
    g_efx.effectf(effect_, AL_REVERB_GAIN, std::clamp(s.volume, 0.0f, 1.0f));
    g_efx.effectf(effect_, AL_REVERB_DECAY_TIME, std::clamp(s.decayTime, 0.1f, 20.0f));
    g_efx.effectf(effect_, AL_REVERB_DECAY_HFRATIO, std::clamp(s.damping, 0.1f, 2.0f));
    // The effect is re-attached on every call, since the slot takes its parameters when the effect
    // is attached.
    g_efx.sloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));
    return alGetError() == AL_NO_ERROR;
}

std::vector<int16_t> Device::Render(int frames)
{
    std::vector<int16_t> out;
    // Non-loopback devices and non-positive counts give an empty vector.
    if (!loopback_ || frames <= 0)
        return out;
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!render)
        return out;
    // Interleaved stereo, so 512 frames fill 1024 samples.
    out.resize(static_cast<size_t>(frames) * 2);
    render(static_cast<ALCdevice*>(device_), out.data(), frames);
    return out;
}

} // namespace platform::audio
