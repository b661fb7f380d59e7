// backend_alsa.cpp - the master playback volume of the default ALSA card, and clicks through PCM.
//
// The mixer stays open with its elements loaded; levels map linearly between the control's
// minimum and maximum. Clicks are played one after another by a thread of their own.
#include "backend.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <thread>

#include "os2x/trace.h"

namespace os2x::mdm {
namespace {

constexpr const char* kDevice = "default";
constexpr size_t kMaxQueuedClicks = 4;

// ALSA's own complaints go to the trace, not to the user's terminal.
void alsaError(const char* file, int line, const char* fn, int err, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  OS2X_TRACE("mdm", "alsa: %s (%s)", buf, err ? snd_strerror(err) : "");
}

struct ClickJob {
  snd_pcm_format_t format;
  unsigned channels, rate, frameBytes;
  std::vector<unsigned char> data;
};

void playJob(const ClickJob& job) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, kDevice, SND_PCM_STREAM_PLAYBACK, 0);
  if (err >= 0)
    err = snd_pcm_set_params(pcm, job.format, SND_PCM_ACCESS_RW_INTERLEAVED, job.channels, job.rate,
                             1, 100000);
  size_t frames = job.data.size() / job.frameBytes, done = 0;
  while (err >= 0 && done < frames) {
    snd_pcm_sframes_t n =
        snd_pcm_writei(pcm, job.data.data() + done * job.frameBytes, frames - done);
    if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
    if (n < 0)
      err = int(n);
    else
      done += size_t(n);
  }
  if (err < 0)
    OS2X_TRACE("mdm", "alsa: click not played: %s", snd_strerror(err));
  else
    snd_pcm_drain(pcm);
  if (pcm) snd_pcm_close(pcm);
}

class AlsaBackend final : public Backend {
 public:
  const char* name() const override { return "alsa"; }
  bool start(std::string* report) override;
  ULONG query(ULONG* level) override;
  ULONG set(ULONG level) override;
  ULONG play(const Wave& wave) override;
  void stop() override;
  ~AlsaBackend() override { stop(); }

 private:
  bool openMixer(std::string* reason);
  snd_mixer_elem_t* findControl() const;
  void worker();

  snd_mixer_t* mixer_ = nullptr;
  snd_mixer_elem_t* elem_ = nullptr;
  long min_ = 0, max_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<ClickJob> jobs_;
  bool quit_ = false;
};

snd_mixer_elem_t* AlsaBackend::findControl() const {
  snd_mixer_elem_t* first = nullptr;
  for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
    if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_playback_volume(e)) continue;
    if (std::strcmp(snd_mixer_selem_get_name(e), "Master") == 0) return e;
    if (!first) first = e;
  }
  return first;
}

bool failed(int err, const char* step, std::string* reason) {
  if (err >= 0) return false;
  *reason = std::string("cannot ") + step + ": " + snd_strerror(err);
  return true;
}

bool AlsaBackend::openMixer(std::string* reason) {
  if (failed(snd_mixer_open(&mixer_, 0), "open the mixer", reason) ||
      failed(snd_mixer_attach(mixer_, kDevice), "attach the default card", reason) ||
      failed(snd_mixer_selem_register(mixer_, nullptr, nullptr), "register the mixer", reason) ||
      failed(snd_mixer_load(mixer_), "load the mixer", reason))
    return false;
  elem_ = findControl();
  if (!elem_) {
    *reason = "the default card has no playback volume control";
    return false;
  }
  snd_mixer_selem_get_playback_volume_range(elem_, &min_, &max_);
  if (max_ <= min_) {
    *reason = std::string("the control ") + snd_mixer_selem_get_name(elem_) + " has no range";
    return false;
  }
  return true;
}

bool AlsaBackend::start(std::string* report) {
  snd_lib_error_set_handler(alsaError);
  snd_config_update_free_global();  // a sound server may have come up since the last look
  std::string reason;
  if (!openMixer(&reason)) {
    *report = reason;
    stop();
    return false;
  }
  OS2X_TRACE("mdm", "alsa: control %s, range %ld..%ld", snd_mixer_selem_get_name(elem_), min_,
             max_);
  thread_ = std::thread([this] { worker(); });
  return true;
}

ULONG AlsaBackend::query(ULONG* level) {
  if (!elem_) return MCIERR_DEVICE_NOT_READY;
  snd_mixer_handle_events(mixer_);  // take in changes made by others
  long sum = 0, n = 0;
  for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
    auto c = snd_mixer_selem_channel_id_t(ch);
    long v = 0;
    if (!snd_mixer_selem_has_playback_channel(elem_, c)) continue;
    if (snd_mixer_selem_get_playback_volume(elem_, c, &v) < 0) return MCIERR_HARDWARE;
    sum += v;
    ++n;
  }
  if (n == 0) return MCIERR_HARDWARE;
  long pct = std::lround((double(sum) / double(n) - double(min_)) * 100.0 / double(max_ - min_));
  *level = ULONG(pct < 0 ? 0 : pct > 100 ? 100 : pct);
  return 0;
}

ULONG AlsaBackend::set(ULONG level) {
  if (!elem_) return MCIERR_DEVICE_NOT_READY;
  long raw = min_ + std::lround(double(level) * double(max_ - min_) / 100.0);
  int err = snd_mixer_selem_set_playback_volume_all(elem_, raw);
  if (err < 0) {
    OS2X_TRACE("mdm", "alsa: set %ld failed: %s", raw, snd_strerror(err));
    return MCIERR_HARDWARE;
  }
  return 0;
}

ULONG AlsaBackend::play(const Wave& wave) {
  if (!elem_) return MCIERR_DEVICE_NOT_READY;
  std::lock_guard<std::mutex> l(m_);
  if (jobs_.size() >= kMaxQueuedClicks) return MCIERR_DEVICE_LOCKED;
  jobs_.push_back(ClickJob{wave.bits == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8,
                           wave.channels, wave.rate, wave.blockAlign,
                           std::vector<unsigned char>(wave.samples, wave.samples + wave.bytes)});
  cv_.notify_one();
  return 0;
}

void AlsaBackend::worker() {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    cv_.wait(l, [this] { return quit_ || !jobs_.empty(); });
    if (quit_) return;
    ClickJob job = std::move(jobs_.front());
    jobs_.pop_front();
    l.unlock();
    playJob(job);
    l.lock();
  }
}

void AlsaBackend::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  if (mixer_) snd_mixer_close(mixer_);
  mixer_ = nullptr;
  elem_ = nullptr;
}

}  // namespace

std::unique_ptr<Backend> makeAlsa() { return std::make_unique<AlsaBackend>(); }

}  // namespace os2x::mdm
