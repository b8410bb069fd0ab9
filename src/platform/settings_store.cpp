// settings_store.cpp -- reading the settings file through QSettings, and writing it whole with a
// lock that no dead process can hold and a replacement that a crash cannot leave half done.
#include "platform/settings_store.h"

#include "platform/file_writes.h"
#include "platform/ini_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Only one process saves at a time. The lock is the folder's own flock, which the kernel lets go
// of when its holder ends however it ends; so, unlike a lock file, a crash cannot leave it taken.
// (QSettings' own lock file is not used: one left empty by a crash holds its writers for 30 s.)
class FolderLock {
public:
    ~FolderLock()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Returns false with the reason in `error` when another process holds the lock longer than
    // `waitMs`. Where the file system has no such locks, the save goes on without one.
    bool Take(const std::string& folder, int waitMs, QString& error)
    {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = QString::fromStdString(SystemReason("open " + folder));
            return false;
        }
        for (int waited = 0;; waited += kStepMs) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
                return true;
            if (waited >= waitMs) {
                error = QString("%1 is locked by another process").arg(QString::fromStdString(folder));
                return false;
            }
            ::usleep(kStepMs * 1000);
        }
    }

private:
    static constexpr int kStepMs = 10;
    int fd = -1;
};

// The text goes to "<path>.new", reaches the disk, and then takes the old file's place in one
// step, so that a crash or a full disk leaves either the old file or the new one, whole.
bool ReplaceFile(const std::string& path, const QByteArray& text, QString& error)
{
    const auto fail = [&error](const std::string& what) {
        error = QString::fromLocal8Bit(SystemReason(what).c_str());
        return false;
    };
    // A settings file the operator made read-only stays as it is.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return fail("write " + path);
    const std::string scratch = path + ".new";
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail("open " + scratch);
    if (!WriteAll(fd, text.constData(), static_cast<size_t>(text.size())) || ::fsync(fd) != 0) {
        fail("write " + scratch);
        ::close(fd);
        ::unlink(scratch.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(scratch.c_str(), path.c_str()) != 0) {
        fail("write " + path);
        ::unlink(scratch.c_str());
        return false;
    }
    return true;
}

}  // namespace

SettingsStore::SettingsStore(const QString& path) : path(path) {}

// Read anew each time rather than through QSettings' own cached paths, so that the location
// follows XDG_CONFIG_HOME as it is when the key is opened.
QString SettingsStore::FilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/ORVANE/KESSLOW.conf";
}

std::unique_ptr<SettingsStore> SettingsStore::OpenReadOnly()
{
    QFileInfo file(FilePath());
    if (!file.exists() || !file.isReadable())
        return nullptr;
    std::unique_ptr<SettingsStore> store(new SettingsStore(file.filePath()));
    store->settings = std::make_unique<QSettings>(store->path, QSettings::IniFormat);
    if (store->settings->status() != QSettings::NoError)
        return nullptr;
    return store;
}

std::unique_ptr<SettingsStore> SettingsStore::OpenForWriting()
{
    return std::unique_ptr<SettingsStore>(new SettingsStore(FilePath()));
}

bool SettingsStore::ValueExists(const QString& name) const
{
    return settings && settings->contains(name);
}

qint64 SettingsStore::ReadInteger(const QString& name, qint64 fallback) const
{
    if (!settings)
        return fallback;
    bool isNumber = false;
    const qint64 value = settings->value(name).toString().trimmed().toLongLong(&isNumber);
    return isNumber ? value : fallback;
}

QString SettingsStore::ReadString(const QString& name, const QString& fallback) const
{
    const QVariant value = settings ? settings->value(name) : QVariant();
    return value.isValid() ? value.toString() : fallback;
}

QStringList SettingsStore::ReadList(const QString& name) const
{
    QStringList items;
    for (const QString& part : (settings ? settings->value(name).toStringList() : QStringList()))
        items += part.split(',');
    return items;
}

void SettingsStore::WriteInteger(const QString& name, qint64 value)
{
    written[name] = value;
}

void SettingsStore::WriteString(const QString& name, const QString& value)
{
    written[name] = value;
}

bool SettingsStore::Close(QString& error)
{
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string folder = QFile::encodeName(QFileInfo(path).path()).toStdString();
    if (!MakeFolders(folder, 0755)) {
        error = QString::fromLocal8Bit(SystemReason("mkdir " + folder).c_str());
        return false;
    }
    FolderLock lock;
    if (!lock.Take(folder, kLockWaitMs, error))
        return false;
    // What is on disk now, read under the lock, keeps the values this save does not write.
    std::map<QString, QVariant> merged;
    const QSettings current(path, QSettings::IniFormat);
    for (const QString& name : current.allKeys())
        if (!name.contains('/'))
            merged[name] = current.value(name);
    for (const auto& [name, value] : written)
        merged[name] = value;
    const IniValues values(merged.begin(), merged.end());
    return ReplaceFile(file, IniGeneralSection(values), error);
}
