#include "apps/desktop/single_instance.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <optional>
#include <unistd.h>

namespace lv::desktop {

QString single_instance_name(const QString& identifier) {
  // The user's runtime folder when the session has one, else the temporary folder.
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("%1-%2.instance").arg(identifier).arg(::getuid()));
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QByteArray SingleInstance::encode(const SecondLaunch& launch) {
  QJsonObject o;
  o["args"] = QJsonArray::fromStringList(launch.args);
  o["cwd"] = launch.cwd;
  return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

std::optional<SecondLaunch> SingleInstance::decode(const QByteArray& message) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(message.trimmed(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  if (!o["args"].isArray() || !o["cwd"].isString()) return std::nullopt;
  SecondLaunch launch;
  for (const QJsonValue& v : o["args"].toArray()) {
    if (!v.isString()) return std::nullopt;
    launch.args << v.toString();
  }
  launch.cwd = o["cwd"].toString();
  return launch;
}

bool SingleInstance::forward(const SecondLaunch& launch, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(encode(launch));
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // The running program closes the connection once it has the launch.
  socket.waitForDisconnected(timeout_ms);
  return true;
}

bool SingleInstance::listen(Handler handler, QString* error) {
  handler_ = std::move(handler);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a program that did not end normally.
  QLocalServer::removeServer(name_);
  if (!server_->listen(name_)) {
    if (error != nullptr) *error = server_->errorString();
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > kSecondLaunchMaxBytes) {
          socket->abort();
          return;
        }
        if (!socket->canReadLine()) return;
        const auto launch = decode(socket->readLine(kSecondLaunchMaxBytes));
        socket->disconnectFromServer();
        if (launch && handler_) handler_(*launch);
      });
    }
  });
  return true;
}

}  // namespace lv::desktop

// moc's code for the classes of single_instance.hpp, compiled with this source instead
// of in a unit of its own that reads the Qt headers again.
#include "moc_single_instance.cpp"
