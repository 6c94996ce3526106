#pragma once
// One running program per user: the first launch listens on a local socket
// that only its user may reach; a later launch hands it its arguments and
// working directory, and ends.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace lv::desktop {

struct SecondLaunch {
  QStringList args;  // without the program's own name
  QString cwd;
};

inline constexpr qint64 kSecondLaunchMaxBytes = 1 << 20;

// The socket's name for this user and application identifier.
QString single_instance_name(const QString& identifier);

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const SecondLaunch&)>;

  explicit SingleInstance(QString name, QObject* parent = nullptr);

  // True when a running program took the launch (this process should end).
  bool forward(const SecondLaunch& launch, int timeout_ms = 2000);
  // Listens for later launches; the reason when it cannot.
  bool listen(Handler handler, QString* error);

  static QByteArray encode(const SecondLaunch& launch);
  // Nothing from a message that is not one launch.
  static std::optional<SecondLaunch> decode(const QByteArray& message);

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
  Handler handler_;
};

}  // namespace lv::desktop
