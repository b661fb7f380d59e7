// backend_alsa.cpp - the master playback volume of the default ALSA card, and clicks through PCM.
//
// The mixer stays open with its elements loaded; levels map linearly between the control's
// minimum and maximum, the loudest channel showing. A thread blocks in poll() on the mixer's
// descriptors (and a pipe that ends it) and reports changes made elsewhere. Clicks are played
// one after another by a thread of their own.
#include "backend.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>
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

// A mixer opened by a thread of its own, so that a device that never answers (the PulseAudio
// plug-in in front of a stopped server) costs the choice no more than its deadline. A probe that
// comes back too late closes what it opened.
struct Probe {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, abandoned = false;
  snd_mixer_t* mixer = nullptr;
  std::string reason;
};

bool failed(int err, const char* step, std::string* reason) {
  if (err >= 0) return false;
  *reason = std::string("cannot ") + step + ": " + snd_strerror(err);
  return true;
}

snd_mixer_t* openMixer(std::string* reason) {
  snd_mixer_t* mixer = nullptr;
  if (failed(snd_mixer_open(&mixer, 0), "open the mixer", reason)) return nullptr;
  if (failed(snd_mixer_attach(mixer, kDevice), "attach the default card", reason) ||
      failed(snd_mixer_selem_register(mixer, nullptr, nullptr), "register the mixer", reason) ||
      failed(snd_mixer_load(mixer), "load the mixer", reason)) {
    snd_mixer_close(mixer);
    return nullptr;
  }
  return mixer;
}

snd_mixer_t* openMixerBy(std::chrono::steady_clock::time_point deadline, std::string* reason) {
  auto probe = std::make_shared<Probe>();
  std::thread([probe] {
    std::string why;
    snd_mixer_t* mixer = openMixer(&why);
    std::lock_guard<std::mutex> l(probe->m);
    if (probe->abandoned && mixer) snd_mixer_close(mixer);
    probe->mixer = probe->abandoned ? nullptr : mixer;
    probe->reason = why;
    probe->done = true;
    probe->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> l(probe->m);
  if (!probe->cv.wait_until(l, deadline, [&] { return probe->done; })) {
    probe->abandoned = true;
    *reason = "no answer from the default device in time";
    return nullptr;
  }
  *reason = probe->reason;
  return probe->mixer;
}

using Channels = std::vector<snd_mixer_selem_channel_id_t>;

class AlsaBackend final : public Backend {
 public:
  const char* name() const override { return "alsa"; }
  bool start(StartContext& ctx, std::string* report) override;
  ULONG query(ULONG* level) override;
  ULONG set(ULONG level) override;
  ULONG queryMute(BOOL* muted) override;
  ULONG setMute(BOOL muted) override;
  ULONG play(const Wave& wave) override;
  // The default card's control in use: the one output this backend offers.
  ULONG outputs(std::vector<MasterOutput>* out) override {
    std::lock_guard<std::mutex> l(mixM_);
    out->push_back(MasterOutput{
        name(),
        std::string("ALSA: ") + (elem_ ? snd_mixer_selem_get_name(elem_) : "?") + " (default card)",
        true});
    return 0;
  }
  void stop() override;
  ~AlsaBackend() override { stop(); }

 private:
  bool useMixer(snd_mixer_t* mixer, std::string* reason);
  snd_mixer_elem_t* findControl() const;
  // With mixM_ held.
  bool readLevels(std::vector<long>* raw) const;
  ULONG levelOf(const std::vector<long>& raw) const;
  bool mutedNow() const;
  void worker();
  void watch();

  std::mutex mixM_;  // the mixer is not to be used from two threads at once
  snd_mixer_t* mixer_ = nullptr;
  snd_mixer_elem_t* elem_ = nullptr;
  Channels channels_;
  long min_ = 0, max_ = 0;
  std::vector<long> shape_;  // the last balance that was not silence, above min_
  int stopPipe_[2] = {-1, -1};
  std::thread watcher_;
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

bool AlsaBackend::useMixer(snd_mixer_t* mixer, std::string* reason) {
  mixer_ = mixer;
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
  for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch)
    if (snd_mixer_selem_has_playback_channel(elem_, snd_mixer_selem_channel_id_t(ch)))
      channels_.push_back(snd_mixer_selem_channel_id_t(ch));
  if (channels_.empty()) {
    *reason = "the control has no playback channel";
    return false;
  }
  return true;
}

bool AlsaBackend::start(StartContext& ctx, std::string* report) {
  snd_lib_error_set_handler(alsaError);
  if (ctx.pulseSilent) {
    // The default device goes through the PulseAudio plug-in wherever a server runs, and this
    // one took the connection without answering: ALSA would wait on it too.
    *report = "skipped: the default device routes to the PulseAudio server, which did not answer";
    return false;
  }
  snd_config_update_free_global();  // a sound server may have come up since the last look
  std::string reason;
  snd_mixer_t* mixer = openMixerBy(ctx.deadline, &reason);
  if (!mixer || !useMixer(mixer, &reason)) {
    *report = reason;
    stop();
    return false;
  }
  OS2X_TRACE("mdm", "alsa: control %s, range %ld..%ld", snd_mixer_selem_get_name(elem_), min_,
             max_);
  std::vector<long> raw;
  if (readLevels(&raw)) shape_ = raw;
  if (pipe(stopPipe_) == 0) watcher_ = std::thread([this] { watch(); });
  thread_ = std::thread([this] { worker(); });
  return true;
}

bool AlsaBackend::readLevels(std::vector<long>* raw) const {
  raw->clear();
  for (auto c : channels_) {
    long v = 0;
    if (snd_mixer_selem_get_playback_volume(elem_, c, &v) < 0) return false;
    raw->push_back(v - min_);
  }
  return true;
}

ULONG AlsaBackend::levelOf(const std::vector<long>& raw) const {
  long top = 0;
  for (long v : raw) top = std::max(top, v);
  long pct = std::lround(double(top) * 100.0 / double(max_ - min_));
  return ULONG(pct < 0 ? 0 : pct > 100 ? 100 : pct);
}

bool AlsaBackend::mutedNow() const {
  if (!snd_mixer_selem_has_playback_switch(elem_)) return false;
  for (auto c : channels_) {
    int on = 1;
    if (snd_mixer_selem_get_playback_switch(elem_, c, &on) >= 0 && on) return false;
  }
  return true;
}

ULONG AlsaBackend::query(ULONG* level) {
  std::lock_guard<std::mutex> l(mixM_);
  if (!elem_) return MCIERR_DEVICE_NOT_READY;
  snd_mixer_handle_events(mixer_);  // take in changes made by others
  std::vector<long> raw;
  if (!readLevels(&raw)) return MCIERR_HARDWARE;
  *level = levelOf(raw);
  return 0;
}

// The loudest channel goes to the level, the others keep their ratio to it.
ULONG AlsaBackend::set(ULONG level) {
  std::lock_guard<std::mutex> l(mixM_);
  if (!elem_) return MCIERR_DEVICE_NOT_READY;
  long target = std::lround(double(level) * double(max_ - min_) / 100.0);
  long top = 0;
  for (long v : shape_) top = std::max(top, v);
  for (size_t i = 0; i < channels_.size(); ++i) {
    long v = top > 0 && i < shape_.size() ? std::lround(double(shape_[i]) * target / top) : target;
    int err = snd_mixer_selem_set_playback_volume(elem_, channels_[i], min_ + v);
    if (err < 0) {
      OS2X_TRACE("mdm", "alsa: set %ld failed: %s", min_ + v, snd_strerror(err));
      return MCIERR_HARDWARE;
    }
  }
  return 0;
}

ULONG AlsaBackend::queryMute(BOOL* muted) {
  std::lock_guard<std::mutex> l(mixM_);
  if (!elem_) return MCIERR_DEVICE_NOT_READY;
  snd_mixer_handle_events(mixer_);
  *muted = mutedNow() ? TRUE : FALSE;
  return 0;
}

ULONG AlsaBackend::setMute(BOOL muted) {
  std::lock_guard<std::mutex> l(mixM_);
  if (!elem_) return MCIERR_DEVICE_NOT_READY;
  if (!snd_mixer_selem_has_playback_switch(elem_)) return MCIERR_UNSUPPORTED_FUNCTION;
  return snd_mixer_selem_set_playback_switch_all(elem_, muted ? 0 : 1) < 0 ? MCIERR_HARDWARE : 0;
}

// Blocks in poll() on the mixer's descriptors; each wake-up takes in the mixer's events and
// reports the state, which MDM tells watchers about unless it is known or our own echo.
void AlsaBackend::watch() {
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> l(mixM_);
    int n = snd_mixer_poll_descriptors_count(mixer_);
    fds.resize(size_t(n > 0 ? n : 0) + 1);
    if (n > 0) snd_mixer_poll_descriptors(mixer_, fds.data() + 1, unsigned(n));
  }
  fds[0] = pollfd{stopPipe_[0], POLLIN, 0};
  for (;;) {
    for (pollfd& f : fds) f.revents = 0;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    std::vector<long> raw;
    bool ok, muted = false;
    {
      std::lock_guard<std::mutex> l(mixM_);
      unsigned short revents = 0;
      snd_mixer_poll_descriptors_revents(mixer_, fds.data() + 1, unsigned(fds.size() - 1),
                                         &revents);
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // the card went away
      snd_mixer_handle_events(mixer_);
      ok = readLevels(&raw);
      if (ok) muted = mutedNow();
      long top = 0;
      for (long v : raw) top = std::max(top, v);
      if (ok && top > 0) shape_ = raw;
    }
    if (ok) notices::observed(levelOf(raw), muted);
  }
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
  if (watcher_.joinable()) {
    char c = 0;
    ssize_t ignored = write(stopPipe_[1], &c, 1);
    (void)ignored;
    watcher_.join();
  }
  for (int& fd : stopPipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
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

}  // namespace os2x::mdm

// The module's entry (mdm_alsa.def).
extern "C" os2x::mdm::Backend* MdmAlsaBackend(const os2x::mdm::ModuleHost* host) {
  os2x::mdm::setModuleHost(host);
  return new os2x::mdm::AlsaBackend();
}
