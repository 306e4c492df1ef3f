#include "station/rig_control.h"

#include <hamlib/rig.h>

#include <QSettings>
#include <algorithm>
#include <clocale>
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
  return list;
}

// hamlib's error texts end with a newline.
QString errorText(int code) { return QString::fromUtf8(rigerror2(code)).trimmed(); }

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
  settings.endGroup();
  const std::optional<int> model = knownRigModel(storedModel);
  config.model = model.value_or(0);
  config.modelUnknown = hasModel && !model;
  if (config.modelUnknown) config.storedModel = storedModel.toString();
  config.valid = model.has_value() && !config.port.isEmpty();
  return config;
}

void OpenRigCloser::operator()(s_rig *rig) const {
  rig_close(rig);
  rig_cleanup(rig);
}

OpenRig openRig(int model, const QString &port, const QString &baudRate, QString &error) {
  std::unique_ptr<RIG, RigCleaner> rig(
      knownRigModel(model) ? rig_init(static_cast<rig_model_t>(model)) : nullptr);
  if (!rig) {
    error = QStringLiteral("Could not initialize this rig model.");
    return {};
  }
  if (!port.isEmpty()) {
    auto &pathname = rig->state.rigport.pathname;
    const QByteArray bytes = port.toUtf8().left(static_cast<qsizetype>(sizeof pathname) - 1);
    std::memcpy(pathname, bytes.constData(), static_cast<size_t>(bytes.size()));
    pathname[bytes.size()] = '\0';
  }
  bool isNumber = false;
  const int rate = baudRate.toInt(&isNumber, 10);
  if (isNumber) rig->state.rigport.parm.serial.rate = rate;
  // rig_open switches LC_NUMERIC to "C" and afterwards restores the name it
  // saved before the switch; the switch frees that name unless the category
  // already is "C", so hamlib would restore from freed memory. Qt formats
  // numbers through QLocale, so the C library's numeric locale can stay "C".
  std::setlocale(LC_NUMERIC, "C");
  const int code = rig_open(rig.get());
  if (code != RIG_OK) {
    error = QStringLiteral("Connection failed: %1").arg(errorText(code));
    return {};
  }
  return OpenRig(rig.release());
}

QString setRigFrequency(int model, const QString &port, const QString &baudRate,
                        double frequencyHz) {
  QString error;
  OpenRig rig = openRig(model, port, baudRate, error);
  if (!rig) return error;
  const int code = rig_set_freq(rig.get(), RIG_VFO_CURR, frequencyHz);
  rig.reset();
  if (code != RIG_OK) return QStringLiteral("Set frequency failed: %1").arg(errorText(code));
  return {};
}

QString setRigPtt(int model, const QString &port, const QString &baudRate, bool on) {
  QString error;
  OpenRig rig = openRig(model, port, baudRate, error);
  if (!rig) return error;
  const int code = rig_set_ptt(rig.get(), RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  rig.reset();
  if (code != RIG_OK)
    return QStringLiteral("PTT %1 failed: %2")
        .arg(on ? QStringLiteral("on") : QStringLiteral("off"), errorText(code));
  return {};
}

RigStatus queryRig(int model, const QString &port, const QString &baudRate) {
  QString error;
  OpenRig rig = openRig(model, port, baudRate, error);
  if (!rig) return {false, error};
  freq_t frequency = 0;
  const int freqCode = rig_get_freq(rig.get(), RIG_VFO_CURR, &frequency);
  if (freqCode != RIG_OK)
    return {false,
            QStringLiteral("Connected, but could not read frequency: %1").arg(errorText(freqCode))};
  rmode_t mode = RIG_MODE_NONE;
  pbwidth_t width = 0;
  const int modeCode = rig_get_mode(rig.get(), RIG_VFO_CURR, &mode, &width);
  rig.reset();

  QString modeText = QStringLiteral("unknown mode");
  if (modeCode == RIG_OK && mode != RIG_MODE_NONE) {
    modeText = QString::fromUtf8(rig_strrmode(mode));
    if (width > 0) modeText += QStringLiteral(" (%1 Hz)").arg(static_cast<long long>(width));
  }
  return {true, QStringLiteral("%1 MHz  %2").arg(frequency / 1'000'000.0, 0, 'f', 6).arg(modeText)};
}

QString dialFrequencyText(double frequencyMHz) {
  return QStringLiteral("%1 MHz").arg(frequencyMHz, 0, 'f', 3);
}
