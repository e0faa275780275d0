#include "serial_ports.h"

#include <QFileInfo>
#include <algorithm>
#include <tuple>

namespace kront {
namespace {

// Kinds of device in the order they are listed, with the name of one whose maker and model
// the system does not know.
struct Kind {
  const char* prefix;
  const char* generic_name;
};
constexpr Kind kKinds[] = {
    {"ttyUSB", "USB-адаптер"},
    {"ttyACM", "USB-адаптер (ACM)"},
    {"ttyS", "порт на плате"},
};
constexpr int kOtherKind = std::size(kKinds);

int KindOf(const QString& path) {
  const QString file = QFileInfo(path).fileName();
  for (int k = 0; k < kOtherKind; ++k) {
    if (file.startsWith(QLatin1String(kKinds[k].prefix))) return k;
  }
  return kOtherKind;
}

QString NameOf(const SerialDeviceFacts& d) {
  const QString maker = d.manufacturer.trimmed();
  const QString model = d.description.trimmed();
  // A model that already begins with its maker's name is not given the name twice.
  QString name = maker.isEmpty() || model.startsWith(maker, Qt::CaseInsensitive) ? model
                 : model.isEmpty()                                               ? maker
                                   : maker + ' ' + model;
  if (name.isEmpty()) name = d.by_id;
  if (name.isEmpty()) {
    const int kind = KindOf(d.path);
    name = kind < kOtherKind ? QString::fromUtf8(kKinds[kind].generic_name)
                             : QFileInfo(d.path).fileName();
  }
  return name;
}

// Where a device is listed: its kind, then the name in front of its number, then the number
// (so ttyUSB2 comes before ttyUSB10; the collator's numeric mode is not there in every locale).
std::tuple<int, QString, qulonglong> SortKey(const QString& path) {
  qsizetype digits = path.size();
  while (digits > 0 && path[digits - 1].isDigit()) --digits;
  return {KindOf(path), path.left(digits), path.mid(digits).toULongLong()};
}

}  // namespace

QList<SerialDevice> ArrangeSerialDevices(QList<SerialDeviceFacts> facts) {
  std::stable_sort(facts.begin(), facts.end(),
                   [](const SerialDeviceFacts& a, const SerialDeviceFacts& b) {
                     return SortKey(a.path) < SortKey(b.path);
                   });
  QList<SerialDevice> devices;
  for (const SerialDeviceFacts& d : facts) devices.append({d.path, NameOf(d), d.by_id});
  return devices;
}

}  // namespace kront
