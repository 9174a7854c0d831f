#include "FakeCollector.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

std::string Sha256Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

FakeCollector::FakeCollector(const std::string& store, const Options& options) : store_(store) {
  mkdir(store.c_str(), 0700);
  QStringList arguments{QRVSYS_FAKE_COLLECTOR_SCRIPT,
                        "--protocol",
                        QString::fromStdString(options.protocol),
                        "--store",
                        QString::fromStdString(store),
                        "--answers",
                        QString::fromStdString(options.answers),
                        "--port",
                        QString::number(options.port)};
  if (!options.style.empty()) {
    arguments += {"--style", QString::fromStdString(options.style)};
  }
  if (!options.retryAfter.empty()) {
    arguments += {"--retry-after", QString::fromStdString(options.retryAfter)};
  }
  if (!options.sentryKey.empty()) {
    arguments += {"--sentry-key", QString::fromStdString(options.sentryKey)};
  }
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QRVSYS_PYTHON, arguments);
  if (!process_.waitForStarted(10000)) {
    return;
  }
  while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
  }
  const QStringList words = QString::fromUtf8(process_.readLine()).trimmed().split(' ');
  if (words.size() == 2 && words[0] == "listening") {
    port_ = words[1].toInt();
  }
}

FakeCollector::~FakeCollector() {
  Stop();
}

void FakeCollector::Stop() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

std::string FakeCollector::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<QJsonObject> FakeCollector::Requests() const {
  std::vector<std::pair<int, QJsonObject>> numbered;
  const QDir folder(QString::fromStdString(store_ + "/requests"));
  for (const QString& name : folder.entryList({"*.json"}, QDir::Files)) {
    QFile file(folder.filePath(name));
    if (name.startsWith('.') || !file.open(QIODevice::ReadOnly)) {
      continue;
    }
    const QJsonObject request = QJsonDocument::fromJson(file.readAll()).object();
    numbered.emplace_back(request.value("number").toInt(), request);
  }
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QJsonObject> requests;
  for (auto& [number, request] : numbered) {
    requests.push_back(std::move(request));
  }
  return requests;
}

int FakeCollector::Accepted() const {
  int accepted = 0;
  for (const QJsonObject& request : Requests()) {
    const QJsonArray answer = request.value("answer").toArray();
    const int status = answer.size() == 2 ? answer[0].toInt() : 0;
    if (status >= 200 && status <= 299 && !answer[1].toString().startsWith("Discarded=")) {
      ++accepted;
    }
  }
  return accepted;
}

void FakeCollector::SetAnswers(const std::string& tokens) const {
  QFile file(QString::fromStdString(store_ + "/answers.new"));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(tokens.data(), static_cast<qint64>(tokens.size()));
    file.close();
    std::rename((store_ + "/answers.new").c_str(), (store_ + "/answers").c_str());
  }
}

bool FakeCollector::WaitForStall(int number, int timeoutMs) const {
  const std::string marker = store_ + "/stalled-" + std::to_string(number);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  struct stat status {};
  while (stat(marker.c_str(), &status) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
