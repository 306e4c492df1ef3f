#include "app/receive/audio_capture.h"

#include <pulse/pulseaudio.h>

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr auto kClientName = "Tallivo";
constexpr auto kStreamName = "Tallivo receive";
// Notifications of about 50 ms of audio (600 samples), as a sound card
// delivers them.
constexpr std::uint32_t kFragmentBytes = AudioCapture::kSampleRate / 20 * 2;
constexpr std::chrono::milliseconds kWatchInterval{250};

}  // namespace

// One connection to the sound server and one record stream on it, run by a
// libpulse thread of its own. Everything it learns goes to the owner as
// queued calls tagged with the stream's generation; the bytes wait in `inbox`
// until the owner takes them.
class AudioCapture::Stream {
 public:
  Stream(AudioCapture *owner, int generation, const QByteArray &deviceId)
      : owner(owner), generation(generation), wanted(deviceId.toStdString()) {
    loop = pa_threaded_mainloop_new();
    if (!loop) {
      fail();
      return;
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
    if (!context) {
      fail();
      return;
    }
    pa_context_set_state_callback(context, &Stream::contextStateChanged, this);
    // The thread starts only once the connection is under way, so nothing
    // runs on it before the constructor is done.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0)
      fail();
  }

  ~Stream() {
    // With the thread stopped no callback can run while the objects go.
    if (loop) pa_threaded_mainloop_stop(loop);
    if (stream) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }

  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  // How long ago audio last arrived from the server (or the stream was made).
  // Measured on the libpulse thread: while the owner's thread is busy (a
  // long decoder run) the audio waits in the inbox, and that is no silence.
  std::chrono::steady_clock::duration sinceAudio() const {
    return std::chrono::steady_clock::now() -
           std::chrono::steady_clock::time_point(
               std::chrono::steady_clock::duration(lastAudio.load(std::memory_order_relaxed)));
  }

  // The bytes captured since the last call (owner's thread).
  QByteArray takeBytes() {
    const std::lock_guard lock(inboxMutex);
    bytesPosted = false;
    return std::exchange(inbox, QByteArray());
  }

 private:
  struct Source {
    std::string name;
    QString description;
  };

  // Runs `call` on the owner's thread. The owner outlives the libpulse
  // thread (it stops the thread before it goes), and Qt drops a queued call
  // whose owner has gone meanwhile.
  template <typename Call>
  void post(Call call) {
    QMetaObject::invokeMethod(
        owner, [o = owner, g = generation, call] { call(o, g); }, Qt::QueuedConnection);
  }

  void fail() {
    post([](AudioCapture *o, int g) { o->onStreamFailed(g); });
  }

  static void contextStateChanged(pa_context *c, void *self) {
    auto *s = static_cast<Stream *>(self);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        if (pa_operation *op = pa_context_get_source_info_list(c, &Stream::sourceListed, s))
          pa_operation_unref(op);
        else
          s->fail();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        s->fail();
        break;
      default:
        break;
    }
  }

  // Called once per source, then once with `eol` set.
  static void sourceListed(pa_context *, const pa_source_info *info, int eol, void *self) {
    auto *s = static_cast<Stream *>(self);
    if (eol < 0) {
      s->fail();
      return;
    }
    if (!eol) {
      // Monitors of sinks are not capture devices (Qt does not list them either).
      // The wanted source, else the first one listed (the lowest index).
      if (info && info->monitor_of_sink == PA_INVALID_INDEX && !s->foundWanted) {
        s->foundWanted = !s->wanted.empty() && s->wanted == info->name;
        if (s->foundWanted || s->chosen.name.empty())
          s->chosen = {info->name, QString::fromUtf8(info->description)};
      }
      return;
    }
    if (s->chosen.name.empty()) {
      s->fail();  // no capture source at all
      return;
    }
    s->connectStream();
  }

  void connectStream() {
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(kSampleRate), 1};
    stream = pa_stream_new(context, kStreamName, &sampleFormat, nullptr);
    if (!stream) {
      fail();
      return;
    }
    pa_stream_set_state_callback(stream, &Stream::streamStateChanged, this);
    pa_stream_set_read_callback(stream, &Stream::readable, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Not moved when its source goes (the server would move it to the
    // default source, a sink's monitor perhaps): it fails, and the next
    // attempt chooses again among the capture devices.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, chosen.name.c_str(), &attr, flags) < 0) fail();
  }

  static void streamStateChanged(pa_stream *st, void *self) {
    auto *s = static_cast<Stream *>(self);
    switch (pa_stream_get_state(st)) {
      case PA_STREAM_READY:
        s->post([description = s->chosen.description](AudioCapture *o, int g) {
          o->onStreamReady(g, description);
        });
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        s->fail();
        break;
      default:
        break;
    }
  }

  static void readable(pa_stream *st, std::size_t, void *self) {
    auto *s = static_cast<Stream *>(self);
    const void *data = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(st) > 0) {
      if (pa_stream_peek(st, &data, &size) < 0) {
        s->fail();
        return;
      }
      if (size == 0) return;
      // A hole in the stream (no data) carries no audio: it is dropped.
      if (data) s->deliver(static_cast<const char *>(data), size);
      pa_stream_drop(st);
    }
  }

  void deliver(const char *data, std::size_t size) {
    lastAudio.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                    std::memory_order_relaxed);
    bool notify = false;
    {
      const std::lock_guard lock(inboxMutex);
      inbox.append(data, static_cast<qsizetype>(size));
      notify = !std::exchange(bytesPosted, true);
    }
    if (notify) post([](AudioCapture *o, int g) { o->onBytes(g); });
  }

  AudioCapture *const owner;
  const int generation;
  const std::string wanted;
  Source chosen;
  bool foundWanted = false;
  pa_threaded_mainloop *loop = nullptr;
  pa_context *context = nullptr;
  pa_stream *stream = nullptr;
  std::mutex inboxMutex;
  QByteArray inbox;
  bool bytesPosted = false;  // a call to take the inbox is on its way
  std::atomic<std::chrono::steady_clock::rep> lastAudio{
      std::chrono::steady_clock::now().time_since_epoch().count()};
};

AudioCapture::AudioCapture(const QByteArray &deviceId, QObject *parent)
    : QObject(parent), deviceId(deviceId) {
  watchdog.setInterval(kWatchInterval);
  connect(&watchdog, &QTimer::timeout, this, &AudioCapture::checkForSilence);
  retryTimer.setSingleShot(true);
  connect(&retryTimer, &QTimer::timeout, this, &AudioCapture::open);
  open();
}

AudioCapture::~AudioCapture() = default;

void AudioCapture::open() {
  stream.reset();
  running = false;
  stream = std::make_unique<Stream>(this, ++generation, deviceId);
  watchdog.start();
}

void AudioCapture::onStreamReady(int streamGeneration, const QString &description) {
  if (streamGeneration != generation) return;
  deviceName = description;
  emit streamStarted();
}

void AudioCapture::onBytes(int streamGeneration) {
  if (streamGeneration != generation || !stream) return;
  const QByteArray bytes = stream->takeBytes();
  if (bytes.isEmpty()) return;
  if (!running) {
    running = true;
    nextRetry = kFirstRetry;
    setStatus(QString());
  }
  emit bytesCaptured(bytes);
}

void AudioCapture::onStreamFailed(int streamGeneration) {
  if (streamGeneration != generation || !stream) return;
  retryLater();
}

void AudioCapture::checkForSilence() {
  if (stream && stream->sinceAudio() >= kSilenceLimit) retryLater();
}

void AudioCapture::retryLater() {
  stream.reset();
  running = false;
  watchdog.stop();
  const QString device = !deviceName.isEmpty() ? deviceName
                         : !deviceId.isEmpty() ? QString::fromUtf8(deviceId)
                                               : QStringLiteral("the capture device");
  setStatus(tr("No audio from %1, retrying...").arg(device));
  retryTimer.start(nextRetry);
  nextRetry = std::min(nextRetry * 2, kLongestRetry);
}

void AudioCapture::setStatus(const QString &text) {
  if (text == status) return;
  status = text;
  emit statusChanged(status);
}
