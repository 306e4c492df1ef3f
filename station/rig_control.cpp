#include "station/rig_control.h"

#include <fcntl.h>
#include <hamlib/rig.h>
#include <unistd.h>

#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "station/settings.h"

namespace {

int collectModel(const rig_caps *caps, rig_ptr_t data) {
  auto *list = static_cast<std::vector<RigModelEntry> *>(data);
  list->push_back({static_cast<int>(caps->rig_model),
                   QStringLiteral("%1 %2").arg(QString::fromUtf8(caps->mfg_name),
                                               QString::fromUtf8(caps->model_name))});
  return 1;  // keep walking
}

std::vector<RigModelEntry> buildRigModels() {
  rig_load_all_backends();
  std::vector<RigModelEntry> list;
  rig_list_foreach(collectModel, &list);
  std::sort(list.begin(), list.end(), [](const RigModelEntry &a, const RigModelEntry &b) {
    return QString::localeAwareCompare(a.label, b.label) < 0;
  });
  // Not a hamlib backend: the choice to key by VOX and leave the rig alone.
  list.insert(list.begin(), {kNoRigModel, QString::fromLatin1(kNoRigLabel)});
  return list;
}

// hamlib's error texts end with a newline.
QString errorText(int code) { return QString::fromUtf8(rigerror2(code)).trimmed(); }

// Sideband and data modes, the ones a Varq signal can go out in.
constexpr rmode_t kSidebandOrDataModes = RIG_MODE_USB | RIG_MODE_LSB | RIG_MODE_PKTUSB |
                                         RIG_MODE_PKTLSB | RIG_MODE_PKTFM | RIG_MODE_PKTAM;

bool isSerialPttMethod(PttMethod method) {
  return method == PttMethod::Rts || method == PttMethod::Dtr;
}

QString keyingPort(const RigConfig &rig) { return rig.pttPort.isEmpty() ? rig.port : rig.pttPort; }

bool isNetworkPort(const RIG *handle) {
  const rig_port_t type = handle->state.rigport.type.rig;
  return type == RIG_PORT_NETWORK || type == RIG_PORT_UDP_NETWORK;
}

// Why a device cannot be opened, in plain words; empty when it can.
QString deviceProblem(const QString &path) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  switch (errno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return QStringLiteral("cannot open %1: no such device").arg(path);
    case EACCES:
    case EPERM:
      return QStringLiteral("cannot open %1: permission denied").arg(path);
    case EBUSY:
      return QStringLiteral("cannot open %1: in use by another program").arg(path);
    default:
      return QStringLiteral("cannot open %1: %2")
          .arg(path, QString::fromLocal8Bit(std::strerror(errno)).toLower());
  }
}

// Why the keying port's RTS or DTR line cannot be set, when that shows
// before hamlib tries: a file, a FIFO or /dev/null is no serial port.
QString keyingLineProblem(const QString &path) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return deviceProblem(path);
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  if (terminal) return {};
  return QStringLiteral(
             "cannot key through %1: it is not a serial port, so it has no RTS or "
             "DTR line")
      .arg(path);
}

// The serial devices a handle will open: the rig's port and the keying port.
QStringList serialDevices(const RIG *handle, const RigConfig &rig) {
  QStringList devices;
  if (handle->state.rigport.type.rig == RIG_PORT_SERIAL && !rig.port.isEmpty()) devices << rig.port;
  if (isSerialPttMethod(rig.pttMethod) && !devices.contains(keyingPort(rig)))
    devices << keyingPort(rig);
  return devices;
}

// Plain words for a failed exchange: hamlib's own texts ("IO error") say
// neither which port nor what went wrong. `savedErrno` is the system's error
// right after the failing call.
QString failureText(const RIG *handle, const RigConfig &rig, int code, int savedErrno) {
  switch (std::abs(code)) {
    case RIG_ETIMEOUT:
      return QStringLiteral("no answer from %1").arg(rig.port);
    case RIG_EIO:
      // The keying port is opened beside a network rig too: its fault is
      // not the daemon's.
      if (isSerialPttMethod(rig.pttMethod) && savedErrno == ENOTTY)
        return QStringLiteral("cannot key through %1: it has no RTS or DTR line")
            .arg(keyingPort(rig));
      if (isNetworkPort(handle)) {
        if (savedErrno == ECONNREFUSED)
          return QStringLiteral("nothing answers at %1 (connection refused)").arg(rig.port);
        return QStringLiteral("cannot connect to %1").arg(rig.port);
      }
      for (const QString &device : serialDevices(handle, rig))
        if (const QString problem = deviceProblem(device); !problem.isEmpty()) return problem;
      if (savedErrno != 0)
        return QStringLiteral("cannot use %1: %2")
            .arg(rig.port, QString::fromLocal8Bit(std::strerror(savedErrno)).toLower());
      return QStringLiteral("cannot use %1").arg(rig.port);
    default:
      return errorText(code);
  }
}

// A failed exchange on an open connection: "<what>: <plain words>". A
// request that timed out or broke off on the link may have reached the rig;
// one the rig refused did not.
RigResult<> exchangeFailed(const QString &what, const RIG *handle, const RigConfig &rig, int code,
                           int savedErrno) {
  const int kind = std::abs(code);
  return {.error = QStringLiteral("%1: %2").arg(what, failureText(handle, rig, code, savedErrno)),
          .reachedRig = kind == RIG_ETIMEOUT || kind == RIG_EIO || kind == RIG_EPROTO};
}

void setConf(RIG *handle, const char *name, const QByteArray &value) {
  rig_set_conf(handle, rig_token_lookup(handle, name), value.constData());
}

// The handle's modes, from its capabilities and (network rigs) what the
// daemon reported at open.
rmode_t modesOf(const RIG *handle) {
  rmode_t modes = handle->state.mode_list;
  for (const freq_range_t &range : handle->state.rx_range_list) {
    if (RIG_IS_FRNG_END(range)) break;
    modes |= range.modes;
  }
  return modes;
}

// A handle that was created but never opened: released without closing.
struct RigCleaner {
  void operator()(RIG *rig) const { rig_cleanup(rig); }
};

}  // namespace

void silenceRigDiagnostics() { rig_set_debug(RIG_DEBUG_NONE); }

const std::vector<RigModelEntry> &rigModels() {
  // Thread-safe one-time initialisation; read-only afterwards.
  static const std::vector<RigModelEntry> models = buildRigModels();
  return models;
}

std::optional<int> knownRigModel(const QVariant &stored) {
  bool isNumber = false;
  const int model = stored.toString().trimmed().toInt(&isNumber, 10);
  if (!isNumber) return std::nullopt;
  const std::vector<RigModelEntry> &models = rigModels();
  const bool known = std::any_of(models.begin(), models.end(), [model](const RigModelEntry &entry) {
    return entry.model == model;
  });
  return known ? std::optional<int>(model) : std::nullopt;
}

RigConfig loadRigConfig() {
  QSettings settings;
  settings.beginGroup(settings_keys::kTransceiverGroup);
  RigConfig config;
  const bool hasModel = settings.contains(settings_keys::kRigModel);
  const QVariant storedModel = settings.value(settings_keys::kRigModel);
  config.port = settings.value(settings_keys::kRigPort).toString().trimmed();
  config.baudRate = settings.value(settings_keys::kRigBaudRate).toString();
  const QString pttMethod = settings.value(settings_keys::kPttMethod).toString();
  const std::optional<PttMethod> method = knownPttMethod(pttMethod);
  config.pttMethod = method.value_or(PttMethod::Cat);
  config.pttMethodUnknown = !method && !pttMethod.isEmpty();
  if (config.pttMethodUnknown) config.storedPttMethod = pttMethod;
  config.pttPort = settings.value(settings_keys::kPttPort).toString().trimmed();
  settings.endGroup();
  const std::optional<int> model = knownRigModel(storedModel);
  config.model = model.value_or(kNoRigModel);
  config.modelStored = model.has_value();
  config.modelUnknown = hasModel && !model;
  if (config.modelUnknown) config.storedModel = storedModel.toString();
  config.valid = model.has_value() && !config.port.isEmpty();
  return config;
}

RigConfig catRigConfig(int model, const QString &port, const QString &baudRate) {
  RigConfig config;
  config.valid = !port.isEmpty();
  config.modelStored = true;
  config.model = model;
  config.port = port;
  config.baudRate = baudRate;
  return config;
}

QString pttMethodName(PttMethod method) {
  return QString::fromLatin1(kPttMethodNames[static_cast<size_t>(method)]);
}

PttMethod pttMethodFromName(const QString &name) {
  return knownPttMethod(name).value_or(PttMethod::Cat);
}

std::optional<PttMethod> knownPttMethod(const QString &name) {
  for (size_t i = 0; i < kPttMethodNames.size(); ++i)
    if (name == QLatin1String(kPttMethodNames[i])) return static_cast<PttMethod>(i);
  return std::nullopt;
}

QString unknownPttMethodProblem(const RigConfig &rig) {
  if (!rig.pttMethodUnknown) return {};
  QStringList names;
  for (const char *name : kPttMethodNames) names.append(QString::fromLatin1(name));
  return QStringLiteral(
             "The PTT method in the settings (\"%1\") is not one of %2, so Tallivo keys the "
             "transmitter by CAT, as when none is set. Choose the PTT method in File > Settings.")
      .arg(rig.storedPttMethod, names.join(QStringLiteral(", ")));
}

void OpenRigCloser::operator()(s_rig *rig) const {
  rig_close(rig);
  rig_cleanup(rig);
}

void configureRig(RIG *handle, const RigConfig &rig) {
  if (!rig.port.isEmpty()) {
    auto &pathname = handle->state.rigport.pathname;
    const QByteArray bytes = rig.port.toUtf8().left(static_cast<qsizetype>(sizeof pathname) - 1);
    std::memcpy(pathname, bytes.constData(), static_cast<size_t>(bytes.size()));
    pathname[bytes.size()] = '\0';
  }
  bool isNumber = false;
  const int rate = rig.baudRate.toInt(&isNumber, 10);
  if (isNumber) handle->state.rigport.parm.serial.rate = rate;
  setConf(handle, "timeout", QByteArray::number(kRigTimeoutMs));
  setConf(handle, "retry", QByteArray::number(kRigRetries));
  // CAT keeps the backend's own keying; VOX needs no keying configuration,
  // since no keying request is ever made.
  if (isSerialPttMethod(rig.pttMethod)) {
    setConf(handle, "ptt_type", rig.pttMethod == PttMethod::Rts ? "RTS" : "DTR");
    setConf(handle, "ptt_pathname", keyingPort(rig).toUtf8());
  }
}

RigResult<OpenRig> openRig(const RigConfig &config) {
  // Only a model hamlib lists reaches rig_init: a second rig_init of model 0
  // (which is also the None entry) ends the process.
  const bool usable = config.model != kNoRigModel && knownRigModel(config.model);
  std::unique_ptr<RIG, RigCleaner> rig(usable ? rig_init(static_cast<rig_model_t>(config.model))
                                              : nullptr);
  if (!rig) return {.error = QStringLiteral("Could not initialize this rig model.")};
  configureRig(rig.get(), config);
  // A device that is not there is told at once, not after hamlib's retries.
  for (const QString &device : serialDevices(rig.get(), config)) {
    if (const QString problem = deviceProblem(device); !problem.isEmpty())
      return {.error = QStringLiteral("Connection failed: %1").arg(problem)};
  }
  if (isSerialPttMethod(config.pttMethod)) {
    if (const QString problem = keyingLineProblem(keyingPort(config)); !problem.isEmpty())
      return {.error = QStringLiteral("Connection failed: %1").arg(problem)};
  }
  // rig_open switches LC_NUMERIC to "C" and afterwards restores the name it
  // saved before the switch; the switch frees that name unless the category
  // already is "C", so hamlib would restore from freed memory. Qt formats
  // numbers through QLocale, so the C library's numeric locale can stay "C".
  std::setlocale(LC_NUMERIC, "C");
  errno = 0;
  const int code = rig_open(rig.get());
  const int savedErrno = errno;
  if (code != RIG_OK)
    return {.error = QStringLiteral("Connection failed: %1")
                         .arg(failureText(rig.get(), config, code, savedErrno))};
  RigResult<OpenRig> opened;
  opened.value.reset(rig.release());
  return opened;
}

RigResult<OpenRig> openRig(int model, const QString &port, const QString &baudRate) {
  return openRig(catRigConfig(model, port, baudRate));
}

RigResult<> setRigFrequency(int model, const QString &port, const QString &baudRate,
                            double frequencyHz) {
  const RigConfig config = catRigConfig(model, port, baudRate);
  const RigResult<OpenRig> rig = openRig(config);
  if (!rig.ok()) return {.error = rig.error};
  errno = 0;
  const int code = rig_set_freq(rig.value.get(), RIG_VFO_CURR, frequencyHz);
  const int savedErrno = errno;
  if (code != RIG_OK)
    return exchangeFailed(QStringLiteral("Set frequency failed"), rig.value.get(), config, code,
                          savedErrno);
  return {};
}

RigResult<> tuneRig(const RigConfig &config, double frequencyHz) {
  const RigResult<OpenRig> rig = openRig(config);
  if (!rig.ok()) return {.error = rig.error};
  errno = 0;
  int code = rig_set_freq(rig.value.get(), RIG_VFO_CURR, frequencyHz);
  int savedErrno = errno;
  if (code != RIG_OK)
    return exchangeFailed(QStringLiteral("Set frequency failed"), rig.value.get(), config, code,
                          savedErrno);
  const rmode_t mode =
      (modesOf(rig.value.get()) & RIG_MODE_PKTUSB) ? RIG_MODE_PKTUSB : RIG_MODE_USB;
  errno = 0;
  code = rig_set_mode(rig.value.get(), RIG_VFO_CURR, mode, RIG_PASSBAND_NOCHANGE);
  savedErrno = errno;
  if (code != RIG_OK)
    return exchangeFailed(
        QStringLiteral("Set mode %1 failed").arg(QString::fromUtf8(rig_strrmode(mode))),
        rig.value.get(), config, code, savedErrno);
  return {};
}

RigResult<> setRigPtt(const RigConfig &config, bool on) {
  const RigResult<OpenRig> rig = openRig(config);
  if (!rig.ok()) return {.error = rig.error};
  errno = 0;
  const int code = rig_set_ptt(rig.value.get(), RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  const int savedErrno = errno;
  if (code != RIG_OK)
    return exchangeFailed(on ? QStringLiteral("PTT on failed") : QStringLiteral("PTT off failed"),
                          rig.value.get(), config, code, savedErrno);
  return {};
}

RigResult<> setRigPtt(int model, const QString &port, const QString &baudRate, bool on) {
  return setRigPtt(catRigConfig(model, port, baudRate), on);
}

RigResult<RigReading> queryRig(const RigConfig &config) {
  RigResult<OpenRig> rig = openRig(config);
  if (!rig.ok()) return {.error = rig.error};
  freq_t frequency = 0;
  errno = 0;
  const int freqCode = rig_get_freq(rig.value.get(), RIG_VFO_CURR, &frequency);
  const int savedErrno = errno;
  if (freqCode != RIG_OK) {
    const QString reason = failureText(rig.value.get(), config, freqCode, savedErrno);
    // Only a rig that answered something counts as connected.
    if (std::abs(freqCode) == RIG_ETIMEOUT)
      return {.error = QStringLiteral("Connection failed: %1").arg(reason)};
    return {.error = QStringLiteral("Connected, but could not read frequency: %1").arg(reason)};
  }
  rmode_t mode = RIG_MODE_NONE;
  pbwidth_t width = 0;
  const int modeCode = rig_get_mode(rig.value.get(), RIG_VFO_CURR, &mode, &width);
  rig.value.reset();

  QString modeText = QStringLiteral("unknown mode");
  const bool modeKnown = modeCode == RIG_OK && mode != RIG_MODE_NONE;
  if (modeKnown) {
    modeText = QString::fromUtf8(rig_strrmode(mode));
    if (width > 0) modeText += QStringLiteral(" (%1 Hz)").arg(static_cast<long long>(width));
  }
  RigResult<RigReading> result;
  RigReading &reading = result.value;
  reading.frequencyHz = static_cast<double>(frequency);
  reading.text = QStringLiteral("%1 MHz  %2").arg(frequency / 1'000'000.0, 0, 'f', 6).arg(modeText);
  if (modeKnown && !(mode & kSidebandOrDataModes))
    reading.warning = QStringLiteral(
                          "The rig is in %1, not a sideband or data mode: choose an entry of the "
                          "Frequency menu or set USB (or its data mode) on the rig.")
                          .arg(QString::fromUtf8(rig_strrmode(mode)));
  return result;
}

RigResult<RigReading> queryRig(int model, const QString &port, const QString &baudRate) {
  return queryRig(catRigConfig(model, port, baudRate));
}

QString dialFrequencyText(double frequencyMHz) {
  return QStringLiteral("%1 MHz").arg(frequencyMHz, 0, 'f', 3);
}
